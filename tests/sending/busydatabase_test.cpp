#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "sending/queuestore.h"
#include "support/databaseholder.h"
#include "support/testhome.h"

#include <QElapsedTimer>

using namespace sending;

namespace {

// Another program holding mailapp.mdb while a mailing records its progress: a second
// process with a write lock on the file.
class BusyDatabaseTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        db(); // the program has its connection open before the other program comes
    }
    int logged(const QString &to)
    {
        return scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_to = ?"), {to}).toInt();
    }

    DatabaseHolder holder;
};

TEST_F(BusyDatabaseTest, AMailingWaitsForADatabaseHeldAMomentAndThenCommits)
{
    struct Case {
        const char *what;
        DatabaseHolder::As as;
        QString to;
    };
    // A writer holds the write itself; a reader only the commit.
    const Case cases[] = {{"another writer", DatabaseHolder::As::Writer, QStringLiteral("a@x.com")},
                          {"another reader", DatabaseHolder::As::Reader, QStringLiteral("b@x.com")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseHolder other;
        // Longer than one try waits: the work is tried again.
        ASSERT_TRUE(other.hold(core::database_path(), 7, c.as));
        commit_with_retry(db(), [&] {
            platform::sql::exec(db(), QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, matchid) VALUES (?, 0)"),
                                {c.to});
        });
        EXPECT_EQ(logged(c.to), 1);
    }
}

TEST_F(BusyDatabaseTest, ADatabaseHeldPastTheBoundEndsTheWaitWithAPlainError)
{
    ASSERT_TRUE(holder.hold(core::database_path(), 0));
    QElapsedTimer waited;
    waited.start();
    // Only a safety net: the wait must end by itself long before.
    const auto giveUp = [&waited] { return waited.elapsed() > 120000; };
    try {
        commit_with_retry(
            db(),
            [&] {
                platform::sql::exec(
                    db(), QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, matchid) VALUES ('c@x.com', 0)"));
            },
            giveUp);
        FAIL() << "committed while another program held the database";
    } catch (const platform::LqError &e) {
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("The database stayed in use by another program for ")))
            << e.description().toStdString();
        EXPECT_TRUE(platform::sql::isBusy(e.engineCode())) << e.engineCode();
    }
    // Ended at the bound, give or take one try: not after minutes.
    EXPECT_GE(waited.elapsed(), kBusyBoundMs);
    EXPECT_LT(waited.elapsed(), kBusyBoundMs + 30000);
    holder.kill();
    EXPECT_EQ(logged(QStringLiteral("c@x.com")), 0);
}

// An error whose text only names a lock (a table called so) is no busy database: it
// ends the work at once.
TEST_F(BusyDatabaseTest, AnErrorThatOnlyMentionsALockIsNotWaitedFor)
{
    int asked = 0;
    EXPECT_THROW(
        commit_with_retry(
            db(),
            [&] { platform::sql::exec(db(), QStringLiteral("INSERT INTO locked_mails (address) VALUES ('c@x.com')")); },
            [&asked] { return ++asked > 0; }),
        platform::LqError);
    EXPECT_EQ(asked, 0) << "the error was taken for a busy database";
}

} // namespace
