#include "automailwait.h"
#include "intakefixture.h"

#include "intake/fetch.h"
#include "intake/parsingengine.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

using namespace intake;

namespace {

// A sender whose domain is written in its ASCII form ("xn--") is stored so, and answered
// there: the Unicode spelling would be refused by the sender and the response never go.
class AsciiAddressTest : public IntakeFixture {};

TEST_F(AsciiAddressTest, AnEnquiryFromAnXnDomainIsStoredAndAnsweredAtThatAddress)
{
    addSalesWithLeadsMap();
    ASSERT_TRUE(startSmtp());
    const QString jorg = QStringLiteral("jorg@xn--bcher-kva.de");
    writeMail(QStringLiteral("J\u00f6rg <%1>").arg(jorg), QStringLiteral("sales@acme.com"),
              QStringLiteral("Web enquiry"), QStringLiteral("Name: J\u00f6rg\n"),
              QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    {
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        intake.flush();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_Email FROM sales")).toString(), jorg);
    process_new_mails();
    waitForAutomaticMails();

    EXPECT_EQ(scalar(QStringLiteral("SELECT lqx_email FROM Leads")).toString(), jorg);
    const QList<ReceivedMail> mails = smtp.received(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().rcptTo, QStringList{jorg});
    EXPECT_TRUE(mails.first().data.contains(("To: " + jorg + "\r\n").toUtf8())) << mails.first().data.toStdString();
    EXPECT_EQ(smtp.received(2, 500).size(), 1);
}

// Labels IDNA 2008 refuses, which the page and its scripts take: the sender is stored,
// made a contact and answered exactly as the mail wrote him, in whatever case, not as
// the mail library decodes and encodes him again (an emoji, control characters).
TEST_F(AsciiAddressTest, AnAddressWithALabelIdnaRefusesIsKeptAndAnsweredAsItCame)
{
    addSalesWithLeadsMap();
    ASSERT_TRUE(startSmtp());
    const QStringList senders{QStringLiteral("ann@xn--i-7iq.ws"), QStringLiteral("cy@xn--abc.com"),
                              QStringLiteral("Dee@xn--I-7iq.ws")};
    const QStringList froms{QStringLiteral("Ann <ann@xn--i-7iq.ws>"), QStringLiteral("cy@xn--abc.com"),
                            QStringLiteral("\"Dee\" <Dee@xn--I-7iq.ws>")};
    for (int i = 0; i < froms.size(); ++i)
        writeMail(froms[i], QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
                  QStringLiteral("Name: %1\n").arg(i), QDateTime(QDate(2024, 3, 1), QTime(10, 0, i)));
    {
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        intake.flush();
    }
    process_new_mails();
    waitForAutomaticMails();

    const auto column = [this](const QString &statement) {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), statement);
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")), senders);
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), senders);
    const QList<ReceivedMail> mails = smtp.received(int(senders.size()));
    ASSERT_EQ(mails.size(), senders.size());
    QStringList answered;
    for (const ReceivedMail &mail : mails) {
        ASSERT_EQ(mail.rcptTo.size(), 1);
        answered << mail.rcptTo.first();
        EXPECT_TRUE(mail.data.contains(("To: " + mail.rcptTo.first() + "\r\n").toUtf8())) << mail.data.toStdString();
    }
    answered.sort();
    QStringList expected = senders;
    expected.sort();
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(smtp.received(int(senders.size()) + 1, 500).size(), senders.size());
}

} // namespace
