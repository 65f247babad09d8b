#include "automailwait.h"
#include "intakefixture.h"

#include "core/addresskey.h"
#include "core/settings.h"
#include "intake/fetch.h"

using namespace intake;

namespace {

// Matches the enabledUnsubDate saved in SetUp, so kEnabled.addDays(1) dates the request one day
// after unsubscribing was switched on.
const QDateTime kEnabled(QDate(2024, 3, 1), QTime(9, 0, 0));

// The blocked list's change count is kept by triggers on unsubscribe_tbl; a restore may
// leave the triggers without their table.
class UnsubscribeCountTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        useMailtoHandler(QStringLiteral("mailreader.desktop"));
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
        sql(QStringLiteral("INSERT INTO unsub_detail VALUES ('Reply with Keyword Entry no:', 'UNSUBSCRIBE', 'Arial', "
                           "'2', -1, 0, 'Short', 300)"));
        // The request's subject below carries this same number, 1001.
        sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('joe@x.com', '1001')"));
        core::save_setting(QStringLiteral("enabledUnsubDate"), QStringLiteral("3/1/2024 9:00:00 AM"));
    }
};

TEST_F(UnsubscribeCountTest, ARequestFetchedWhileTheCountsTableIsGoneIsHonoured)
{
    ASSERT_TRUE(startSmtp());
    ASSERT_TRUE(core::BlockedAddresses::ensureChangeCount(db()));
    sql(QStringLiteral("DROP TABLE lq_blocked_count")); // its triggers stay
    writeMail(QStringLiteral("joe@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("unsubscribe: 1001"),
              QStringLiteral("please"), kEnabled.addDays(1));
    {
        // The block scopes the intake, so it is destroyed before the tables and the server's mail
        // are checked.
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        waitForAutomaticMails();
        EXPECT_EQ(intake.status_text(), QStringLiteral("1 of 1 mails processed"));
    }
    EXPECT_EQ(rowCount(QStringLiteral("unsubscribe_tbl"), QStringLiteral("WHERE email = 'joe@x.com'")), 1);
    const QList<ReceivedMail> got = smtp.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("joe@x.com")});
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    // The count is back and counted the block.
    EXPECT_TRUE(core::BlockedAddresses::hasChangeCount(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT n FROM lq_blocked_count")).toInt(), 1);
}

} // namespace
