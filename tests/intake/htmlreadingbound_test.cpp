// HTML-only enquiries fetched where the program may use one core only and other work keeps it
// busy: each reading is bounded by its own processor time, not by how long the machine made it
// wait, and a mail whose reading was ended is named in the error log.
#include "intakefixture.h"

#include "core/errorlog.h"
#include "intake/fetch.h"
#include "intake/parsingengine.h"
#include "platform/htmlreaders.h"
#include "platform/sqldb.h"
#include "support/onecore.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/types.h>

using namespace intake;

namespace {

const QDateTime kWhen(QDate(2024, 3, 4), QTime(9, 0, 0));

QByteArray fixtureBytes(const QString &name)
{
    QFile f(QStringLiteral(LQ_FIXTURES_DIR "/html-earlier/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class HtmlReadingBound : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        // The map taught on the earlier release's reading of a form mailer's mail: a rule, then
        // the table's cells a line each ("Name:", its value, "Email:", ...).
        const int map = addSalesWithLeads();
        for (const auto &[field, line] : {std::pair{"Name", 4}, {"Email", 6}, {"Phone", 8}}) {
            sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                               "VALUES (?, ?, '', -1, ?, 0)"),
                {QString::fromLatin1(field), QStringLiteral("Line%1").arg(line), map});
            platform::sql::addTextColumn(db(), QStringLiteral("Leads"), QString::fromLatin1(field));
        }
    }

    // An HTML-only mail to the account, as a mail program leaves it in the inbox.
    QString writeHtmlMail(const QString &subject, const QByteArray &html)
    {
        ++m_serial;
        const QByteArray data = "From: forms@site.example\r\nTo: sales@acme.com\r\nSubject: " + subject.toUtf8() +
                                "\r\nDate: " + kWhen.addSecs(m_serial).toString(Qt::RFC2822Date).toUtf8() +
                                "\r\nMessage-ID: <form" + QByteArray::number(m_serial) +
                                "@site.example>\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                                html;
        const QString path =
            QDir(maildir()).filePath(QStringLiteral("new/%1.form%2.test").arg(1709542800 + m_serial).arg(m_serial));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(data), data.size());
        return path;
    }

    // The form mailer's enquiry of client i, written as its mail; its contact as taught.
    QStringList writeEnquiry(int i, const QByteArray &html)
    {
        const QString name = QStringLiteral("Client %1").arg(i);
        const QString email = QStringLiteral("client%1@ek.example").arg(i);
        const QString phone = QStringLiteral("040 123 4%1").arg(i);
        writeHtmlMail(QStringLiteral("Web enquiry"), QByteArray(html)
                                                         .replace("Bo Ek", name.toUtf8())
                                                         .replace("bo@ek.example", email.toUtf8())
                                                         .replace("040 123 45", phone.toUtf8()));
        return {name, email, phone};
    }

    void fetchAndParse()
    {
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        process_new_mails();
    }

    QList<QStringList> contacts() const
    {
        QList<QStringList> rows;
        QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT Name, Email, Phone FROM Leads ORDER BY Name"));
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        return rows;
    }

    QStringList storedBodies() const
    {
        QStringList bodies;
        QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT lqx_body FROM sales ORDER BY message_id"));
        while (q.next())
            bodies.append(q.value(0).toString());
        return bodies;
    }

    static QString errorLog()
    {
        QFile f(core::errorlog_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    int m_serial = 0;
};

} // namespace

// Eight form mailers' enquiries, each a table above a long quoted newsletter that takes the
// earlier reader most of a second, fetched on one core beside busy threads: each contact as
// its map was taught on the earlier reading, and nothing in the error log.
TEST_F(HtmlReadingBound, EnquiriesFetchedOnOneBusyCoreFitTheMapTaughtOnTheEarlierReading)
{
    const QByteArray html = fixtureBytes(QStringLiteral("rule-form-above-newsletter.html"));
    const QString reading = QString::fromUtf8(fixtureBytes(QStringLiteral("rule-form-above-newsletter.txt")));
    ASSERT_FALSE(html.isEmpty());
    ASSERT_FALSE(reading.isEmpty());
    constexpr int kMails = 8;
    QList<QStringList> expected;
    QStringList bodies;
    for (int i = 1; i <= kMails; ++i) {
        const QStringList contact = writeEnquiry(i, html);
        expected.append(contact);
        bodies.append(QString(reading)
                          .replace(QStringLiteral("Bo Ek"), contact.at(0))
                          .replace(QStringLiteral("bo@ek.example"), contact.at(1))
                          .replace(QStringLiteral("040 123 45"), contact.at(2))
                          .replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }
    {
        const OneCore core;
        ASSERT_TRUE(core.pinned());
        const BusyThreads busy(2);
        fetchAndParse();
    }
    EXPECT_EQ(contacts(), expected);
    const QStringList stored = storedBodies();
    ASSERT_EQ(stored.size(), kMails);
    for (int i = 0; i < kMails; ++i)
        EXPECT_TRUE(stored.at(i) == bodies.at(i))
            << "mail " << i + 1 << " begins " << qPrintable(stored.at(i).left(60));
    EXPECT_EQ(errorLog(), QString());
}

// A body the earlier reader would take most of a minute over is read in one pass once its
// reader has used its bound, and the error log names that mail and says why; a mail read in
// time beside it is not named, and its contact is as its map was taught.
TEST_F(HtmlReadingBound, AMailWhoseReadingWasEndedAtItsBoundIsNamedInTheErrorLog)
{
    QByteArray rules;
    for (int i = 0; i < 20; ++i)
        rules += ".k" + QByteArray::number(i) + " .q div { color: red }\n";
    const QString slow = writeHtmlMail(QStringLiteral("Web enquiry"),
                                       "<html><head><style>" + rules + "</style></head><body><p>Name: Deep</p>" +
                                           QByteArray("<div class=\"q\">").repeated(600) + "x" +
                                           QByteArray("</div>").repeated(600) + "</body></html>");
    const QString inTime =
        writeHtmlMail(QStringLiteral("Web enquiry"), fixtureBytes(QStringLiteral("rule-form-above-newsletter.html")));
    fetchAndParse();

    const QString log = errorLog();
    EXPECT_EQ(log.count(QStringLiteral("The HTML body of the mail \"%1\" could not be read as earlier releases read "
                                       "it: the rich-text reader was ended as it had used 10 s of processor time on "
                                       "it, so it was read in one pass.")
                            .arg(slow)),
              1)
        << qPrintable(log);
    EXPECT_FALSE(log.contains(inTime)) << qPrintable(log);
    EXPECT_EQ(contacts(), (QList<QStringList>{{QStringLiteral("Bo Ek"), QStringLiteral("bo@ek.example"),
                                               QStringLiteral("040 123 45")}}));
}

// A reader left idle for hours has used processor time of its own (its look for the program):
// none of it counts against the enquiries it reads next on a busy core, each stored as its map
// was taught, and nothing in the error log. Scaled: the reader looks without pause until it
// has used more time of its own than a body may.
TEST_F(HtmlReadingBound, EnquiriesReadAfterTheReaderIdledForHoursFitTheMapTaughtOnTheEarlierReading)
{
    const QByteArray html = fixtureBytes(QStringLiteral("rule-form-above-newsletter.html"));
    ASSERT_FALSE(html.isEmpty());
    QList<QStringList> expected;
    const OneCore core;
    ASSERT_TRUE(core.pinned());
    platform::ReaderGuardsForTests guards;
    guards.watchEvery = std::chrono::microseconds(0);
    platform::setReaderGuardsForTests(guards);
    expected.append(writeEnquiry(1, html));
    fetchAndParse();
    const auto idle = htmlReaderProcesses();
    ASSERT_EQ(idle.size(), 1);
    const pid_t reader = idle.cbegin().key();
    // Idle until it has used more time of its own than a body may (ten seconds).
    for (int i = 0; htmlReaderProcesses().value(reader) < idle.value(reader) + std::chrono::seconds(12); ++i) {
        ASSERT_LT(i, 12000) << "the idle reader used no time";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 2; i <= 3; ++i)
        expected.append(writeEnquiry(i, html));
    {
        const BusyThreads busy(2);
        fetchAndParse();
    }
    platform::setReaderGuardsForTests({});
    EXPECT_EQ(contacts(), expected);
    EXPECT_EQ(errorLog(), QString());
}
