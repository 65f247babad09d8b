#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "support/databaseholder.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

namespace sql = platform::sql;

// A transaction that reads before it writes, while another connection has a change open that
// it ends a moment later: it waits for that change as a single statement would, and its own
// change lands, instead of failing at once with "database is locked".
TEST(SqlTransaction, AReadThenAWriteWaitsForAnotherWritersChangeToEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.mdb"));
    {
        QSqlDatabase db = sql::openSqlite(path, QStringLiteral("transaction-test"));
        sql::exec(db, QStringLiteral("CREATE TABLE counter (n INTEGER)"));
        sql::exec(db, QStringLiteral("INSERT INTO counter VALUES (1)"));
        DatabaseHolder other;
        ASSERT_TRUE(other.hold(path, 1.0, DatabaseHolder::As::Changing));
        try {
            sql::Transaction tx(db);
            const qint64 n = sql::scalar(db, QStringLiteral("SELECT n FROM counter")).toLongLong();
            sql::exec(db, QStringLiteral("UPDATE counter SET n = ?"), {n + 1});
            tx.commit();
        } catch (const platform::LqError &e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(sql::scalar(db, QStringLiteral("SELECT n FROM counter")).toLongLong(), 2);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("transaction-test"));
}

} // namespace
