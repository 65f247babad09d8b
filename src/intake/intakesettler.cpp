#include "intake/intakesettler.h"

#include "core/backup.h"
#include "core/damagedfile.h"
#include "core/damagedread.h"
#include "intake/fetch.h"
#include "intake/replacedmails.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace intake {

using namespace platform;

namespace {

// Rows of a table past the backup's last: where they were not all read, how many
// could not be, bounded by the table's counter; -1 when that cannot be told.
qint64 unreadSince(const QSqlDatabase &copy, const QString &table, const QStringList &columns, qint64 from)
{
    const core::RowSpans spans = core::read_readable_rows(
        copy, table, columns, [](const QSqlQuery &) {}, from);
    if (spans.isEmpty())
        return 0;
    qint64 last = -1;
    try {
        const QVariant seq =
            sql::scalar(copy, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
        if (!seq.isNull())
            last = seq.toLongLong();
    } catch (const LqError &) {
    }
    if (last < 0)
        return -1;
    qint64 unread = 0;
    for (const core::RowSpan &s : spans) {
        const qint64 first = std::max(s.first, from);
        const qint64 end = std::min(s.last, last);
        if (end >= first)
            unread += end - first + 1;
    }
    return unread;
}

qint64 lastRowid(const QSqlDatabase &db, const QString &table)
{
    const QString stored = sql::findTable(db, table);
    return stored.isEmpty()
               ? 0
               : sql::count(db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM %1").arg(sql::quoteIdent(stored)));
}

// Where the store is only read, the next fetch meets the mails fetched since the backup
// in the inbox again, and the replaced database's copy tells which were answered: its
// mail table, or where that cannot be read, the contact rows made of them.
class IntakeSettler : public core::RestoreSettler {
public:
    QStringList settleRestored(const core::CarriedFacts &facts) override
    {
        if (facts.replacedSound || facts.keptCopy.isEmpty() || moves_taken_mails())
            return {};
        const QString restoredName = QStringLiteral("intake_restored_") + QUuid::createUuid().toString(QUuid::Id128);
        qint64 untold = 0;
        {
            QSqlDatabase restored = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), restoredName);
            restored.setDatabaseName(facts.restoredFile);
            restored.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (restored.open()) {
                try {
                    const core::DamagedFile copy(facts.keptCopy);
                    untold = untoldSince(restored, copy.db());
                } catch (const LqError &) {
                    untold = -1;
                }
            }
            restored.close();
        }
        QSqlDatabase::removeDatabase(restoredName);
        if (untold == 0)
            return {};
        return {QStringLiteral("Enquiries fetched since the backup: %1 could not be read, nor whether they were "
                               "answered; the next fetch may answer them again.")
                    .arg(untold > 0 ? QStringLiteral("up to %1").arg(untold) : QStringLiteral("some"))};
    }

private:
    // Mails fetched since the backup that the copy cannot tell answered or not: their
    // number, -1 when some are and their number is not known.
    static qint64 untoldSince(const QSqlDatabase &restored, const QSqlDatabase &copy)
    {
        QStringList tables;
        {
            QSqlQuery q = sql::exec(restored, QStringLiteral("SELECT table_name FROM email_tbl ORDER BY id"));
            while (q.next())
                tables << q.value(0).toString().trimmed();
        }
        qint64 untold = 0;
        bool unknown = false;
        for (const QString &table : tables) {
            qint64 unread = -1;
            try {
                const QString stored = sql::findTable(copy, table);
                if (stored.isEmpty())
                    continue;
                unread = unreadSince(copy, stored,
                                     {QStringLiteral("lqx_subject"), QStringLiteral("lqx_recdate"),
                                      QStringLiteral("lqx_Email"), QStringLiteral("lqx_body")},
                                     lastRowid(restored, table) + 1);
            } catch (const LqError &) {
            }
            if (unread == 0 || contactsWhole(restored, copy, table))
                continue;
            if (unread < 0)
                unknown = true;
            else
                untold += unread;
        }
        return unknown ? -1 : untold;
    }

    // Whether every contact row the account's maps made since the backup can be read.
    static bool contactsWhole(const QSqlDatabase &restored, const QSqlDatabase &copy, const QString &table)
    {
        try {
            for (const QString &contacts : ReplacedMails::contactTables(copy, table)) {
                if (unreadSince(
                        copy, contacts,
                        {QStringLiteral("lqx_subject"), QStringLiteral("lqx_RecDate"), QStringLiteral("lqx_email")},
                        lastRowid(restored, contacts) + 1) != 0)
                    return false;
            }
            return true;
        } catch (const LqError &) {
            return false;
        }
    }
};

} // namespace

void register_intake_settler()
{
    core::add_restore_settler(QStringLiteral("intake"), [] { return std::make_unique<IntakeSettler>(); });
}

} // namespace intake
