// Maps taught on HTML-only enquiries under the earlier release's reading of them: the same
// mails read now still fit their maps and put every value in its column.
#include "parsefixture.h"

#include "intake/mailtable.h"
#include "intake/parsingengine.h"
#include "platform/mailstore.h"

#include <QDir>
#include <QFile>

using namespace intake;

namespace {

class HtmlEnquiryMap : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        sales = addAccount(QStringLiteral("Sales"), QStringLiteral("sales@shop.example"));
    }

    // The enquiry as the intake stores it: the fixture's markup sent as an HTML-only mail.
    void takeMail(const QString &subject, const QString &fixture)
    {
        QFile markup(QStringLiteral(LQ_FIXTURES_DIR "/html-earlier/") + fixture + QStringLiteral(".html"));
        ASSERT_TRUE(markup.open(QIODevice::ReadOnly));
        const QString path = QDir(home()).filePath(fixture + QStringLiteral(".eml"));
        QFile mail(path);
        ASSERT_TRUE(mail.open(QIODevice::WriteOnly));
        mail.write("From: ann@lee.example\r\nSubject: " + subject.toUtf8() +
                   "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                   markup.readAll());
        mail.close();
        const auto item = platform::MailStore::readMessage(path);
        ASSERT_TRUE(item.has_value());
        addMail(QStringLiteral("Sales"), item->subject, normalize_line_ends(item->body));
    }

    int sales = 0;
};

} // namespace

TEST_F(HtmlEnquiryMap, MapsTaughtOnTheEarlierReadingPutEveryValueInItsColumn)
{
    // A form mailer whose body opens with a rule, taught without texts to ignore.
    addMap(QStringLiteral("Callbacks"), sales, QStringLiteral("Line"), QStringLiteral("Call me"),
           {{QStringLiteral("Name"), 3}, {QStringLiteral("Email"), 4}, {QStringLiteral("Phone"), 5}});
    // A mail program's div and br lines, and a form's table with a line between its rows,
    // taught with the field names to ignore.
    addMap(QStringLiteral("Quotes"), sales, QStringLiteral("Line"), QStringLiteral("Quote"),
           {{QStringLiteral("Name"), 1, true, QStringLiteral("Name:")},
            {QStringLiteral("Email"), 3, true, QStringLiteral("Email:")},
            {QStringLiteral("Phone"), 4, true, QStringLiteral("Phone:")}});
    addMap(QStringLiteral("Leads"), sales, QStringLiteral("Line"), QStringLiteral("Lead"),
           {{QStringLiteral("Name"), 3},
            {QStringLiteral("Company"), 4, true, QStringLiteral("Company:")},
            {QStringLiteral("Phone"), 6}});
    takeMail(QStringLiteral("Call me"), QStringLiteral("hr-form-mailer"));
    takeMail(QStringLiteral("Quote"), QStringLiteral("gmail-div-br"));
    takeMail(QStringLiteral("Lead"), QStringLiteral("text-between-rows"));

    process_new_mails();

    EXPECT_EQ(
        rows(QStringLiteral("Callbacks"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Phone")}),
        (QList<QStringList>{{QStringLiteral("Name: Ann Lee"), QStringLiteral("email: ann@lee.example"),
                             QStringLiteral("phone: 0113 496 0000")}}));
    EXPECT_EQ(
        rows(QStringLiteral("Quotes"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Phone")}),
        (QList<QStringList>{
            {QStringLiteral("Ann Lee"), QStringLiteral("ann@lee.example"), QStringLiteral("0113 496 0000")}}));
    EXPECT_EQ(
        rows(QStringLiteral("Leads"), {QStringLiteral("Name"), QStringLiteral("Company"), QStringLiteral("Phone")}),
        (QList<QStringList>{{QStringLiteral("Ann Lee"), QStringLiteral("Lee Ltd"), QStringLiteral("0113")}}));
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 3);
}

// Maps taught on the earlier reading of mails whose markup is heavy though that reader reads
// them in a moment (a forwarded newsletter full of conditional comments, the largest row
// span, "<=" in cells beside a table commented out, markup in template comments) fit the same
// mails read now and put every value in its column.
TEST_F(HtmlEnquiryMap, MapsTaughtOnTheEarlierReadingOfHeavyMarkupPutEveryValueInItsColumn)
{
    addMap(QStringLiteral("Forwards"), sales, QStringLiteral("Line"), QStringLiteral("Offer"),
           {{QStringLiteral("Name"), 4, true, QStringLiteral("Name:")},
            {QStringLiteral("Email"), 5, true, QStringLiteral("Email:")},
            {QStringLiteral("Phone"), 6, true, QStringLiteral("Phone:")}});
    addMap(QStringLiteral("Forms"), sales, QStringLiteral("Line"), QStringLiteral("Form"),
           {{QStringLiteral("Name"), 5}, {QStringLiteral("Email"), 7}, {QStringLiteral("Phone"), 13}});
    addMap(QStringLiteral("Reports"), sales, QStringLiteral("Line"), QStringLiteral("Report"),
           {{QStringLiteral("Name"), 1, true, QStringLiteral("Name:")},
            {QStringLiteral("Email"), 2, true, QStringLiteral("Email:")},
            {QStringLiteral("Band"), 8}});
    addMap(QStringLiteral("Budgets"), sales, QStringLiteral("Line"), QStringLiteral("Budget"),
           {{QStringLiteral("Name"), 1, true, QStringLiteral("Name:")},
            {QStringLiteral("Email"), 2, true, QStringLiteral("Email:")},
            {QStringLiteral("City"), 3, true, QStringLiteral("City:")}});
    takeMail(QStringLiteral("Offer"), QStringLiteral("gmail-above-newsletter"));
    takeMail(QStringLiteral("Form"), QStringLiteral("rowspan-form-mailer"));
    takeMail(QStringLiteral("Report"), QStringLiteral("report-with-comparisons"));
    takeMail(QStringLiteral("Budget"), QStringLiteral("lt-in-comments"));

    process_new_mails();

    const QStringList three{QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Phone")};
    EXPECT_EQ(rows(QStringLiteral("Forwards"), three),
              (QList<QStringList>{
                  {QStringLiteral("Ann Lee"), QStringLiteral("ann@lee.example"), QStringLiteral("0113 496 0000")}}));
    EXPECT_EQ(
        rows(QStringLiteral("Forms"), three),
        (QList<QStringList>{{QStringLiteral("Bo Ek"), QStringLiteral("bo@ek.example"), QStringLiteral("040 123 45")}}));
    EXPECT_EQ(
        rows(QStringLiteral("Reports"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Band")}),
        (QList<QStringList>{{QStringLiteral("Cy Moor"), QStringLiteral("cy@moor.example"), QStringLiteral("10")}}));
    EXPECT_EQ(
        rows(QStringLiteral("Budgets"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")}),
        (QList<QStringList>{{QStringLiteral("Di Roe"), QStringLiteral("di@roe.example"), QStringLiteral("Bath")}}));
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 4);
}
