#include "intakefixture.h"

#include "core/database.h"
#include "intake/replyrecord.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "support/childcase.h"
#include "support/databaseholder.h"
#include "support/killatfilecall.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace intake;

namespace {

const ReplyRow kRow{QStringLiteral("ann@x.com"), QStringLiteral("Re: Offer"), QStringLiteral("Thanks\r\nAnn"),
                    QStringLiteral("sales"), QStringLiteral("3/2/2024 2:05:00 PM")};

// A reply's row kept and written, in a process of its own, killed at the nth call it makes to
// change a file in the program folder (the database and its journal among them).
TEST(ReplyRecordChild, KeepsAndWritesTheRow)
{
    if (qEnvironmentVariableIsEmpty("LQ_REPLY_ROW_KILL_AT"))
        GTEST_SKIP() << "run by ReplyRecordTest";
    ASSERT_TRUE(core::open_database());
    KillAtFileCall kill({QFileInfo(qEnvironmentVariable("LUMENQUILL_HOME")).canonicalFilePath()},
                        qEnvironmentVariableIntValue("LQ_REPLY_ROW_KILL_AT"));
    const ReplyRecord record(kRow);
    if (qEnvironmentVariableIsSet("LQ_REPLY_ROW_READ_ELSEWHERE")) {
        // Another program reads the database: the commit fails at once, not after a wait.
        platform::sql::exec(core::db_conn(), QStringLiteral("PRAGMA busy_timeout = 0"));
        EXPECT_THROW(record.write(core::db_conn()), platform::LqError);
    } else {
        record.write(core::db_conn());
    }
}

class ReplyRecordTest : public IntakeFixture {
protected:
    QStringList leftInTheRecordFolder() const
    {
        return QDir(homeFile(QStringLiteral(".replyrows"))).entryList(QDir::Files | QDir::Hidden);
    }
    QStringList claimsLeft() const { return leftInTheRecordFolder().filter(QStringLiteral(".claim")); }
    QString rows() const
    {
        return scalar(QStringLiteral("SELECT group_concat(lqx_to || '|' || lqx_subject || '|' || lqx_body || '|' || "
                                     "lqx_sentaccount || '|' || lqx_sentdate, '#') FROM sentitems_tbl"))
            .toString();
    }
};

// Wherever the program is killed between the server taking a reply and its row being in, the
// next start leaves the row in the database once: never twice, and never lost once it was kept.
TEST_F(ReplyRecordTest, KilledAtAnyStepTheNextStartLeavesTheRowOnce)
{
    const QString once = QStringLiteral("ann@x.com|Re: Offer|Thanks\r\nAnn|sales|3/2/2024 2:05:00 PM");
    int beforeKept = 0, writtenByTheStart = 0, alreadyIn = 0;
    bool finished = false;
    for (int nth = 1; nth <= 200 && !finished; ++nth) {
        SCOPED_TRACE(nth);
        sql(QStringLiteral("DELETE FROM sentitems_tbl"));
        core::close_database();
        const ChildEnd end = runChildCase(QStringLiteral("ReplyRecordChild.KeepsAndWritesTheRow"),
                                          {{QStringLiteral("LQ_REPLY_ROW_KILL_AT"), QString::number(nth)}});
        ASSERT_TRUE(end == ChildEnd::Killed || end == ChildEnd::Passed) << "it failed or did not end";
        finished = end == ChildEnd::Passed;
        // The next start.
        ASSERT_TRUE(core::open_database());
        const bool kept = !ReplyRecord::kept().isEmpty();
        const bool in = !rows().isEmpty();
        write_waiting_reply_rows();
        EXPECT_EQ(reply_rows_waiting(), 0);
        EXPECT_TRUE(leftInTheRecordFolder().isEmpty()) << leftInTheRecordFolder().join(QLatin1Char(' ')).toStdString();
        if (!kept && !in) {
            // Killed before the row was kept anywhere: the one mail a kill may leave in doubt.
            EXPECT_EQ(rows(), QString());
            ++beforeKept;
            continue;
        }
        EXPECT_EQ(rows(), once);
        ++(in ? alreadyIn : writtenByTheStart);
    }
    EXPECT_TRUE(finished) << "the write did not end by itself within 200 file calls";
    std::printf("killed %d times before the row was kept, the start wrote it %d times, found it in %d times\n",
                beforeKept, writtenByTheStart, alreadyIn);
    EXPECT_GT(writtenByTheStart, 0);
    EXPECT_GT(alreadyIn, 0);
}

// An equal reply (the same mail answered with the same text in the same second) waits from
// before, so the next start writes it first, while the program writes another and is killed at
// any step: alone, or while another program reads the database and so each commit fails. A
// claim a failed commit or a kill left never takes the earlier reply's row for this one: the
// start leaves a row for each reply kept, once, and nothing in the record folder.
TEST_F(ReplyRecordTest, KilledAtAnyStepBesideAnEqualReplyWaitingTheNextStartLeavesARowForEach)
{
    const QString once = QStringLiteral("ann@x.com|Re: Offer|Thanks\r\nAnn|sales|3/2/2024 2:05:00 PM");
    const QString twice = once + QLatin1Char('#') + once;
    struct Case {
        const char *name;
        bool readElsewhere;
    };
    for (const Case &c : {Case{"alone", false}, Case{"while another program reads", true}}) {
        SCOPED_TRACE(c.name);
        int withItsRow = 0, beforeKept = 0;
        bool finished = false;
        for (int nth = 1; nth <= 200 && !finished; ++nth) {
            SCOPED_TRACE(nth);
            sql(QStringLiteral("DELETE FROM sentitems_tbl"));
            const ReplyRecord earlier(kRow);
            ASSERT_FALSE(earlier.path().isEmpty());
            const QString database = core::database_path();
            core::close_database();
            DatabaseHolder reader;
            if (c.readElsewhere) {
                ASSERT_TRUE(reader.hold(database, 0, DatabaseHolder::As::Reader));
            }
            QList<std::pair<QString, QString>> env{{QStringLiteral("LQ_REPLY_ROW_KILL_AT"), QString::number(nth)}};
            if (c.readElsewhere)
                env.append({QStringLiteral("LQ_REPLY_ROW_READ_ELSEWHERE"), QStringLiteral("1")});
            const ChildEnd end = runChildCase(QStringLiteral("ReplyRecordChild.KeepsAndWritesTheRow"), env);
            reader.release();
            ASSERT_TRUE(end == ChildEnd::Killed || end == ChildEnd::Passed) << "it failed or did not end";
            finished = end == ChildEnd::Passed;
            if (finished && c.readElsewhere) {
                // The commit failed: nothing names the row number it would have had.
                EXPECT_TRUE(claimsLeft().isEmpty()) << claimsLeft().join(QLatin1Char(' ')).toStdString();
            }
            // The next start.
            ASSERT_TRUE(core::open_database());
            const bool itsRowKept = ReplyRecord::kept().size() > 1 || !rows().isEmpty();
            write_waiting_reply_rows();
            EXPECT_EQ(reply_rows_waiting(), 0);
            EXPECT_TRUE(leftInTheRecordFolder().isEmpty())
                << leftInTheRecordFolder().join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(rows(), itsRowKept ? twice : once);
            ++(itsRowKept ? withItsRow : beforeKept);
        }
        EXPECT_TRUE(finished) << "the write did not end by itself within 200 file calls";
        std::printf("%s: killed %d times before the second reply was kept, %d times after\n", c.name, beforeKept,
                    withItsRow);
        EXPECT_GT(withItsRow, 0);
    }
}

} // namespace
