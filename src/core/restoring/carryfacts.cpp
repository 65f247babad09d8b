#include "core/restoring/carryfacts.h"

#include "core/restoring/backupfiles.h"
#include "core/restoring/carrydamaged.h"
#include "core/restoring/damagedfile.h"
#include "core/restoring/restorecounter.h"
#include "core/restoring/restoretables.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <memory>

namespace core::restoring {

using namespace platform;

namespace {
// A sound replaced file, attached as "old": every table comes over whole.
void carrySound(const QSqlDatabase &db)
{
    for (const CarriedTable &t : kCarried) {
        const QString oldName = tableIn(db, QStringLiteral("old"), QString::fromLatin1(t.table));
        if (oldName.isEmpty())
            continue;
        const QString name = tableInRestored(db, oldName);
        if (name.isEmpty())
            continue;
        carryRows(db, t, name, QStringLiteral("old.") + sql::quoteIdent(oldName),
                  columnsIn(db, QStringLiteral("old"), oldName));
    }
    // Every number it gave out came over with its rows.
    if (!carryCounter(db, QStringLiteral("old"), db))
        countPastKnown(db);
}
} // namespace

// Takes the facts from outside over from replaced into restored (a file of its own).
// A damaged file gives what can still be read; what it cannot give is returned as
// lines for the user, and in unread, table by table.
QStringList carryFacts(const QString &restored, const QString &replaced, bool replacedSound,
                       QHash<QString, UnreadRows> *unread)
{
    OwnConnection own(QStringLiteral("restore_carry"));
    QStringList lines;
    QSqlDatabase db = sql::openSqlite(restored, own.name());
    if (replacedSound) {
        sql::exec(db, QStringLiteral("ATTACH DATABASE ? AS old"), {replaced});
        {
            // The replaced database is only read: no write lock is taken on it.
            sql::Transaction tx(db, sql::Transaction::Lock::Deferred);
            carrySound(db);
            tx.commit();
        }
        sql::exec(db, QStringLiteral("DETACH DATABASE old"));
    } else {
        // A damaged file is read through a connection of its own and never attached
        // to the one that writes the restored file: once a statement meets a damaged
        // page, SQLite fails every later write of that transaction, its commit included.
        // A file that is no database at all gives nothing.
        std::unique_ptr<DamagedFile> damaged;
        try {
            damaged = std::make_unique<DamagedFile>(replaced);
        } catch (const LqError &) {
        }
        sql::Transaction tx(db);
        if (damaged) {
            lines = carryDamagedFile(damaged->db(), db, damaged->tablesLost(), unread);
        } else {
            lines << QStringLiteral("Nothing could be read from the replaced database: mails sent, "
                                    "unsubscribe requests and entry numbers given out since the backup "
                                    "are not carried over.");
            for (const CarriedTable &t : kCarried)
                unread->insert(QString::fromLatin1(t.table), {kEverything, 0});
        }
        tx.commit();
    }
    return lines;
}

} // namespace core::restoring
