/*
 * Tests FtpSession and the FTP options and profile helpers against local FtpPeer and ProxyPeer
 * servers run by the tests. Each test starts with a fresh TestHome, and the fixture collects every
 * status line the session reports. The tests cover how options and profiles are checked and
 * stored, logins and reconnects, transfers, time-outs, ending sessions against servers that stay
 * silent, work done off the screen thread, certificate trust and proxy tunnelling. Peer events
 * such as "CMD USER" or "LOGIN" are counted to show what reached the server.
 */
#include "core/aside.h"
#include "core/programend.h"
#include "core/settings.h"
#include "ftp/ftpoptions.h"
#include "ftp/ftpsession.h"
#include "ftp/profiles.h"
#include "platform/secrets.h"
#include "support/peers.h"
#include "support/testfiles.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using namespace ftp;

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// Threads of this process now.
int threadCount()
{
    // On Linux each thread of the process has one entry under /proc/self/task, so this count rises
    // while sessions own worker threads and falls again once those threads are joined.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class FtpLogicTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The callback records every line in order. It also flags any line delivered off the
        // application's main thread, and the aside test expects that flag to stay false.
        session.setStatusCallback([this](const QString &line) {
            lines << line;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                lineOffTheScreenThread = true;
        });
    }
    QString hostOf(const PeerProcess &peer) const { return QStringLiteral("127.0.0.1:%1").arg(peer.port()); }

    FtpSession session;
    QStringList lines;
    bool lineOffTheScreenThread = false;
};

} // namespace

TEST_F(FtpLogicTest, OptionsChecksAndStores)
{
    // Half values round to the even neighbour: "2.5" gives 2 and "3.5" gives 4. "300.4" rounds to
    // 300 and is kept, "300.6" rounds to 301 and is refused, and "0.4" rounds to 0 and is refused.
    struct Case {
        const char *timeout;
        const char *stored; // nullptr: refused
    } cases[] = {           // Numbers rounded to a whole one (a half to the even neighbour), from 1 to 300.
                 {"1", "1"},
                 {"300", "300"},
                 {" 1 ", "1"},
                 {"060", "60"},
                 {"45", "45"},
                 {"2.5", "2"},
                 {"3.5", "4"},
                 {"100.0", "100"},
                 {"+5", "5"},
                 {".9", "1"},
                 {"300.4", "300"},
                 // Anything else: out of range, or not a number as a user writes one.
                 {"", nullptr},
                 {"0", nullptr},
                 {"301", nullptr},
                 {"300.6", nullptr},
                 {"70000", nullptr},
                 {"99999999999", nullptr},
                 {"abc", nullptr},
                 {"1e2", nullptr},
                 {"1E2", nullptr},
                 {"0.4", nullptr},
                 {"1,5", nullptr},
                 {"-5", nullptr},
                 {"0x10", nullptr},
                 {"inf", nullptr},
                 {"nan", nullptr},
                 {"6 0", nullptr},
                 {"60s", nullptr},
                 {".", nullptr},
                 {"\u0663", nullptr}};
    for (const Case &c : cases) {
        // The setting is reset to 9 before each case, so a refused case can prove that it left the
        // stored value untouched.
        core::save_setting(QStringLiteral("timeout"), QStringLiteral("9"));
        FtpOptions o;
        o.timeout = QString::fromUtf8(c.timeout);
        o.startupDir = QStringLiteral("/tmp/x");
        // An empty message means the value was stored. Any refusal returns timeoutRangeText,
        // whatever the reason for it.
        const QString message = save_ftp_options(o);
        if (c.stored) {
            EXPECT_EQ(message, QString()) << c.timeout;
            EXPECT_EQ(core::setting(QStringLiteral("timeout")), QString::fromUtf8(c.stored)) << c.timeout;
        } else {
            EXPECT_EQ(message, timeoutRangeText) << c.timeout;
            EXPECT_EQ(core::setting(QStringLiteral("timeout")), QStringLiteral("9")) << c.timeout;
        }
    }
}

TEST_F(FtpLogicTest, ProxyOptions)
{
    FtpOptions o;
    o.timeout = QStringLiteral("30");
    o.useProxy = true;
    o.proxyName = QStringLiteral("proxy.lan");
    o.proxyPort = QStringLiteral("70000");
    // A port of 70000 is out of range. The whole save is refused, so even useproxy stays unset.
    EXPECT_EQ(save_ftp_options(o), proxyRangeText);
    EXPECT_EQ(core::setting(QStringLiteral("useproxy")), QString());
    o.proxyPort = QStringLiteral("10080");
    EXPECT_EQ(save_ftp_options(o), QString());
    // The name and port are stored joined as one "name:port" setting.
    EXPECT_EQ(core::setting(QStringLiteral("proxy")), QStringLiteral("proxy.lan:10080"));
    EXPECT_EQ(core::setting(QStringLiteral("useproxy")), QStringLiteral("true"));
    o.useProxy = false;
    EXPECT_EQ(save_ftp_options(o), QString());
    EXPECT_EQ(core::setting(QStringLiteral("useproxy")), QStringLiteral("false"));
    // Turning the proxy off stores only useproxy=false and keeps the proxy address for later.
    EXPECT_EQ(core::setting(QStringLiteral("proxy")), QStringLiteral("proxy.lan:10080"));
    EXPECT_FALSE(load_ftp_options().useProxy);

    // The stored flag is read without regard to case ("TRUE" loads as on). A proxy value without a
    // colon loads as an empty name and port.
    core::save_setting(QStringLiteral("useproxy"), QStringLiteral("TRUE"));
    core::save_setting(QStringLiteral("proxy"), QStringLiteral("nocolon"));
    const FtpOptions loaded = load_ftp_options();
    EXPECT_TRUE(loaded.useProxy);
    EXPECT_EQ(loaded.proxyName, QString());
    EXPECT_EQ(loaded.proxyPort, QString());
}

TEST_F(FtpLogicTest, ProfilesKeepThePasswordAsTypedAndProtected)
{
    // The name and host carry spaces that are trimmed on save. The password's spaces and quote
    // must survive as typed.
    save_profile({QStringLiteral(" Site "), QStringLiteral(" 127.0.0.1:21 "), QStringLiteral("user"),
                  QStringLiteral(" p'ss "), QStringLiteral("note")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from host_details")).toInt(), 1);
    const QString stored = scalar(QStringLiteral("select hostpassword from host_details")).toString();
    // The stored column must not hold the password in clear.
    EXPECT_FALSE(stored.contains(QLatin1String("p'ss")));
    EXPECT_EQ(scalar(QStringLiteral("select hostname from host_details")).toString(), QStringLiteral("Site"));
    // Lookups by name ignore case and surrounding space, and they return the name as stored.
    EXPECT_EQ(existing_profile_name(QStringLiteral(" site")), QStringLiteral("Site"));

    const std::optional<Profile> p = load_profile(QStringLiteral("SITE"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->password, QStringLiteral(" p'ss "));
    EXPECT_EQ(p->host, QStringLiteral("127.0.0.1:21"));

    // Saving "site" matches "Site" without regard to case, so the row is replaced (the count stays
    // 1) and takes the new spelling.
    save_profile({QStringLiteral("site"), QStringLiteral("h2"), QStringLiteral("u2"), QStringLiteral("pw"), {}});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from host_details")).toInt(), 1);
    EXPECT_EQ(profile_names(), QStringList{QStringLiteral("site")});

    // The row is written directly with a clear-text password, and it still loads as it stands.
    sql(QStringLiteral(
        "insert into host_details (hostname,hostip,hostusername,hostpassword) values ('Old','h','u','secret')"));
    EXPECT_EQ(load_profile(QStringLiteral("Old"))->password, QStringLiteral("secret"));

    // Protected with a key this user does not have.
    const QString foreign = platform::protectSecret(QStringLiteral("x"));
    // The secret is protected while the key exists, and then the key file is removed. The value
    // written next was therefore made with a key that is no longer there, and the load must flag
    // it rather than fail or return garbage.
    QFile::remove(platform::secretKeyPath());
    sql(QStringLiteral("update host_details set hostpassword=? where hostname='Old'"), {foreign});
    const std::optional<Profile> unreadable = load_profile(QStringLiteral("Old"));
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->passwordUnreadable);
    EXPECT_EQ(unreadable->password, QString());

    // Deletion matches names without regard to case, as the lookups do.
    delete_profile(QStringLiteral("SITE"));
    delete_profile(QStringLiteral("old"));
    EXPECT_TRUE(profile_names().isEmpty());
}

TEST_F(FtpLogicTest, PublishWithoutScreens)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start(QStringLiteral("user"), QStringLiteral(" p ss ")));
    save_profile({QStringLiteral("Site"), hostOf(peer), QStringLiteral("user"), QStringLiteral(" p ss "), {}});
    ASSERT_TRUE(session.useProfile(QStringLiteral("site")));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    EXPECT_EQ(session.currentDir(), QByteArray("/"));
    ASSERT_TRUE(session.goToFolder(QStringLiteral("site/img"))) << session.lastError().toStdString();
    EXPECT_EQ(session.currentDir(), QByteArray("/site/img"));
    // goToFolder makes each missing level of a relative path, one status line per folder made.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Making directory site"), QStringLiteral("Making directory img")}));

    QTemporaryDir local;
    QByteArray a;
    QByteArray b;
    // a runs through every byte value and b runs through them in reverse, so a binary transfer
    // that changed any byte would show in the compare.
    for (int i = 0; i < 5000; ++i) {
        a.append(char(i));
        b.append(char(255 - i % 256));
    }
    writeFile(QDir(local.path()).filePath(QStringLiteral("a.gif")), a);
    writeFile(QDir(local.path()).filePath(QStringLiteral("b.gif")), b);
    writeFile(QDir(local.path()).filePath(QStringLiteral("page.htm")), "<p>\r\nx\r\n");
    ASSERT_TRUE(session.put(QDir(local.path()).filePath(QStringLiteral("a.gif")), "a.gif", TransferType::Binary));
    ASSERT_TRUE(session.put(QDir(local.path()).filePath(QStringLiteral("b.gif")), "b.gif", TransferType::Binary));
    // The page is written with CRLF line ends and sent as Ascii; the server is expected to store
    // it with LF (checked below).
    ASSERT_TRUE(session.put(QDir(local.path()).filePath(QStringLiteral("page.htm")), "page.htm", TransferType::Ascii));
    const std::optional<platform::FtpListing> listing = session.list();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->entries.size(), 3);
    // An existing folder is entered, not made again.
    ASSERT_TRUE(session.goToFolder(QStringLiteral("/site")));
    EXPECT_EQ(session.currentDir(), QByteArray("/site"));
    session.disconnect();
    EXPECT_FALSE(session.ftp_connected());

    const QDir img(QDir(peer.root()).filePath(QStringLiteral("site/img")));
    EXPECT_EQ(readAll(img.filePath(QStringLiteral("a.gif"))), a);
    EXPECT_EQ(readAll(img.filePath(QStringLiteral("b.gif"))), b);
    EXPECT_EQ(readAll(img.filePath(QStringLiteral("page.htm"))), QByteArray("<p>\nx\n"));
    // One LOGIN up to QUIT shows that the folder changes, stores and listing all used a single
    // login.
    const QStringList events = peer.eventsEndingWith(QStringLiteral("CMD QUIT"));
    EXPECT_EQ(countEvents(events, QStringLiteral("LOGIN")), 1);
    EXPECT_TRUE(events.contains(QStringLiteral("STOR a.gif TYPE I")));
    EXPECT_TRUE(events.contains(QStringLiteral("STOR b.gif TYPE I")));
    EXPECT_TRUE(events.contains(QStringLiteral("STOR page.htm TYPE A")));
    EXPECT_EQ(events.last(), QStringLiteral("CMD QUIT"));
    // The password must never appear in any status line.
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1String("p ss")));
}

TEST_F(FtpLogicTest, ReconnectRuleTriesTwice)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    session.setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("bad"));
    // With a bad password the session tries the login twice, which the two USER commands show, and
    // reports the server's 530 reply as a Login failure.
    EXPECT_FALSE(session.ensure_ftp_connected());
    EXPECT_EQ(session.lastFailure(), platform::FtpFailure::Login);
    EXPECT_TRUE(session.lastError().startsWith(QLatin1String("530")));
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD USER")), 2);
    session.setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("secret"));
    EXPECT_TRUE(session.ensure_ftp_connected());
    // A second ensure call on a live connection reuses it, so only one LOGIN is seen in all.
    EXPECT_TRUE(session.ensure_ftp_connected());
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("LOGIN")), 1);
}

// Called from work off the screen thread, the session leaves the event loop running while
// the server thinks, and its status lines reach the screen thread in order, before the end
// of the work does.
TEST_F(FtpLogicTest, CalledAsideItLeavesTheEventLoopRunningAndItsLinesReachTheScreen)
{
    FtpPeerOptions o;
    // Each reply is delayed by 0.3 s, so the work off the screen thread spends a long time waiting
    // on the server.
    o.replyDelay = 0.3;
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    int ticks = 0;
    QTimer timer;
    // The timer ticks only while the main event loop runs, so the tick count shows whether the
    // loop kept going during the session's waits.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    session.setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("secret"));
    QObject window;
    bool went = false;
    bool back = false;
    // The work runs off the main thread. The last lambda runs once that work is back, in the
    // context of window, and sets back.
    core::run_aside(
        core::JobStage::Transfers,
        [&](std::stop_token) { went = session.ftp_connect() && session.goToFolder(QStringLiteral("site/img")); },
        &window, [&] { back = true; });
    const QDeadlineTimer deadline(20000);
    // qWait processes events while it waits; that is how both the timer ticks and the status lines
    // reach this thread.
    while (!back && !deadline.hasExpired())
        QTest::qWait(5);
    EXPECT_TRUE(went);
    EXPECT_GE(ticks, 10); // login, PWD and the folders take well over 0.6 s here
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Making directory site"), QStringLiteral("Making directory img")}));
    EXPECT_FALSE(lineOffTheScreenThread);
    session.disconnect();
}

TEST_F(FtpLogicTest, TimeoutSettingBoundsASilentServer)
{
    FtpPeerOptions o;
    // The greeting comes after 30 s, while the timeout setting is 1 s. ftp_connect must give up
    // with a Timeout failure well before the greeting.
    o.greetingDelay = 30;
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("1"));
    session.setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("secret"));
    EXPECT_FALSE(session.ftp_connect());
    EXPECT_EQ(session.lastFailure(), platform::FtpFailure::Timeout);
}

// A server that does not answer QUIT holds neither Disconnect nor the session's end
// (as at the program's exit) for its time-out: QUIT is said and waited for 2 s at most.
TEST_F(FtpLogicTest, AServerSilentAfterQuitHoldsTheDisconnectTwoSecondsAtMost)
{
    // With a 30 s timeout, a wait bounded only by the timeout would break the 5000 ms limit. Only
    // the short wait on QUIT keeps each case under it.
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("30"));
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<FtpSession> &)> end;
    } cases[] = {
        {"disconnect", [](std::unique_ptr<FtpSession> &s) { s->disconnect(); }},
        {"the session's end", [](std::unique_ptr<FtpSession> &s) { s.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions o;
        // The server takes 60 s to answer QUIT, far longer than the checked limit.
        o.stalls = {QStringLiteral("QUIT=60")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        auto s = std::make_unique<FtpSession>();
        s->setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("secret"));
        ASSERT_TRUE(s->ftp_connect());
        QElapsedTimer clock;
        clock.start();
        // One case calls disconnect, the other destroys the session through reset. Both must send
        // QUIT exactly once and return quickly.
        c.end(s);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(countEvents(peer.eventsEndingWith(QStringLiteral("CMD QUIT")), QStringLiteral("CMD QUIT")), 1);
    }
}

// The program's end stops the FTP sessions with every other job and joins their threads:
// one idle on a server that never answers QUIT is told QUIT and let go within its short
// wait, one in a command the server never answers is broken off. A session used after
// the end does not log in: what is started once the end is asked is stopped at once.
TEST_F(FtpLogicTest, TheProgramsEndStopsEverySessionAndJoinsItsThread)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("30"));
    FtpPeerOptions silentAtQuit;
    silentAtQuit.stalls = {QStringLiteral("QUIT=60")};
    FtpPeer idlePeer;
    ASSERT_TRUE(idlePeer.start(silentAtQuit));
    FtpPeerOptions silentAtCwd;
    // The busy peer stalls only "CWD sub", so login passes and that one command hangs. The folder
    // is made so the command would succeed if it were answered.
    silentAtCwd.stalls = {QStringLiteral("CWD sub=60")};
    FtpPeer busyPeer;
    ASSERT_TRUE(busyPeer.start(silentAtCwd));
    ASSERT_TRUE(QDir(busyPeer.root()).mkdir(QStringLiteral("sub")));

    // The baseline is taken before either session exists. The later ASSERT_GT proves that the
    // sessions run threads of their own, so the drop checked after the end means they were joined.
    const int threadsBefore = threadCount();
    auto idle = std::make_unique<FtpSession>();
    idle->setCredentials(hostOf(idlePeer), QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(idle->ftp_connect());
    auto busy = std::make_unique<FtpSession>();
    busy->setCredentials(hostOf(busyPeer), QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(busy->ftp_connect());
    ASSERT_GT(threadCount(), threadsBefore);

    bool ended = false;
    qint64 endTook = -1;
    int threadsAtEnd = -1;
    int quitsAtEnd = -1;
    QTimer watch;
    // The watch fires every 50 ms. It acts once the busy peer has logged CWD, that is, while the
    // busy session is blocked in the stalled command. The endTook guard makes end_jobs run only
    // once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (endTook >= 0 || countEvents(busyPeer.events(), QStringLiteral("CMD CWD")) == 0)
            return;
        QElapsedTimer clock;
        clock.start();
        ended = core::end_jobs();
        endTook = clock.elapsed();
        threadsAtEnd = threadCount();
        quitsAtEnd = countEvents(idlePeer.events(), QStringLiteral("CMD QUIT"));
    });
    watch.start(50);
    // As the window calls it: off the screen thread, the loop running meanwhile.
    std::atomic_bool back = false;
    bool changed = true;
    core::run_aside(core::JobStage::Transfers,
                    [&](std::stop_token) {
                        // changeDir stays blocked until end_jobs breaks it off; its false result
                        // and the Stopped failure are checked below.
                        changed = busy->changeDir("sub");
                        back = true;
                    },
                    nullptr, {});
    const QDeadlineTimer deadline(20000);
    while (!back && !deadline.hasExpired())
        QTest::qWait(5);
    watch.stop();
    EXPECT_FALSE(changed);
    EXPECT_EQ(busy->lastFailure(), platform::FtpFailure::Stopped);
    EXPECT_TRUE(ended);
    EXPECT_GE(endTook, 0);
    EXPECT_LT(endTook, 8000); // the servers' time-out is 30 s
    EXPECT_LE(threadsAtEnd, threadsBefore);
    // The idle session said QUIT once, and end_jobs still returned well within the time-out,
    // because the wait on QUIT is short.
    EXPECT_EQ(quitsAtEnd, 1);
    EXPECT_FALSE(busy->ftp_connected());

    // After the end, a reconnect must not log in; the LOGIN count stays at the single login from
    // before.
    EXPECT_FALSE(busy->ensure_ftp_connected());
    EXPECT_EQ(countEvents(busyPeer.events(), QStringLiteral("LOGIN")), 1);
}

TEST_F(FtpLogicTest, TrustOnFirstUsePerProfile)
{
    FtpPeerOptions o;
    o.tls = true;
    auto peer = std::make_unique<FtpPeer>();
    ASSERT_TRUE(peer->start(o));
    session.setCredentials(hostOf(*peer), QStringLiteral("user"), QStringLiteral("secret"), QStringLiteral("Site"));
    // The certificate is not yet trusted, so the connect stops before USER is sent and leaves a
    // question with the fingerprint and text.
    EXPECT_FALSE(session.ftp_connect());
    const std::optional<CertificateQuestion> asked = session.certificateQuestion();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->fingerprint, peer->fingerprint());
    EXPECT_EQ(asked->text, certificateQuestionText(QStringLiteral("127.0.0.1"), asked->reason, peer->fingerprint()));
    EXPECT_EQ(session.lastFailure(), platform::FtpFailure::Certificate);
    EXPECT_EQ(countEvents(peer->events(), QStringLiteral("CMD USER")), 0);
    // Not trusted: asked again.
    EXPECT_FALSE(session.ftp_connect());
    EXPECT_TRUE(session.certificateQuestion());

    // Trust is stored under the profile name given to setCredentials. Looking it up as "site"
    // shows that the name is matched without regard to case.
    session.trustCertificate(*session.certificateQuestion());
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    EXPECT_FALSE(session.certificateQuestion());
    EXPECT_EQ(FtpSession::trustedFingerprint(QStringLiteral("site")), peer->fingerprint());
    ASSERT_TRUE(session.list());
    session.disconnect();
    ASSERT_TRUE(session.ftp_connect());
    EXPECT_FALSE(session.certificateQuestion());
    session.disconnect();

    // A new certificate: asked again, naming the change.
    peer = std::make_unique<FtpPeer>();
    ASSERT_TRUE(peer->start(o));
    session.setCredentials(hostOf(*peer), QStringLiteral("user"), QStringLiteral("secret"), QStringLiteral("Site"));
    EXPECT_FALSE(session.ftp_connect());
    ASSERT_TRUE(session.certificateQuestion());
    EXPECT_TRUE(session.certificateQuestion()->reason.contains(QLatin1String("changed")));

    // A CA file naming the certificate: no question.
    core::save_setting(QStringLiteral("ftp_cafile"), peer->certificateFile());
    session.setCredentials(hostOf(*peer), QStringLiteral("user"), QStringLiteral("secret"), QStringLiteral("Other"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    EXPECT_FALSE(session.certificateQuestion());
    session.disconnect();
}

TEST_F(FtpLogicTest, ProxySettingTunnels)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    ProxyPeer proxy;
    ASSERT_TRUE(proxy.start());
    core::save_setting(QStringLiteral("proxy"), hostOf(proxy));
    // The proxy address is set but turned off, so no tunnel may appear.
    core::save_setting(QStringLiteral("useproxy"), QStringLiteral("false"));
    session.setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect());
    ASSERT_TRUE(session.list());
    session.disconnect();
    EXPECT_TRUE(proxy.tunnels().isEmpty());

    // The flag is read without regard to case. With it on, the session goes through the proxy, and
    // the proxy records a tunnel to the FTP peer's host.
    core::save_setting(QStringLiteral("useproxy"), QStringLiteral("TRUE"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    EXPECT_EQ(session.ftp_proxy(), hostOf(proxy));
    ASSERT_TRUE(session.list());
    session.disconnect();
    EXPECT_TRUE(proxy.tunnels().contains(hostOf(peer)));
}

// Two sessions (two copies of the program) upload a.bin at once: each has looked at the server
// before either stores. Each writes under a temporary name of its own and renames it into place:
// both arrive, and the site holds the one renamed last, whole, with no temporary file left.
TEST_F(FtpLogicTest, TwoUploadsOfOneFileAtOnceEachArriveWhole)
{
    // A 20 s timeout leaves room for the holds below without the sessions giving up.
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    FtpPeerOptions o;
    // The server holds every STOR until letGo, so both sessions have looked at the server and
    // chosen their names before either stores.
    o.holds = {QStringLiteral("STOR")};
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    writeFile(QDir(peer.root()).filePath(QStringLiteral("a.bin")), "old");
    QTemporaryDir local;
    FtpSession other;
    FtpSession *sessions[] = {&session, &other};
    QByteArray contents[2];
    QString paths[2];
    for (int i = 0; i < 2; ++i) {
        // Each session's file steps through the alphabet at a different rate, 3 for the first and
        // 4 for the second (n=1 gives 'd' and 'e'), so the two contents differ and each copy can
        // be told apart.
        for (int n = 0; n < 300000; ++n)
            contents[i].append(char('a' + (n * (i + 3)) % 26));
        paths[i] = QDir(local.path()).filePath(QStringLiteral("copy%1/a.bin").arg(i));
        QDir().mkpath(QFileInfo(paths[i]).path());
        writeFile(paths[i], contents[i]);
        sessions[i]->setCredentials(hostOf(peer), QStringLiteral("user"), QStringLiteral("secret"));
        ASSERT_TRUE(sessions[i]->ftp_connect()) << sessions[i]->lastError().toStdString();
    }
    bool arrived[2] = {false, false};
    int back = 0;
    QObject window;
    for (int i = 0; i < 2; ++i) {
        core::run_aside(
            core::JobStage::Transfers,
            [&, i](std::stop_token) {
                arrived[i] = sessions[i]->upload(paths[i], "a.bin", TransferType::Binary, {}, true);
            },
            &window, [&back] { ++back; });
    }
    // Both have chosen where to write, and neither has stored.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return countEvents(peer.events(), QStringLiteral("HOLDING STOR")) == 2; }, 30000));
    ASSERT_TRUE(peer.letGo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return back == 2; }, 60000));
    EXPECT_TRUE(arrived[0]) << session.lastError().toStdString();
    EXPECT_TRUE(arrived[1]) << other.lastError().toStdString();
    QStringList stored;
    // The second word of each STOR event is the name stored under; the two must differ, one
    // temporary name for each session.
    for (const QString &e : peer.events()) {
        if (e.startsWith(QStringLiteral("STOR ")))
            stored << e.section(QLatin1Char(' '), 1, 1);
    }
    ASSERT_EQ(stored.size(), 2);
    EXPECT_NE(stored.at(0), stored.at(1));
    // Hidden files are listed too, so a leftover temporary name would show here beside a.bin.
    const QStringList onServer = QDir(peer.root()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(onServer, QStringList{QStringLiteral("a.bin")});
    const QByteArray site = readAll(QDir(peer.root()).filePath(QStringLiteral("a.bin")));
    // The file must match one upload exactly, never a mix of the two.
    EXPECT_TRUE(site == contents[0] || site == contents[1]) << site.left(40).toStdString();
    session.disconnect();
    other.disconnect();
}
