/*
 * Drives automatic responses made at parse time through the platform SMTP sender into a local SMTP
 * peer, then reads what arrived back through the mail store to check subject, body and headers.
 * Each test gets a default sender pointed at the peer and loses it in TearDown, and startServer
 * may be called again to replace both with a peer that behaves differently. Each test stores
 * mails, runs process_new_mails, waits for the responses to end, then checks what the server got,
 * the contacts and processed marks in the database, and what the error log names.
 */
#include "automailwait.h"
#include "parsefixture.h"

#include "core/errorlog.h"
#include "intake/parsingengine.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "support/peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

using namespace intake;

namespace {

// Automatic responses through the real sender to a real SMTP server.
class AutoReply : public ParseFixture {
protected:
    // Every test starts with a well-behaved server and an Orders map on the Sales account whose
    // first body line fills Name and second fills City.
    void SetUp() override
    {
        ParseFixture::SetUp();
        startServer({});
        sales = addAccount(QStringLiteral("Sales"), QStringLiteral("sales@shop.example"));
        addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
               {{QStringLiteral("Name"), 1}, {QStringLiteral("City"), 2}});
    }
    void TearDown() override
    {
        // Clears the default sender, which points at this fixture's server, so the next test
        // starts without it.
        platform::setDefaultSender(nullptr);
        ParseFixture::TearDown();
    }

    // rejectRcpt is a recipient the peer refuses and extra passes further options to it; the
    // sender is replaced too, because it holds the old peer's port.
    void startServer(const QString &rejectRcpt, const QStringList &extra = {})
    {
        server = std::make_unique<SmtpPeer>();
        ASSERT_TRUE(server->start({}, {}, rejectRcpt, extra));
        platform::setDefaultSender(
            std::make_unique<platform::SmtpSender>(smtpConfig(server->port(), QStringLiteral("sales@shop.example"))));
    }

    // A received message read back as the mail program would show it.
    platform::MailItem parse(const ReceivedMail &mail)
    {
        // Each message gets its own numbered file in the temporary directory, so an earlier read
        // is never overwritten.
        const QString path = QDir(files.path()).filePath(QStringLiteral("m%1.eml").arg(++parsed));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mail.data);
        f.close();
        const auto item = platform::MailStore::readMessage(path);
        EXPECT_TRUE(item.has_value());
        // If the read fails, the expectation above fails and an empty item comes back, so the
        // caller's checks fail instead of crashing.
        return item.value_or(platform::MailItem{});
    }

    // The response "Thanks" / "Hello" for the Orders map, switched on.
    void thankOrders()
    {
        setResponse(QStringLiteral("Orders"), 1, QStringLiteral("Thanks"), QString(), QString(), QString(), QString(),
                    QString(), QVariant(), QStringLiteral("Hello"), true);
    }
    // Al's order from Leeds, sent from this address, then Ann's from York.
    void addAlAndAnnOrders(const QString &alsAddress)
    {
        // Al's order is stored first, and the tests that make one response fail rely on his being
        // that one while Ann's still goes.
        addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Al\r\nLeeds"), alsAddress);
        addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nYork"),
                QStringLiteral("ann@example.com"));
    }
    // The error log, which the responses that did not go were written to.
    static QString errorLog()
    {
        QFile log(core::errorlog_path());
        EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << "no error log";
        return QString::fromUtf8(log.readAll());
    }

    // Turns CRLF into LF so a parsed body compares against literals written with \n.
    static QString lf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

    std::unique_ptr<SmtpPeer> server;
    QTemporaryDir files;
    int parsed = 0;
    int sales = 0;
};

TEST_F(AutoReply, RunningNumberAndGreetingReachTheSender)
{
    // With 3 the subject joins the prefix, a running number starting at 300 and the suffix, and
    // the greeting joins Dear with the Name field; Ann gets 300, Bob 301, and 302 is left as the
    // next number.
    setResponse(QStringLiteral("Orders"), 3, QString(), QStringLiteral("Ticket"), QStringLiteral("300"),
                QStringLiteral("received"), QStringLiteral("Dear"), QStringLiteral("Name"), 300,
                QStringLiteral("Thank you.\r\nWe reply soon."), true);
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nLeeds"),
            QStringLiteral("ann@example.com"));
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Bob\r\nYork"),
            QStringLiteral("bob@example.org"));

    process_new_mails();
    waitForAutomaticMails();

    const QList<ReceivedMail> mails = server->received(2);
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails.at(0).rcptTo, QStringList{QStringLiteral("ann@example.com")});
    EXPECT_EQ(mails.at(1).rcptTo, QStringList{QStringLiteral("bob@example.org")});
    const platform::MailItem first = parse(mails.at(0));
    EXPECT_EQ(first.subject, QStringLiteral("Ticket 300 received"));
    EXPECT_EQ(lf(first.body).trimmed(), QStringLiteral("Dear Ann\n\nThank you.\nWe reply soon."));
    // Marks the response as automatic, as RFC 3834 asks, so another responder does not answer it.
    EXPECT_TRUE(mails.at(0).data.contains("Auto-Submitted: auto-replied"));
    EXPECT_EQ(parse(mails.at(1)).subject, QStringLiteral("Ticket 301 received"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LastToken FROM autocontent")).toInt(), 302);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 2);
}

TEST_F(AutoReply, FieldValueStandsInTheSubject)
{
    // With 2 the middle part names a field, written here in lower case while the map calls it
    // City, and its parsed value Leeds stands between prefix and suffix.
    setResponse(QStringLiteral("Orders"), 2, QString(), QStringLiteral("Your visit to"), QStringLiteral("city"),
                QStringLiteral("is booked"), QString(), QString(), QVariant(), QStringLiteral("See you."), true);
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nLeeds"));

    process_new_mails();
    waitForAutomaticMails();

    const QList<ReceivedMail> mails = server->received(1);
    ASSERT_EQ(mails.size(), 1);
    const platform::MailItem item = parse(mails.at(0));
    EXPECT_EQ(item.subject, QStringLiteral("Your visit to Leeds is booked"));
    EXPECT_EQ(lf(item.body).trimmed(), QStringLiteral("See you."));
}

TEST_F(AutoReply, DisabledOrMissingResponseSendsNothingButTheMailIsProcessed)
{
    // A second map on the same account and format, so one mail fills both tables; Leads has no
    // response set and the Orders response is switched off.
    const int leadsId = addMap(QStringLiteral("Leads"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
                               {{QStringLiteral("Who"), 1}});
    Q_UNUSED(leadsId);
    setResponse(QStringLiteral("Orders"), 1, QStringLiteral("Thanks"), QString(), QString(), QString(), QString(),
                QString(), QVariant(), QStringLiteral("Hello"), false);
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nLeeds"));

    process_new_mails();
    waitForAutomaticMails();

    // A zero count with a short wait returns whatever came within it, which must be nothing.
    EXPECT_TRUE(server->received(0, 800).isEmpty());
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 1);
    EXPECT_EQ(countOf(QStringLiteral("Leads")), 1);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 1);
}

TEST_F(AutoReply, LineBreaksInTheSubjectAddNoHeader)
{
    // The subject carries CRLF and a Bcc line; the sent headers must hold no Bcc line, and the
    // subject must still begin with Welcome.
    setResponse(QStringLiteral("Orders"), 1, QStringLiteral("Welcome\r\nBcc: eve@evil.example"), QString(), QString(),
                QString(), QString(), QString(), QVariant(), QStringLiteral("Hello"), true);
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nLeeds"));

    process_new_mails();
    waitForAutomaticMails();

    const QList<ReceivedMail> mails = server->received(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.at(0).rcptTo, QStringList{QStringLiteral("ann@example.com")});
    // The headers end at the first blank line, and only they are scanned for a Bcc line.
    const QByteArray headers = mails.at(0).data.left(mails.at(0).data.indexOf("\r\n\r\n"));
    for (const QByteArray &line : headers.split('\n'))
        EXPECT_FALSE(line.toLower().startsWith("bcc:")) << line.toStdString();
    EXPECT_TRUE(parse(mails.at(0)).subject.startsWith(QStringLiteral("Welcome")));
}

TEST_F(AutoReply, ColumnNamesFromTheResponseMustBeColumns)
{
    // The greeting field is not a bare column name, so no response goes, yet the contact and the
    // processed mark are still stored.
    setResponse(QStringLiteral("Orders"), 1, QStringLiteral("Thanks"), QString(), QString(), QString(),
                QStringLiteral("Dear"), QStringLiteral("Name FROM email_tbl --"), QVariant(), QStringLiteral("Hello"),
                true);
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nLeeds"));

    process_new_mails();
    waitForAutomaticMails();

    EXPECT_TRUE(server->received(0, 800).isEmpty());
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 1);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 1);
}

TEST_F(AutoReply, RefusedRecipientLosesOnlyItsResponse)
{
    startServer(QStringLiteral("bad"));
    // Numbering starts at 7, so the refused response to Al uses 7 and Ann's carries 8.
    setResponse(QStringLiteral("Orders"), 3, QString(), QStringLiteral("Ticket"), QStringLiteral("7"), QString(),
                QString(), QString(), 7, QStringLiteral("Hello"), true);
    addAlAndAnnOrders(QStringLiteral("bad@example.com"));

    process_new_mails();
    waitForAutomaticMails();

    const QList<ReceivedMail> mails = server->received(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.at(0).rcptTo, QStringList{QStringLiteral("ann@example.com")});
    // The number went to the refused response before it failed.
    EXPECT_EQ(parse(mails.at(0)).subject.trimmed(), QStringLiteral("Ticket 8"));
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 2);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 2);
}

// A server that answers the final "." of the first response with 421 and hangs up: that
// response is named in the error log, and the next goes over a new connection and arrives.
TEST_F(AutoReply, AfterA421AndAHangUpTheNextResponseGoesOverANewConnection)
{
    startServer({}, {QStringLiteral("--close-at-dot"), QStringLiteral("1")});
    thankOrders();
    addAlAndAnnOrders(QStringLiteral("al@example.com"));

    process_new_mails();
    waitForAutomaticMails();

    const QList<ReceivedMail> mails = server->received(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.at(0).rcptTo, QStringList{QStringLiteral("ann@example.com")});
    // The second, short wait still finds one mail, so Al's failed response is not sent again over
    // the new connection.
    EXPECT_EQ(server->received(2, 800).size(), 1);
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 2);
    const QString text = errorLog();
    EXPECT_TRUE(text.contains(QStringLiteral("The automatic mail to al@example.com was not sent")))
        << text.toStdString();
    // Ann's address must be absent, showing the logged failure belongs to the first response
    // alone.
    EXPECT_FALSE(text.contains(QStringLiteral("ann@example.com"))) << text.toStdString();
}

// A server that takes the connection and then says nothing, as a hung one does.
TEST_F(AutoReply, AServerThatSaysNothingCostsOneWaitAndHoldsNoWindow)
{
    // A bare listener takes the connection but never sends a greeting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    platform::setDefaultSender(
        std::make_unique<platform::SmtpSender>(smtpConfig(silent.serverPort(), QStringLiteral("sales@shop.example"))));
    thankOrders();
    addAlAndAnnOrders(QStringLiteral("al@example.com"));
    // Ticks only while this thread handles its events.
    int ticksWhileWaiting = 0;
    QTimer tick;
    // A tick counts only once the connection is queued, so a positive count shows this thread kept
    // running its event loop while the sender waited for the greeting.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (silent.hasPendingConnections())
            ++ticksWhileWaiting;
    });
    tick.start(100);

    process_new_mails();
    waitForAutomaticMails();
    tick.stop();

    EXPECT_GT(ticksWhileWaiting, 0) << "the screen thread waited on the server";
    int connections = 0;
    // waitForNewConnection(0) moves any connection still in the backlog into the pending queue,
    // and each one is deleted as it is counted.
    while (silent.waitForNewConnection(0) || silent.hasPendingConnections()) {
        delete silent.nextPendingConnection();
        ++connections;
    }
    EXPECT_EQ(connections, 1) << "the second response waited for the same silence again";
    // The contacts are stored; each unanswered enquiry is named in the error log.
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 2);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 2);
    const QString text = errorLog();
    EXPECT_TRUE(text.contains(QStringLiteral("The automatic mail to al@example.com was not sent")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The automatic mail to ann@example.com was not sent")))
        << text.toStdString();
}

// A server that takes the connection and MAIL FROM, then says nothing: a fetch of twenty
// enquiries waits for it once, within the sender's time-out (the library alone waited two
// minutes for the reply, then again for QUIT). Every contact is stored, and every response
// that did not go is named in the error log.
TEST_F(AutoReply, AServerSilentAfterMailFromHoldsAFetchOfTwentyForOneTimeOut)
{
    // The peer goes quiet after MAIL FROM; silences() later reports where it did, and it must list
    // that point once.
    startServer({}, {QStringLiteral("--silent-at"), QStringLiteral("mail")});
    thankOrders();
    for (int i = 1; i <= 20; ++i)
        addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Name %1\r\nLeeds").arg(i),
                QStringLiteral("c%1@example.com").arg(i));

    QElapsedTimer timer;
    timer.start();
    process_new_mails();
    // The time for the parse alone to return, before any response has ended.
    const qint64 fetchTook = timer.elapsed();
    waitForAutomaticMails();
    const qint64 took = timer.elapsed();

    EXPECT_EQ(server->silences(), QStringList{QStringLiteral("mail")});
    EXPECT_LT(took, 45000);                                          // 30 s and a busy machine's slack
    EXPECT_LT(fetchTook, 5000) << "the fetch waited for the server"; // it did, for 30 s
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 20);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 20);
    const QString text = errorLog();
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("The automatic mail to c%1@example.com was not sent").arg(i))) << i;
    EXPECT_TRUE(server->received(0, 500).isEmpty());
}

TEST_F(AutoReply, ApplyingANewMapAnswersNobody)
{
    thankOrders();
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann\r\nLeeds"),
            QStringLiteral("ann@example.com"), true);

    // Applying a map to stored mail stores the contact but sends nothing, although Orders has a
    // response switched on.
    apply_mail_format(QStringLiteral("Orders"), QStringLiteral("Sales"));

    EXPECT_EQ(countOf(QStringLiteral("Orders")), 1);
    EXPECT_TRUE(server->received(0, 800).isEmpty());
}

} // namespace
