/*
 * Creates a new SQLite database file from the schema script in the resources, running the whole
 * script in one transaction. On any failure the partly written file is deleted and the error is
 * passed on.
 */
#include "platform/schema.h"

#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QFile>
#include <QSqlDatabase>
#include <QUuid>

namespace platform {

QString shippedSchema()
{
    return readTextFile(QStringLiteral(":/sql/schema.sql"));
}

void createDatabase(const QString &path)
{
    // An existing file is never touched; the call fails instead.
    if (QFile::exists(path))
        throw LqError(errnum::File, QStringLiteral("%1 already exists").arg(path));
    // Each call gets its own connection name, so it never reuses another open connection.
    const QString name = QStringLiteral("lq_create_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = sql::openSqlite(path, name);
        try {
            sql::Transaction tx(db);
            sql::execScript(db, shippedSchema());
            tx.commit();
        } catch (...) {
            db.close();
            QFile::remove(path);
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    // The connection is removed only after the QSqlDatabase handle above has gone out of scope.
    QSqlDatabase::removeDatabase(name);
}

} // namespace platform
