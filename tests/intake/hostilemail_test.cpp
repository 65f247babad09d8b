#include "intakefixture.h"

#include "core/errorlog.h"
#include "core/ui/screens.h"
#include "intake/fetch.h"
#include "intake/ui/mailfrm.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

using namespace intake;
using core::Screens;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

class HostileMail : public IntakeFixture {
protected:
    void SetUp() override
    {
        IntakeFixture::SetUp();
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    }

    // An HTML-only mail to the account, written into the inbox as a mail program leaves it.
    QString writeHtmlMail(const QString &subject, const QByteArray &html)
    {
        ++m_serial;
        const QByteArray data = "From: ann@x.com\r\nTo: sales@acme.com\r\nSubject: " + subject.toUtf8() +
                                "\r\nDate: " + kWhen.addSecs(m_serial).toString(Qt::RFC2822Date).toUtf8() +
                                "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html;
        const QString path =
            QDir(maildir()).filePath(QStringLiteral("new/%1.html%2.test").arg(1700000100 + m_serial).arg(m_serial));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    QString storedBody(const QString &subject) const
    {
        QSqlQuery q =
            platform::sql::exec(db(), QStringLiteral("SELECT lqx_body FROM sales WHERE lqx_subject = ?"), {subject});
        return q.next() ? q.value(0).toString() : QString();
    }

    static QString errorLog()
    {
        QFile f(core::errorlog_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    mailfrm *load()
    {
        Screens::unload(QStringLiteral("mailfrm"));
        return Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    }

    int m_serial = 0;
};

// Tables nested 100,000 deep: the inbox's load takes the mail with its text while the screen
// goes on handling events, on both paths, and no later load takes it as new.
TEST_F(HostileMail, DeeplyNestedTablesAreTakenOnceWithTheirText)
{
    constexpr int kDepth = 100000;
    const QByteArray html = "<html><body>" + QByteArray("<table><tr><td>").repeated(kDepth) + "Name: Deep" +
                            QByteArray("</td></tr></table>").repeated(kDepth) + "</body></html>";
    // Each table opens and closes a line; the cell's text stands between.
    const QString text = QStringLiteral("\r\n").repeated(kDepth) + QStringLiteral("Name: Deep") +
                         QStringLiteral("\r\n").repeated(kDepth);
    for (const QString &handler : {QString(), QStringLiteral("mailreader.desktop")}) {
        SCOPED_TRACE(handler.isEmpty() ? "moved into the program's folder" : "only read");
        useMailtoHandler(handler);
        const QString subject =
            QStringLiteral("Deep ") + (handler.isEmpty() ? QStringLiteral("1") : QStringLiteral("2"));
        writeHtmlMail(subject, html);

        bool loading = true;
        bool tickedWhileLoading = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] { tickedWhileLoading = loading; });
        timer.start(0);
        mailfrm *w = load();
        loading = false;
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(tickedWhileLoading);
        EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_subject = '%1'").arg(subject)), 1);
        const QString body = storedBody(subject);
        EXPECT_TRUE(body == text) << "stored " << body.size() << " characters, " << body.count(QLatin1Char('\n'))
                                  << " lines";

        // Met again, it is not new.
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_subject = '%1'").arg(subject)), 1);
    }
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('\n')).toStdString();
}

// A body that would make more text than the intake reads: what was read is stored, the error
// log says the rest was not, once, and the next fetch does not take the mail as new.
TEST_F(HostileMail, ABodyPastTheBoundIsStoredWithWhatWasReadAndANote)
{
    // Every short row is filled out with empty cells up to the widest: a few bytes of
    // markup asking for hundreds of lines each.
    const QByteArray html = "<table><tr><td colspan=1000>Name: Wide</td></tr>" +
                            QByteArray("<tr><td>y</td></tr>").repeated(40000) + "</table>";
    const QString path = writeHtmlMail(QStringLiteral("Wide"), html);
    useMailtoHandler(QStringLiteral("mailreader.desktop")); // only read: the mail stays in the inbox
    for (int fetch = 0; fetch < 2; ++fetch) {
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
        EXPECT_EQ(intake.stored(), fetch == 0 ? 1 : 0);
    }
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);
    const QString body = storedBody(QStringLiteral("Wide"));
    EXPECT_TRUE(body.startsWith(QStringLiteral("\r\nName: Wide\r\ny\r\n\r\n"))) << body.left(40).toStdString();
    EXPECT_LT(body.count(QLatin1Char('y')), 40000);
    const QString log = errorLog();
    EXPECT_EQ(log.count(QStringLiteral("is too long to be read whole")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QFileInfo(path).fileName()));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

} // namespace
