/*
 * Checks that mails carrying an Auto-Submitted value other than "no", or Precedence bulk, junk or
 * list, still become contacts but get no automatic response, while ordinary mails get exactly one.
 * Each case writes one mail from a fresh sender, fetches and parses it, then fetches again to show
 * nothing more is answered.
 */
#include "automailwait.h"
#include "intakefixture.h"

#include "intake/fetch.h"
#include "intake/parsingengine.h"
#include "platform/clock.h"

using namespace intake;

namespace {

// RFC 3834 2: a mail sent by a program is never answered automatically, or two
// responders answer each other at every fetch. Such a mail fitting a map still becomes
// a contact.
class AutomaticMailTest : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        addSalesWithLeadsMap();
        ASSERT_TRUE(startSmtp());
    }
    // Runs one fetch and parse and waits until its responses have ended, so the server holds
    // everything before the test counts.
    void fetchAndParse()
    {
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        process_new_mails();
        waitForAutomaticMails();
    }
};

TEST_F(AutomaticMailTest, AMailSentByAProgramIsNeverAnsweredAutomatically)
{
    // Header matching ignores case and whatever follows the keyword: "Auto-Notified;
    // owner-email=..." is not answered, while "No (written by a person)" is.
    const struct {
        const char *label;
        QString headers;
        bool answered;
    } cases[] = {
        {"a person's mail", QString(), true},
        {"auto-replied", QStringLiteral("Auto-Submitted: auto-replied\r\n"), false},
        {"auto-generated", QStringLiteral("Auto-Submitted: auto-generated\r\n"), false},
        {"with a parameter", QStringLiteral("Auto-Submitted: Auto-Notified; owner-email=\"a@b.com\"\r\n"), false},
        {"no", QStringLiteral("Auto-Submitted: no\r\n"), true},
        {"No, with a comment", QStringLiteral("Auto-Submitted: No (written by a person)\r\n"), true},
        {"bulk", QStringLiteral("Precedence: bulk\r\n"), false},
        {"junk", QStringLiteral("Precedence: junk\r\n"), false},
        {"list", QStringLiteral("Precedence: List\r\n"), false},
        {"first-class", QStringLiteral("Precedence: first-class\r\n"), true},
    };
    int n = 0;
    // A running total of responses expected so far, since the server keeps every earlier case's
    // mail and each check counts all of them.
    int answered = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString from = QStringLiteral("p%1@x.com").arg(++n);
        writeMail(from, QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
                  QStringLiteral("Name: P%1").arg(n), platform::Clock::now(), c.headers);
        fetchAndParse();
        EXPECT_EQ(rowCount(QStringLiteral("Leads"), QStringLiteral("WHERE lqx_email = '%1'").arg(from)), 1);
        answered += c.answered ? 1 : 0;
        const QList<ReceivedMail> got = smtp.received(answered, 30000);
        ASSERT_EQ(got.size(), answered);
        if (c.answered) {
            EXPECT_EQ(got.last().rcptTo, QStringList{from});
        }
        // Fetched again, nothing more is answered.
        fetchAndParse();
        // Asking for one more than expected with a short wait returns only what arrived, so a
        // second response to the refetched mail would show here.
        EXPECT_EQ(smtp.received(answered + 1, 300).size(), answered);
    }
}

} // namespace
