/*
 * Keeps the restore mark as the lq_restored table itself: marking creates it on a database file
 * and adds a row with the current time, the check only looks for the table, and clearing drops it.
 */
#include "core/restoremark.h"

#include "platform/clock.h"
#include "platform/sqldb.h"

#include <QUuid>

namespace core {

using namespace platform;

namespace {
const QString kMarkTable = QStringLiteral("lq_restored");
}

void mark_restored(const QString &databaseFile)
{
    // A fresh connection name each time, removed on success and on failure alike, so it never
    // meets another open connection.
    const QString name = QStringLiteral("restore_mark_") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        {
            QSqlDatabase db = sql::openSqlite(databaseFile, name);
            // IF NOT EXISTS lets a second mark add a row rather than fail.
            sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (restored_at TEXT)").arg(kMarkTable));
            sql::exec(db, QStringLiteral("INSERT INTO %1 (restored_at) VALUES (?)").arg(kMarkTable),
                      {toIso(Clock::now())});
            // The inner scope ends db before removeDatabase, which needs no QSqlDatabase left on
            // that connection.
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

void clear_restored_mark(const QSqlDatabase &db)
{
    sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(kMarkTable));
}

} // namespace core
