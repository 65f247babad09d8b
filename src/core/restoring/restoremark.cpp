#include "core/restoring/restoremark.h"

#include "core/restoring/damagedfile.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QUuid>

#include <memory>

namespace core {

using namespace platform;

namespace {
const QString kMarkTable = QStringLiteral("lq_restored");
const QString kCopyColumn = QStringLiteral("replaced_copy");
const QString kIdColumn = QStringLiteral("mark_id");

void createMark(const QSqlDatabase &db)
{
    sql::exec(db,
              QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 INTEGER PRIMARY KEY AUTOINCREMENT, restored_at TEXT, "
                             "%3 TEXT)")
                  .arg(kMarkTable, kIdColumn, kCopyColumn));
}
} // namespace

void mark_restored(const QString &databaseFile, const QString &replacedCopy, const QStringList &earlierCopies)
{
    const QString name = QStringLiteral("restore_mark_") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        {
            QSqlDatabase db = sql::openSqlite(databaseFile, name);
            sql::Transaction tx(db);
            // A backup taken while marked brings a mark that may be older than the column.
            if (sql::tableExists(db, kMarkTable) && sql::findColumn(db, kMarkTable, kCopyColumn).isEmpty())
                sql::addTextColumn(db, kMarkTable, kCopyColumn);
            // The mark's counter: the file's counters still tell it is there when the
            // page of the table list naming it is lost. An older mark is made anew so.
            if (sql::tableExists(db, kMarkTable) && sql::findColumn(db, kMarkTable, kIdColumn).isEmpty()) {
                sql::exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %1_old").arg(kMarkTable));
                createMark(db);
                sql::exec(db, QStringLiteral("INSERT INTO %1 (restored_at, %2) SELECT restored_at, %2 FROM %1_old "
                                             "ORDER BY rowid")
                                  .arg(kMarkTable, kCopyColumn));
                sql::exec(db, QStringLiteral("DROP TABLE %1_old").arg(kMarkTable));
            }
            createMark(db);
            const QString now = toIso(Clock::now());
            const QString insert =
                QStringLiteral("INSERT INTO %1 (restored_at, %2) VALUES (?, ?)").arg(kMarkTable, kCopyColumn);
            for (auto it = earlierCopies.crbegin(); it != earlierCopies.crend(); ++it)
                sql::exec(db, insert, {now, *it});
            sql::exec(db, insert, {now, replacedCopy});
            tx.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
}

bool is_marked_restored(const QSqlDatabase &db)
{
    return !sql::findTable(db, kMarkTable).isEmpty();
}

QStringList replaced_copies(const QSqlDatabase &db)
{
    QStringList copies;
    if (sql::findColumn(db, kMarkTable, kCopyColumn).isEmpty())
        return copies;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid DESC").arg(kCopyColumn, kMarkTable));
    while (q.next()) {
        const QString copy = q.value(0).toString();
        if (!copy.isEmpty() && !copies.contains(copy))
            copies.append(copy);
    }
    return copies;
}

QStringList replaced_copies_in(const QString &databaseFile)
{
    std::unique_ptr<DamagedFile> file;
    try {
        file = std::make_unique<DamagedFile>(databaseFile);
    } catch (const LqError &) {
        return {}; // nothing of it can be read: the restore tells that on its own
    }
    const QLatin1String cannotRead("The mark of an earlier restore cannot be read.");
    bool marked = false;
    try {
        marked = !file->table(kMarkTable).isEmpty();
    } catch (const LqError &) {
        // Not among the tables read of a list that lost pages: its counter tells whether
        // it was there.
        if (file->lastGiven(kMarkTable) != 0)
            throw LqError(errnum::Database, cannotRead);
    }
    if (!marked)
        return {};
    try {
        return replaced_copies(file->db());
    } catch (const LqError &) {
        throw LqError(errnum::Database, cannotRead);
    }
}

void clear_restored_mark(const QSqlDatabase &db)
{
    sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(kMarkTable));
}

} // namespace core
