#include "intake/replacedmails.h"

#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

namespace intake {

using namespace platform;

ReplacedMails::~ReplacedMails()
{
    for (Copy &copy : m_copies) {
        copy.lookups.clear(); // no query may outlive its connection
        QSqlDatabase::database(copy.connection, false).close();
        QSqlDatabase::removeDatabase(copy.connection);
    }
}

void ReplacedMails::open(const QString &file)
{
    // A read-only open never makes a file, so a copy that is gone stays gone.
    if (!QFileInfo(file).isFile())
        throw LqError(errnum::File, QStringLiteral("The copy of the replaced database '%1' is gone.").arg(file));
    Copy &copy = m_copies.emplace_back();
    copy.connection = QStringLiteral("replaced_mails_") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), copy.connection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw LqError(errnum::Database,
                          QStringLiteral("The copy of the replaced database '%1' cannot be opened: %2")
                              .arg(file, db.lastError().text()));
        // SQLite reads the file only now: what is no database fails here.
        try {
            sql::scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (const LqError &e) {
            throw LqError(
                e.number(),
                QStringLiteral("The copy of the replaced database '%1' cannot be read: %2").arg(file, e.description()));
        }
    } catch (...) {
        QSqlDatabase::database(copy.connection, false).close();
        QSqlDatabase::removeDatabase(copy.connection);
        m_copies.pop_back();
        throw;
    }
}

bool ReplacedMails::heldParsed(const QString &table, const FetchedMail &mail)
{
    const QString key = table.trimmed().toLower();
    for (Copy &copy : m_copies) {
        auto it = copy.lookups.find(key);
        if (it == copy.lookups.end()) {
            const QSqlDatabase db = QSqlDatabase::database(copy.connection, false);
            const QString stored = sql::findTable(db, table.trimmed());
            std::optional<QSqlQuery> lookup;
            if (!stored.isEmpty())
                lookup = sql::prepare(db, QStringLiteral("SELECT lqx_subject, lqx_Email, lqx_body, message_id FROM %1 "
                                                         "WHERE lqx_recdate = ? AND coalesce(lqx_processed, 0) <> 0")
                                              .arg(sql::quoteIdent(stored)));
            it = copy.lookups.emplace(key, std::move(lookup)).first;
        }
        if (it->second && matching_mail(*it->second, mail) != 0)
            return true;
    }
    return false;
}

} // namespace intake
