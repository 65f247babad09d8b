#include "automailwait.h"
#include "intakefixture.h"

#include "core/database.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "platform/sqldb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>

using core::Screens;
using namespace platform;

namespace {

// An enquiry is answered once its contact row and processed mark are on disk. A fetch the
// main window's timer starts inside another's transaction (an import's, whose progress lets
// the timer through) has its rows committed by that work, or rolled back when it fails or is
// killed: a response sent from there could be sent again by the next fetch.
class AnsweredOnceTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        core::register_screens();
        addSalesWithLeadsMap();
        ASSERT_TRUE(startSmtp());
        window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        ASSERT_NE(window, nullptr);
        window->Timer1->stop();                                  // the test ticks it
        sql(QStringLiteral("UPDATE autofetch SET minutes = 1")); // due at every tick
    }
    void TearDown() override
    {
        Screens::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IntakeFixture::TearDown();
    }

    // A mail stored by a fetch that ended before its parse: in the account's table, not processed.
    void storeUnparsed(const QString &from, const QString &body)
    {
        sql(QStringLiteral("INSERT INTO sales (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, "
                           "lqx_processed) VALUES ('Web enquiry', '2024-03-01 10:00:00', ?, 'new', ?, 0)"),
            {from, body});
    }

    core::menuFrm *window = nullptr;
};

TEST_F(AnsweredOnceTest, AnEnquiryParsedInsideAnotherWorksTransactionIsAnsweredOnce)
{
    struct Case {
        const char *what;
        bool otherWorkCommits;
    };
    const Case cases[] = {
        {"the other work fails and rolls back", false},
        {"the other work commits", true},
    };
    QStringList answered; // every enquirer, once
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString stored = QStringLiteral("ann%1@x.com").arg(n);
        const QString fresh = QStringLiteral("bob%1@x.com").arg(n);
        ++n;
        storeUnparsed(stored, QStringLiteral("Name: Ann\r\n"));
        // And one new in the mail folder, which the fetch inside cannot store.
        writeMail(fresh, QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"), QStringLiteral("Name: Bob\n"),
                  QDateTime::currentDateTime());
        {
            sql::Transaction otherWork(core::db_conn());
            window->Timer1_Timer();
            if (c.otherWorkCommits)
                otherWork.commit();
        }
        window->Timer1_Timer(); // a fetch of its own
        waitForAutomaticMails();
        answered << stored << fresh;

        QStringList recipients;
        for (const ReceivedMail &mail : smtp.received(answered.size(), 2000))
            recipients += mail.rcptTo;
        recipients.sort();
        QStringList expected = answered;
        expected.sort();
        EXPECT_EQ(recipients.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(rowCount(QStringLiteral("Leads")), answered.size());
        EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_processed = -1")), answered.size());
        EXPECT_TRUE(messageFiles().isEmpty()) << "a mail was left in the inbox";
    }
}

} // namespace
