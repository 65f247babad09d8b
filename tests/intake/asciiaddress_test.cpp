#include "automailwait.h"
#include "intakefixture.h"

#include "intake/fetch.h"
#include "intake/parsingengine.h"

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

} // namespace
