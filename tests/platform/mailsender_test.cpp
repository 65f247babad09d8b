#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/secrets.h"
#include "platform/settings.h"
#include "support/peers.h"
#include "support/slowline.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <thread>

#include <time.h>

using namespace platform;

namespace {

// Headers of a message as it arrived: names in lower case, folded lines joined.
QMultiMap<QByteArray, QByteArray> headersOf(const QByteArray &data)
{
    QMultiMap<QByteArray, QByteArray> headers;
    const int end = data.indexOf("\r\n\r\n");
    const QByteArray block = data.left(end).replace("\r\n ", " ").replace("\r\n\t", " ");
    for (const QByteArray &line : block.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return headers;
}

// The received message parsed back with GMime: subject and text as a reader sees them.
struct Parsed {
    QString subject;
    QString text;
};

Parsed parseBack(const QByteArray &data)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("m.eml"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    const std::optional<MailItem> item = MailStore::readMessage(path);
    return item ? Parsed{item->subject, item->body} : Parsed{};
}

class MailSenderTest : public TestHome {
protected:
    MailClientConfig configFor(const SmtpPeer &peer) const
    {
        MailClientConfig c = smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), home());
        c.fromName = QStringLiteral("Lumen Office");
        return c;
    }

    // A small file to attach, in the test's home.
    QString attachmentFile(const QString &name) const
    {
        const QString path = homeFile(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Widget 10.00\n");
        return path;
    }

    static OutgoingMail simpleMail(const QString &to, const QString &subject, const QString &text)
    {
        OutgoingMail m;
        m.to = QStringList{to};
        m.subject = subject;
        m.textBody = text;
        return m;
    }
};

TEST_F(MailSenderTest, OneMailArrivesWithItsEnvelopeSubjectAndText)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    sender.send(simpleMail(QStringLiteral("Ann Smith <ann@client.example>"), QStringLiteral("Price request"),
                           QStringLiteral("Hello Ann,\nthe prices follow.\n")));

    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].mailFrom, QStringLiteral("office@lumen.example"));
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("ann@client.example")});
    const auto headers = headersOf(got[0].data);
    EXPECT_EQ(headers.value("from"), QByteArray("Lumen Office <office@lumen.example>"));
    EXPECT_EQ(headers.value("to"), QByteArray("Ann Smith <ann@client.example>"));
    EXPECT_EQ(headers.value("subject"), QByteArray("Price request"));
    EXPECT_TRUE(headers.contains("date"));
    EXPECT_TRUE(headers.value("message-id").endsWith("@lumen.example>"));
    EXPECT_TRUE(headers.value("content-type").startsWith("text/plain"));
    EXPECT_TRUE(headers.value("content-type").contains("utf-8"));
    EXPECT_FALSE(headers.contains("auto-submitted"));
    EXPECT_EQ(parseBack(got[0].data).text, QStringLiteral("Hello Ann,\nthe prices follow.\n"));
}

TEST_F(MailSenderTest, ABatchGoesOverOneConnection)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    for (int i = 1; i <= 3; ++i)
        sender.send(simpleMail(QStringLiteral("c%1@client.example").arg(i), QStringLiteral("Mail %1").arg(i),
                               QStringLiteral("x")));

    const QList<ReceivedMail> got = peer.received(3);
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].rcptTo, QStringList{QStringLiteral("c%1@client.example").arg(i + 1)});
        EXPECT_EQ(headersOf(got[i].data).value("subject"), QByteArray("Mail ") + QByteArray::number(i + 1));
    }
    EXPECT_EQ(sender.connectionsOpened(), 1);
}

TEST_F(MailSenderTest, ControlCharactersInHeaderValuesAddNoHeader)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    MailClientConfig config = configFor(peer);
    config.fromName = QStringLiteral("Office\r\nBcc: evil@attacker.example");
    SmtpSender sender(config);
    sender.send(simpleMail(QStringLiteral("ann@client.example"),
                           QStringLiteral("Offer\r\nBcc: evil@attacker.example\nX-Injected: 1"), QStringLiteral("x")));

    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("ann@client.example")});
    const auto headers = headersOf(got[0].data);
    EXPECT_FALSE(headers.contains("bcc"));
    EXPECT_FALSE(headers.contains("x-injected"));
    EXPECT_EQ(headers.values("subject").size(), 1);
    EXPECT_EQ(parseBack(got[0].data).subject, QStringLiteral("Offer  Bcc: evil@attacker.example X-Injected: 1"));
}

TEST_F(MailSenderTest, NonAsciiSubjectIsEncodedWordsAndReadsBack)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    const QString subject = QStringLiteral("Anfrage für Müller – €20");
    const QString text = QStringLiteral("Grüße aus Köln\nZeile zwei\n");
    sender.send(simpleMail(QStringLiteral("ann@client.example"), subject, text));

    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    const QByteArray raw = headersOf(got[0].data).value("subject");
    EXPECT_TRUE(raw.contains("=?UTF-8?")) << raw.constData();
    for (char c : got[0].data)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "8-bit byte on a 7-bit transport";
    const Parsed back = parseBack(got[0].data);
    EXPECT_EQ(back.subject, subject);
    EXPECT_EQ(back.text, text);
}

TEST_F(MailSenderTest, AutomaticResponsesCarryAutoSubmitted)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    OutgoingMail mail =
        simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Thank you"), QStringLiteral("x"));
    mail.autoReply = true;
    sender.send(mail);

    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(headersOf(got[0].data).values("auto-submitted"), QList<QByteArray>{"auto-replied"});
}

TEST_F(MailSenderTest, NonAddressRecipientIsRefusedBeforeAnySmtpDialogue)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    SmtpSender sender(configFor(peer));
    OutgoingMail mail = simpleMail(QStringLiteral("good@client.example"), QStringLiteral("s"), QStringLiteral("x"));
    mail.cc = QStringList{QStringLiteral("Ann Smith")};
    try {
        sender.send(mail);
        FAIL() << "a recipient without an address was accepted";
    } catch (const LqError &e) {
        EXPECT_EQ(e.number(), errnum::UnknownRecipient);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Ann Smith")));
    }
    EXPECT_EQ(sender.connectionsOpened(), 0);
    EXPECT_TRUE(peer.received(0, 500).isEmpty());
}

TEST_F(MailSenderTest, ResolveAddressTable)
{
    const struct {
        const char *text;
        const char *address; // nullptr: refused
    } rows[] = {
        {"ann@client.example", "ann@client.example"},
        {"  Ann Smith <ann@client.example> ", "ann@client.example"},
        {"\"Smith, Ann\" <ann.smith+web@mail.client.example>", "ann.smith+web@mail.client.example"},
        {"Ann Smith", nullptr},
        {"ann@", nullptr},
        {"@client.example", nullptr},
        {"ann@localhost", nullptr},
        {"ann@client.example, bob@client.example", nullptr},
        {"ann@client.example\r\nRCPT TO:<x@y.example>", nullptr},
        {"", nullptr},
    };
    for (const auto &row : rows) {
        if (row.address) {
            EXPECT_EQ(resolveAddress(QString::fromUtf8(row.text)), QString::fromUtf8(row.address)) << row.text;
        } else {
            EXPECT_THROW(resolveAddress(QString::fromUtf8(row.text)), LqError) << row.text;
        }
    }
}

// A server that keeps a mail and never answers, not even QUIT: a stop, from another
// thread, ends the hand-over within the bound the user waits for Stop; a mail handed over
// with the same stop does not go, and the sender goes without waiting for the server either.
TEST_F(MailSenderTest, AStopBreaksOffAMailTheServerNeverAnswers)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("1")}));
    auto sender = std::make_unique<SmtpSender>(configFor(peer));
    const PreparedMail mail =
        MessageComposer(configFor(peer))
            .prepare(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Offer"), QStringLiteral("x")));
    std::stop_source breakOff;
    SendOutcome out;
    std::thread handing([&] { out = sender->deliverPrepared(mail, {}, breakOff.get_token()); });
    // The server has the mail and says nothing.
    const bool kept = peer.received(1, 30000).size() == 1;
    QElapsedTimer timer;
    timer.start();
    breakOff.request_stop();
    handing.join();
    const qint64 brokenOff = timer.elapsed();
    ASSERT_TRUE(kept);
    EXPECT_LT(brokenOff, 2000);
    // Its last bytes went: it may have arrived.
    EXPECT_EQ(out.kind, SendOutcome::Unknown);
    EXPECT_TRUE(out.text.contains(QStringLiteral("stopped"))) << out.text.toStdString();
    EXPECT_EQ(sender->deliverPrepared(mail, {}, breakOff.get_token()).kind, SendOutcome::Failed);
    timer.restart();
    sender.reset();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(peer.received(2, 300).size(), 1);
}

// On a slow line the look before a mail's end comes once the line took all but its last
// bytes: a block made while the rest is still on its way breaks the mail off, and the
// server keeps nothing.
TEST_F(MailSenderTest, TheLookBeforeTheEndComesOnceASlowLineTookTheRest)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QByteArray marker = "MARKER-7f3a-on-its-way";
    SlowLine line(peer.port(), marker);
    ASSERT_GT(line.port(), 0);
    MailClientConfig config = configFor(peer);
    config.smtpPort = line.port();
    // The marker stands 30,000 bytes before the end, and the end's own piece of the
    // library's 64 KB buffer is longer than that: a look made when that piece is asked
    // for comes before the line took the marker.
    const QString line72 = QString(71, QLatin1Char('x')) + QLatin1Char('\n');
    const QString tail = line72.repeated(30000 / 72);
    QString filler = line72.repeated(4 * 65536 / 72);
    PreparedMail mail;
    for (int i = 0; i < 3; ++i) {
        const QString text = filler + QString::fromLatin1(marker) + QLatin1Char('\n') + tail;
        mail = MessageComposer(config).prepare(
            simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Offer"), text));
        const qsizetype last = mail.data.size() % 65536;
        if (last > 45000 && last < 60000)
            break;
        filler += QString(((52000 - last) % 65536 + 65536) % 65536, QLatin1Char('y'));
    }
    ASSERT_GT(mail.data.size() % 65536, 45000);
    ASSERT_TRUE(mail.data.contains(marker));

    auto sender = std::make_unique<SmtpSender>(config);
    std::atomic_bool blocked{false};
    std::atomic_bool lookedBeforeTheMarker{false};
    SendOutcome out;
    std::thread handing([&] {
        out = sender->deliverPrepared(mail, [&] {
            lookedBeforeTheMarker = !line.markerTaken();
            return !blocked.load();
        });
    });
    ASSERT_TRUE(line.waitForMarker(60000));
    blocked = true; // the recipient is blocked while the rest is on its way
    line.go();
    handing.join();
    EXPECT_FALSE(lookedBeforeTheMarker);
    EXPECT_EQ(out.kind, SendOutcome::Failed);
    EXPECT_TRUE(out.text.contains(QStringLiteral("held back"))) << out.text.toStdString();

    // The server kept nothing of it: the next mail is the only one it has.
    const PreparedMail next =
        MessageComposer(configFor(peer))
            .prepare(simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Next"), QStringLiteral("x")));
    EXPECT_EQ(SmtpSender(configFor(peer)).deliverPrepared(next).kind, SendOutcome::Accepted);
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.front().rcptTo, QStringList{QStringLiteral("bob@client.example")});
}

// A mail's own stop breaks off that mail alone: the sender goes on with the next one over
// a new connection, which the stop, already requested, leaves alone.
TEST_F(MailSenderTest, AMailsOwnStopBreaksOffThatMailAlone)
{
    SmtpPeer peer; // keeps each mail 2 s before answering; the first is never answered
    ASSERT_TRUE(peer.start(
        {}, {}, {},
        {QStringLiteral("--slow-mail"), QStringLiteral("2"), QStringLiteral("--hang-at"), QStringLiteral("1")}));
    SmtpSender sender(configFor(peer));
    std::stop_source stop;
    SendOutcome first;
    std::thread handing([&] {
        first = sender.deliver(
            simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("First"), QStringLiteral("x")),
            stop.get_token());
    });
    const bool kept = peer.received(1, 30000).size() == 1;
    QElapsedTimer timer;
    timer.start();
    stop.request_stop();
    handing.join();
    ASSERT_TRUE(kept);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(first.kind, SendOutcome::Unknown);
    EXPECT_TRUE(first.text.contains(QStringLiteral("stopped"))) << first.text.toStdString();

    SendOutcome second;
    handing = std::thread([&] {
        second = sender.deliver(
            simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Second"), QStringLiteral("x")));
    });
    ASSERT_EQ(peer.received(2, 30000).size(), 2); // on its way: the server holds it 2 s
    handing.join();
    EXPECT_EQ(second.kind, SendOutcome::Accepted) << second.text.toStdString();
    EXPECT_EQ(sender.connectionsOpened(), 2);
    EXPECT_EQ(peer.received(3, 300).size(), 2);
}

// QUIT is said at the end, but a server that never answers it is not waited for
// (libcurl by itself waits two minutes).
TEST_F(MailSenderTest, AServerThatNeverAnswersQuitIsNotWaitedFor)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--silent-quit")}));
    auto sender = std::make_unique<SmtpSender>(configFor(peer));
    sender->send(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Offer"), QStringLiteral("x")));
    QElapsedTimer timer;
    timer.start();
    sender.reset();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(peer.received(1).size(), 1);
}

// A server that falls silent at any point of the dialogue is given up on within the
// sender's time-out (30 s), not the library's two minutes per command, and QUIT is not
// waited for after it. A mail whose last bytes went may have arrived; none other did.
// The next mail goes over a new connection. The phases run side by side: one time-out.
TEST_F(MailSenderTest, AServerSilentAtAnyPointIsGivenUpOnWithinTheTimeOut)
{
    struct Case {
        const char *phase;
        SendOutcome::Kind kind;
        int kept; // mails the server has from the silent connection
    };
    const std::vector<Case> cases = {
        {"greeting", SendOutcome::Failed, 0}, {"ehlo", SendOutcome::Failed, 0}, {"mail", SendOutcome::Failed, 0},
        {"rcpt", SendOutcome::Failed, 0},     {"data", SendOutcome::Failed, 0}, {"dot", SendOutcome::Unknown, 1},
    };
    struct Result {
        SendOutcome out;
        qint64 givenUpAfter = -1;
        qint64 closedAfter = -1;
        SendOutcome next;
    };
    std::vector<std::unique_ptr<SmtpPeer>> peers;
    for (const Case &c : cases) {
        peers.push_back(std::make_unique<SmtpPeer>());
        ASSERT_TRUE(peers.back()->start({}, {}, {}, {QStringLiteral("--silent-at"), QString::fromUtf8(c.phase)}));
    }
    std::vector<Result> results(cases.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const MailClientConfig config = configFor(*peers[i]);
        runs.emplace_back([config, &result = results[i]] {
            QElapsedTimer timer;
            timer.start();
            auto sender = std::make_unique<SmtpSender>(config);
            result.out = sender->deliver(
                simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("First"), QStringLiteral("x")));
            result.givenUpAfter = timer.elapsed();
            result.next = sender->deliver(
                simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Second"), QStringLiteral("x")));
            timer.restart();
            sender.reset();
            result.closedAfter = timer.elapsed();
        });
    }
    for (std::thread &run : runs)
        run.join();

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const Result &r = results[i];
        SCOPED_TRACE(c.phase);
        EXPECT_EQ(peers[i]->silences(), QStringList{QString::fromUtf8(c.phase)});
        EXPECT_LT(r.givenUpAfter, 45000); // 30 s and a busy machine's slack; the library alone: 2-3 minutes
        EXPECT_EQ(r.out.kind, c.kind) << r.out.text.toStdString();
        EXPECT_TRUE(r.out.unanswered) << r.out.text.toStdString();
        if (c.kind == SendOutcome::Unknown) {
            EXPECT_TRUE(r.out.text.contains(QStringLiteral("may have arrived"))) << r.out.text.toStdString();
        }
        EXPECT_EQ(r.next.kind, SendOutcome::Accepted) << r.next.text.toStdString();
        EXPECT_LT(r.closedAfter, 5000);
        // Nobody twice, nobody lost: the first mail only when its last bytes went.
        QStringList arrived;
        for (const ReceivedMail &m : peers[i]->received(c.kept + 1))
            arrived += m.rcptTo;
        QStringList expected;
        if (c.kept)
            expected << QStringLiteral("ann@client.example");
        expected << QStringLiteral("bob@client.example");
        EXPECT_EQ(arrived, expected);
    }
}

// A server that hangs up after taking the message: the user reads what happened, not
// the library's inner words ("response reading failed (errno: 115)"), and not that the mail
// could not be sent, since it may have arrived. The next mail goes over a new connection.
TEST_F(MailSenderTest, AConnectionTheServerClosedIsToldInPlainWords)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--drop-at"), QStringLiteral("1")}));
    SmtpSender sender(configFor(peer));
    const SendOutcome out =
        sender.deliver(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Offer"), QStringLiteral("x")));
    EXPECT_EQ(out.kind, SendOutcome::Unknown);
    EXPECT_EQ(out.text, QStringLiteral("The mail server 127.0.0.1 took the whole mail but gave no answer (the server "
                                       "closed the connection): it may have arrived."));
    const SendOutcome next =
        sender.deliver(simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Next"), QStringLiteral("x")));
    EXPECT_EQ(next.kind, SendOutcome::Accepted) << next.text.toStdString();
    QStringList arrived;
    for (const ReceivedMail &m : peer.received(2))
        arrived += m.rcptTo;
    EXPECT_EQ(arrived, (QStringList{QStringLiteral("ann@client.example"), QStringLiteral("bob@client.example")}));
}

// A server that answers the final "." with 421 and hangs up did not take the mail and
// ended that connection: the next mail goes over a new one and arrives.
TEST_F(MailSenderTest, AfterA421TheNextMailGoesOverANewConnection)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--close-at-dot"), QStringLiteral("1")}));
    SmtpSender sender(configFor(peer));
    const SendOutcome first =
        sender.deliver(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Offer"), QStringLiteral("x")));
    EXPECT_EQ(first.kind, SendOutcome::Failed) << first.text.toStdString();
    EXPECT_EQ(first.code, 421);
    const SendOutcome next =
        sender.deliver(simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Next"), QStringLiteral("x")));
    EXPECT_EQ(next.kind, SendOutcome::Accepted) << next.text.toStdString();
    EXPECT_EQ(sender.connectionsOpened(), 2);
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.at(0).rcptTo, QStringList{QStringLiteral("bob@client.example")});
    EXPECT_EQ(peer.received(2, 500).size(), 1);
}

// Mail servers end a connection left idle with a 421 and hang up, or leave the socket
// open. The kept connection then carries no mail: the next one goes over a new connection
// and arrives once. So does a mail whose MAIL FROM crossed the server's 421 (nothing of it
// was taken); a mail refused so on a new connection is not tried again.
TEST_F(MailSenderTest, AConnectionTheServerEndedForItsIdleTimeCarriesNoMail)
{
    struct Case {
        const char *what;
        QStringList peerOptions;
        bool endedBeforeTheMail; // the 421 waits on the connection before the next mail begins
    };
    const std::vector<Case> cases = {
        {"421 and hung up", {QStringLiteral("--idle-time"), QStringLiteral("0.2")}, true},
        {"421, left open",
         {QStringLiteral("--idle-time"), QStringLiteral("0.2"), QStringLiteral("--idle-end"), QStringLiteral("open")},
         true},
        {"421 to MAIL FROM, hung up", {QStringLiteral("--idle-end-at-mail"), QStringLiteral("2")}, false},
        {"421 to MAIL FROM, left open",
         {QStringLiteral("--idle-end-at-mail"), QStringLiteral("2"), QStringLiteral("--idle-end"),
          QStringLiteral("open")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer peer;
        ASSERT_TRUE(peer.start({}, {}, {}, c.peerOptions));
        SmtpSender sender(configFor(peer));
        const SendOutcome first = sender.deliver(
            simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("First"), QStringLiteral("x")));
        EXPECT_EQ(first.kind, SendOutcome::Accepted) << first.text.toStdString();
        if (c.endedBeforeTheMail) {
            ASSERT_EQ(peer.idleEnds(1).size(), 1);
        }
        const SendOutcome second = sender.deliver(
            simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Second"), QStringLiteral("x")));
        EXPECT_EQ(second.kind, SendOutcome::Accepted) << second.text.toStdString();
        // Nothing went into the ended connection after the 421.
        const QString end =
            c.peerOptions.contains(QStringLiteral("open")) ? QStringLiteral("421 open") : QStringLiteral("421 close");
        EXPECT_EQ(peer.idleEnds(1), QStringList{end});
        EXPECT_EQ(sender.connectionsOpened(), 2);
        // Each mail once: the server has answered both.
        QStringList arrived;
        for (const ReceivedMail &m : peer.received(0, 0))
            arrived += m.rcptTo;
        EXPECT_EQ(arrived, (QStringList{QStringLiteral("ann@client.example"), QStringLiteral("bob@client.example")}));
    }

    // On a new connection a 421 to MAIL FROM is the server's answer, and final.
    SmtpPeer down;
    ASSERT_TRUE(down.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("0")}));
    SmtpSender sender(configFor(down));
    const SendOutcome out =
        sender.deliver(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("First"), QStringLiteral("x")));
    EXPECT_EQ(out.kind, SendOutcome::Failed) << out.text.toStdString();
    EXPECT_EQ(out.code, 421);
    EXPECT_EQ(sender.connectionsOpened(), 1);
}

// A mail the server refused at its final "." leaves its transaction open at a loose
// server (a next MAIL FROM there gets "503 nested MAIL command"): the next mail does not
// go into it, and arrives.
TEST_F(MailSenderTest, AMailAfterOneRefusedAtItsEndGoesAtTheFirstTry)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--refuse-dot"), QStringLiteral("1")}));
    SmtpSender sender(configFor(peer));
    const SendOutcome first =
        sender.deliver(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("Offer"), QStringLiteral("x")));
    EXPECT_EQ(first.kind, SendOutcome::Refused) << first.text.toStdString();
    EXPECT_EQ(first.code, 500);
    const SendOutcome next =
        sender.deliver(simpleMail(QStringLiteral("bob@client.example"), QStringLiteral("Offer"), QStringLiteral("x")));
    EXPECT_EQ(next.kind, SendOutcome::Accepted) << next.text.toStdString();
    QStringList arrived;
    for (const ReceivedMail &m : peer.received(0, 0))
        arrived += m.rcptTo;
    EXPECT_EQ(arrived, QStringList{QStringLiteral("bob@client.example")});
}

TEST_F(MailSenderTest, ServerRejectionCarriesTheServersText)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, QStringLiteral("blocked")));
    SmtpSender sender(configFor(peer));
    try {
        sender.send(simpleMail(QStringLiteral("blocked@client.example"), QStringLiteral("s"), QStringLiteral("x")));
        FAIL() << "a refused recipient was reported as sent";
    } catch (const LqError &e) {
        EXPECT_EQ(e.number(), errnum::Mail);
        EXPECT_TRUE(e.description().contains(QStringLiteral("550 5.1.1 mailbox unavailable")))
            << qPrintable(e.description());
    }
    // The same sender goes on with the next mail.
    sender.send(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("after"), QStringLiteral("x")));
    const QList<ReceivedMail> got = peer.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTo, QStringList{QStringLiteral("ann@client.example")});
}

// A refusal is about the recipient only when it answers the recipient's RCPT TO
// (or the DATA of a mail to one recipient); every other refusal stops the sending.
TEST_F(MailSenderTest, ARefusalIsChargedToTheRecipientOnlyWhenItIsAboutTheRecipient)
{
    struct Case {
        const char *what;
        QStringList peerOptions;
        QString wrongPassword; // the client logs in with it (the peer wants "office"/"right")
        QString to;
        SendOutcome::Kind kind;
        const char *reply;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         {},
         QStringLiteral("wrong"),
         QStringLiteral("ann@client.example"),
         SendOutcome::Failed,
         "535"},
        {"sender refused",
         {QStringLiteral("--reject-sender")},
         {},
         QStringLiteral("ann@client.example"),
         SendOutcome::Failed,
         "550 5.7.1 Sender address rejected"},
        {"greeting refused",
         {QStringLiteral("--refuse-greeting")},
         {},
         QStringLiteral("ann@client.example"),
         SendOutcome::Failed,
         "554 5.3.2 No SMTP service here"},
        {"recipient refused",
         {QStringLiteral("--reject-rcpt"), QStringLiteral("bad")},
         {},
         QStringLiteral("bad@client.example"),
         SendOutcome::Refused,
         "550 5.1.1 mailbox unavailable"},
        {"mailbox full",
         {QStringLiteral("--defer-rcpt"), QStringLiteral("full")},
         {},
         QStringLiteral("full@client.example"),
         SendOutcome::Deferred,
         "452 4.2.2 Mailbox full"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmtpPeer peer;
        if (c.wrongPassword.isEmpty())
            ASSERT_TRUE(peer.start({}, {}, {}, c.peerOptions));
        else
            ASSERT_TRUE(peer.start(QStringLiteral("office"), QStringLiteral("right"), {}, c.peerOptions));
        MailClientConfig config = configFor(peer);
        if (!c.wrongPassword.isEmpty()) {
            config.smtpUser = QStringLiteral("office");
            config.smtpPassword = c.wrongPassword;
        }
        SmtpSender sender(config);
        const SendOutcome out = sender.deliver(simpleMail(c.to, QStringLiteral("s"), QStringLiteral("x")));
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_TRUE(out.text.contains(QString::fromUtf8(c.reply))) << qPrintable(out.text);
        EXPECT_EQ(out.code, QByteArray(c.reply).left(3).toInt());
        EXPECT_TRUE(peer.received(0, 300).isEmpty());
    }
}

TEST_F(MailSenderTest, AuthWorksWithThePasswordStoredProtected)
{
    const QString password = QStringLiteral("s3cret-Pa55");
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("office"), password));
    MailClientConfig config = configFor(peer);
    config.smtpUser = QStringLiteral("office");
    config.smtpPassword = password;
    config.save();

    QFile ini(Settings::filePath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    EXPECT_FALSE(stored.contains(password.toUtf8()));
    EXPECT_FALSE(stored.contains(password.toUtf8().toBase64()));
    const auto perms = std::filesystem::status(secretKeyPath().toStdString()).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    SmtpSender sender(MailClientConfig::load());
    sender.send(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("s"), QStringLiteral("x")));
    EXPECT_EQ(peer.received(1).size(), 1);
}

TEST_F(MailSenderTest, WrongPasswordSurfacesTheServersAnswer)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("office"), QStringLiteral("right")));
    MailClientConfig config = configFor(peer);
    config.smtpUser = QStringLiteral("office");
    config.smtpPassword = QStringLiteral("wrong");
    SmtpSender sender(config);
    try {
        sender.send(simpleMail(QStringLiteral("ann@client.example"), QStringLiteral("s"), QStringLiteral("x")));
        FAIL() << "refused login reported as sent";
    } catch (const LqError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("535"))) << qPrintable(e.description());
        EXPECT_FALSE(e.description().contains(QStringLiteral("wrong")));
    }
    EXPECT_TRUE(peer.received(0, 300).isEmpty());
}

TEST_F(MailSenderTest, HtmlAndAttachmentsNestAsMixedAroundAlternative)
{
    MailClientConfig config;
    config.fromAddress = QStringLiteral("office@lumen.example");
    const QString attachment = attachmentFile(QStringLiteral("price list.txt"));
    OutgoingMail mail;
    mail.to = QStringList{QStringLiteral("ann@client.example")};
    mail.subject = QStringLiteral("Prices");
    mail.textBody = QStringLiteral("See the list.\n");
    mail.htmlBody = QStringLiteral("<p>See the <b>list</b>.</p>");
    mail.attachments = QStringList{attachment};

    const QByteArray wire = composeMessage(mail, config);
    EXPECT_TRUE(headersOf(wire).value("content-type").startsWith("multipart/mixed"));
    const int alternative = wire.indexOf("Content-Type: multipart/alternative");
    const int plain = wire.indexOf("Content-Type: text/plain; charset=utf-8");
    const int html = wire.indexOf("Content-Type: text/html; charset=utf-8");
    const int attached = wire.indexOf("Content-Disposition: attachment; filename=\"price list.txt\"");
    EXPECT_GT(alternative, 0);
    EXPECT_GT(plain, alternative);
    EXPECT_GT(html, plain);
    EXPECT_GT(attached, html);
    EXPECT_TRUE(wire.contains(QByteArray("Widget 10.00\n").toBase64()));
    for (qsizetype i = wire.indexOf('\n'); i >= 0; i = wire.indexOf('\n', i + 1))
        ASSERT_TRUE(i > 0 && wire[i - 1] == '\r') << "bare LF on the wire at " << i;
    EXPECT_EQ(parseBack(wire).text, QStringLiteral("See the list.\n"));

    mail.attachments = QStringList{homeFile(QStringLiteral("missing.pdf"))};
    EXPECT_THROW(composeMessage(mail, config), LqError);
}

TEST_F(MailSenderTest, ReplyGoesToTheSenderAndReferencesTheMail)
{
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    MailItem original;
    original.senderAddress = QStringLiteral("ann@client.example");
    original.messageId = QStringLiteral("20231114091400.ann@client.example");
    OutgoingMail reply = replyTo(original);
    reply.subject = QStringLiteral("Re: Price request");
    MailClientConfig config;
    config.fromAddress = QStringLiteral("office@lumen.example");

    const auto headers = headersOf(composeMessage(reply, config));
    EXPECT_EQ(headers.value("to"), QByteArray("ann@client.example"));
    EXPECT_EQ(headers.value("from"), QByteArray("office@lumen.example"));
    EXPECT_EQ(headers.value("in-reply-to"), QByteArray("<20231114091400.ann@client.example>"));
    EXPECT_EQ(headers.value("references"), QByteArray("<20231114091400.ann@client.example>"));
    EXPECT_EQ(headers.value("subject"), QByteArray("Re: Price request"));
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(headers.value("date")), Qt::RFC2822Date);
    EXPECT_EQ(date, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));

    config.fromAddress = QStringLiteral("not configured");
    EXPECT_THROW(composeMessage(reply, config), LqError);
}

TEST_F(MailSenderTest, EncodedWordsInASubjectNeverReachTheReaderAsHeaderLines)
{
    MailClientConfig config;
    config.fromAddress = QStringLiteral("office@lumen.example");
    const struct {
        QString subject;
        QString seen; // as the recipient's mail program shows it
    } cases[] = {
        {QStringLiteral("=?utf-8?q?Ann=0D=0ABcc:_x@y?="), QStringLiteral("Ann  Bcc: x@y")},
        {QStringLiteral("Re: =?utf-8?b?QW5uDQpCY2M6IHhAeQ==?= order"), QStringLiteral("Re: Ann  Bcc: x@y order")},
        {QStringLiteral("Price =?x?= list"), QStringLiteral("Price =?x?= list")},
        {QStringLiteral("=?utf-8?q?=3D=3Fiso-8859-1=3Fq=3FA=0A=3F=3D?="), QStringLiteral("=?iso-8859-1?q?A ?=")},
        {QStringLiteral("Anfrage f\u00fcr M\u00fcller"), QStringLiteral("Anfrage f\u00fcr M\u00fcller")},
    };
    for (const auto &c : cases) {
        OutgoingMail mail;
        mail.to = QStringList{QStringLiteral("ann@client.example")};
        mail.subject = c.subject;
        mail.textBody = QStringLiteral("Thanks.\n");
        const QByteArray wire = composeMessage(mail, config);
        const auto headers = headersOf(wire);
        EXPECT_FALSE(headers.contains("bcc")) << wire.toStdString();
        EXPECT_EQ(parseBack(wire).subject, c.seen) << c.subject.toStdString();
    }
}

// What differs between two compositions of one mail: its Message-Id and its boundaries.
QByteArray withoutUniqueParts(QByteArray wire)
{
    static const QRegularExpression id(QStringLiteral("Message-Id: <[0-9A-Z]+\\.[0-9A-Z]+@lumen\\.example>"));
    static const QRegularExpression boundary(QStringLiteral("=-[A-Za-z0-9+/]{20}"));
    QString text = QString::fromUtf8(wire);
    text.replace(id, QStringLiteral("Message-Id: <id>"));
    text.replace(boundary, QStringLiteral("=-boundary"));
    return text.toUtf8();
}

// A composer keeps its message object from one mail to the next: each mail must still
// be exactly the mail composed on its own, whatever the mail before it held.
TEST_F(MailSenderTest, EveryMailOfAComposerIsTheMailComposedOnItsOwn)
{
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    MailClientConfig config;
    config.fromAddress = QStringLiteral("office@lumen.example");
    config.fromName = QStringLiteral("Lümen Office");
    const QString attachment = attachmentFile(QStringLiteral("list.txt"));

    // Every mix of the parts a mail may have, each twice in a row (the second follows a
    // mail of its own kind), the mixes in an order where each differs from the one
    // before in one part alone (a Gray code).
    enum Part { Cc = 1, NoTo = 2, Reply = 4, AutoReply = 8, Unsubscribe = 16, Html = 32, Attached = 64, All = 128 };
    QList<OutgoingMail> mails;
    for (int i = 0; i < 2 * All; ++i) {
        const int parts = (i / 2 % All) ^ (i / 2 % All >> 1);
        OutgoingMail m;
        m.to = QStringList{QStringLiteral("user%1@client.example").arg(i)};
        if (i % 3 == 0)
            m.to.append(QStringLiteral("Ann Lee <ann%1@client.example>").arg(i));
        if (parts & NoTo) {
            m.to.clear();
            m.bcc = QStringList{QStringLiteral("hidden@b.example")};
        }
        if (parts & Cc)
            m.cc = QStringList{QStringLiteral("\"Zo\u00eb, K\" <z%1@y.example>").arg(i)};
        m.subject = i % 3 == 0
                        ? QStringLiteral("Gr\u00fc\u00dfe %1 and a subject long enough to be folded over more than "
                                         "one line of the header")
                              .arg(i)
                    : i % 3 == 1 ? QStringLiteral("Offer %1").arg(i)
                                 : QString();
        m.textBody = i % 2 ? QString(300, QLatin1Char('x')) + QStringLiteral("\nline two \u00e9\n")
                           : QStringLiteral("Dear customer,\r\noffer %1.\r\n").arg(i);
        if (parts & Html)
            m.htmlBody = QStringLiteral("<p>Hello <b>Ann</b> %1</p>").arg(i);
        if (parts & Attached)
            m.attachments = QStringList{attachment};
        if (parts & Reply)
            m.inReplyTo = QStringLiteral("q%1@client.example").arg(i);
        m.autoReply = parts & AutoReply;
        if (parts & Unsubscribe)
            m.listUnsubscribe = QStringLiteral("<mailto:office@lumen.example?subject=stop%20%1>").arg(i);
        mails.append(m);
    }

    MessageComposer composer(config);
    for (int i = 0; i < mails.size(); ++i) {
        const PreparedMail prepared = composer.prepare(mails[i]);
        const QByteArray alone = composeMessage(mails[i], config);
        EXPECT_EQ(withoutUniqueParts(prepared.data), withoutUniqueParts(alone)) << "mail " << i;
        QList<QByteArray> envelope;
        for (const QStringList *list : {&mails[i].to, &mails[i].cc, &mails[i].bcc})
            for (const QString &r : *list)
                envelope.append('<' + resolveAddress(r).toUtf8() + '>');
        EXPECT_EQ(prepared.recipients, envelope) << "mail " << i;
    }
    // A mail that cannot be composed leaves the next one whole.
    OutgoingMail broken = mails[0];
    broken.to.append(QStringLiteral("not an address"));
    EXPECT_THROW(composer.prepare(broken), LqError);
    EXPECT_EQ(withoutUniqueParts(composer.prepare(mails[0]).data),
              withoutUniqueParts(composeMessage(mails[0], config)));
}

TEST_F(MailSenderTest, MessageIdsStayUniqueWithinAMailingAndBetweenMailings)
{
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    MailClientConfig config;
    config.fromAddress = QStringLiteral("News <office@lumen.example>");
    OutgoingMail mail;
    mail.to = QStringList{QStringLiteral("ann@client.example")};
    mail.textBody = QStringLiteral("x");
    static const QRegularExpression shape(QStringLiteral("^<[0-9A-Z]+\\.[0-9A-Z]{1,13}@lumen\\.example>$"));
    QSet<QByteArray> seen;
    // Two mailings begun in the same second, and single mails beside them.
    MessageComposer first(config);
    MessageComposer second(config);
    for (int i = 0; i < 10000; ++i) {
        for (const QByteArray &wire : {first.prepare(mail).data, second.prepare(mail).data}) {
            const QByteArray id = headersOf(wire).value("message-id");
            ASSERT_TRUE(shape.match(QString::fromLatin1(id)).hasMatch()) << id.toStdString();
            seen.insert(id);
        }
        if (i % 1000 == 0)
            seen.insert(headersOf(composeMessage(mail, config)).value("message-id"));
    }
    EXPECT_EQ(seen.size(), 20000 + 10);
}

// Date headers in the local zone, also when its offset changes while a mailing runs.
TEST_F(MailSenderTest, TheDateFollowsTheZoneThroughAChangeDuringAMailing)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    MailClientConfig config;
    config.fromAddress = QStringLiteral("office@lumen.example");
    OutgoingMail mail;
    mail.to = QStringList{QStringLiteral("ann@client.example")};
    mail.textBody = QStringLiteral("x");
    const struct {
        qint64 utc;
        QByteArray date;
    } moments[] = {
        {1711846799, "Sun, 31 Mar 2024 01:59:59 +0100"}, // the last second of winter time
        {1711846800, "Sun, 31 Mar 2024 03:00:00 +0200"}, {1711846830, "Sun, 31 Mar 2024 03:00:30 +0200"},
        {1729990799, "Sun, 27 Oct 2024 02:59:59 +0200"}, // the last second of summer time
        {1729990800, "Sun, 27 Oct 2024 02:00:00 +0100"}, {1729994400, "Sun, 27 Oct 2024 03:00:00 +0100"},
    };
    MessageComposer composer(config);
    for (const auto &m : moments) {
        Clock::setFixed(QDateTime::fromSecsSinceEpoch(m.utc));
        EXPECT_EQ(headersOf(composer.prepare(mail).data).value("date"), m.date);
        EXPECT_EQ(headersOf(composeMessage(mail, config)).value("date"), m.date);
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace
