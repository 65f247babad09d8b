#include "intake/intakesettler.h"

#include "core/restoring/backup.h"
#include "core/restoring/damagedfile.h"
#include "core/restoring/damagedread.h"
#include "intake/replacedmails.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace intake {

using namespace platform;

namespace {

const QStringList kMailColumns{QStringLiteral("lqx_subject"), QStringLiteral("lqx_recdate"),
                               QStringLiteral("lqx_Email"), QStringLiteral("lqx_body")};
const QStringList kContactColumns{QStringLiteral("lqx_subject"), QStringLiteral("lqx_RecDate"),
                                  QStringLiteral("lqx_email")};

qint64 lastRowid(const QSqlDatabase &db, const QString &table)
{
    const QString stored = sql::findTable(db, table);
    return stored.isEmpty()
               ? 0
               : sql::count(db, QStringLiteral("SELECT coalesce(max(rowid), 0) FROM %1").arg(sql::quoteIdent(stored)));
}

// The last rowid the copy's counter of a table gave out; -1 when that cannot be told. A
// table without a count gave none only where the table counts its rows, as the
// backup's does.
qint64 lastGiven(const QSqlDatabase &restored, const core::DamagedFile &copy, const QString &table)
{
    const qint64 last = copy.lastGiven(table);
    if (last != 0)
        return last;
    const QString create = sql::scalar(restored,
                                       QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                                      "lower(name) = lower(?)"),
                                       {table})
                               .toString();
    return create.contains(QStringLiteral("AUTOINCREMENT"), Qt::CaseInsensitive) ? 0 : -1;
}

// Rows of a table of the copy past the backup's last that cannot be read, bounded by the
// table's counter; -1 when how many cannot be told. A table the copy cannot list, where
// its list lost pages, is read as none of its rows: its counter still tells how many
// came since the backup.
qint64 unreadSince(const QSqlDatabase &restored, const core::DamagedFile &copy, const QString &table,
                   const QStringList &columns)
{
    const qint64 from = lastRowid(restored, table) + 1;
    QString stored;
    try {
        stored = copy.table(table);
    } catch (const LqError &) {
        const qint64 last = lastGiven(restored, copy, table);
        return last < 0 ? -1 : std::max<qint64>(0, last - from + 1);
    }
    if (stored.isEmpty())
        return 0; // the replaced database had no such table
    const core::RowSpans spans = core::read_readable_rows(
        copy.db(), stored, columns, [](const QSqlQuery &) {}, from);
    if (spans.isEmpty())
        return 0;
    const qint64 last = lastGiven(restored, copy, stored);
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

// The next fetch meets the mails fetched since the backup again: in the inbox, where
// the store is only read or a move failed; and the replaced database's copy tells which
// were answered: its mail table, or where that cannot be read, the contact rows made of
// them. What it cannot tell is told before that fetch.
class IntakeSettler : public core::RestoreSettler {
public:
    QStringList settleRestored(const core::CarriedFacts &facts) override
    {
        if (facts.replacedSound || facts.keptCopy.isEmpty())
            return {};
        const QString restoredName = QStringLiteral("intake_restored_") + QUuid::createUuid().toString(QUuid::Id128);
        qint64 untold = -1; // nothing can be told where the restored file cannot be read
        {
            QSqlDatabase restored = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), restoredName);
            restored.setDatabaseName(facts.restoredFile);
            restored.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (restored.open()) {
                try {
                    const core::DamagedFile copy(facts.keptCopy);
                    untold = untoldSince(restored, copy);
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
    static qint64 untoldSince(const QSqlDatabase &restored, const core::DamagedFile &copy)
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
                unread = unreadSince(restored, copy, table, kMailColumns);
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
    static bool contactsWhole(const QSqlDatabase &restored, const core::DamagedFile &copy, const QString &table)
    {
        try {
            for (const QString &contacts : ReplacedMails::contactTables(copy.db(), table)) {
                if (unreadSince(restored, copy, contacts, kContactColumns) != 0)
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
