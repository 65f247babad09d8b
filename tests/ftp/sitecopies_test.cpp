// What uploads leave on real servers (pyftpdlib; vsftpd as Debian runs it, with TLS and small
// disks), also when the program is killed during one.
#include "core/aside.h"
#include "core/settings.h"
#include "ftp/ftpsession.h"
#include "ftp/uploadrecord.h"
#include "proftpdpeer.h"
#include "support/badsectormount.h"
#include "support/peers.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "vsftpdpeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ftp;

namespace {

using testfiles::readAll;
using testfiles::writeFile;

class SiteCopiesTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        session.setStatusCallback([this](const QString &line) { lines << line; });
    }
    void TearDown() override
    {
        session.disconnect();
        TestHome::TearDown();
    }

    // Logs in to vsftpd's /up, the certificate trusted through the CA file setting; through the
    // host given, else straight to vsftpd.
    ::testing::AssertionResult connectTo(const VsftpdPeer &peer, const QString &through = {})
    {
        if (!peer.certificateFile().isEmpty() && QFile::exists(peer.certificateFile()))
            core::save_setting(QStringLiteral("ftp_cafile"), peer.certificateFile());
        session.setCredentials(through.isEmpty() ? peer.host() : through, QStringLiteral("anonymous"),
                               QStringLiteral("lq@localhost"));
        if (!session.ftp_connect())
            return ::testing::AssertionFailure() << "login: " << session.lastError().toStdString();
        if (!session.changeDir("/up"))
            return ::testing::AssertionFailure() << "/up: " << session.lastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    FtpSession session;
    QStringList lines;
    QTemporaryDir local;
};

// The files of a server folder whose names begin with ".lqpart-".
QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".lqpart-*")}, QDir::Files | QDir::Hidden);
}

// Lets the main loop run until the work off the screen thread has all come back and what it
// handed to the screen has run.
void settle()
{
    const QDeadlineTimer deadline(60000);
    while (core::aside_underway() > 0 && !deadline.hasExpired())
        QTest::qWait(5);
    QTest::qWait(1);
}

QByteArray bytes(int size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed * 13) & 0xff);
    return out;
}

} // namespace

// Debian's vsftpd with TLS wants each data connection to take up the control connection's TLS
// session (require_ssl_reuse): every file of a batch arrives, also over TLS 1.3.
TEST_F(SiteCopiesTest, FiveFilesReachVsftpdThatWantsTheTlsSessionTakenUp)
{
    VsftpdPeer peer;
    if (!peer.start({.tls = true}))
        GTEST_SKIP() << peer.why().toStdString();
    ASSERT_TRUE(connectTo(peer));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            const QByteArray data = bytes(40000 + i * 1000, i + round);
            writeFile(local.filePath(name), data);
            ASSERT_TRUE(session.upload(local.filePath(name), name.toUtf8(), TransferType::Binary, {}, round > 0))
                << "round " << round << ", " << name.toStdString() << ": " << session.lastError().toStdString();
            EXPECT_EQ(readAll(QDir(peer.folder()).filePath(name)), data) << name.toStdString();
        }
        // A listing takes a data connection too.
        ASSERT_TRUE(session.list()) << session.lastError().toStdString();
    }
    EXPECT_EQ(QDir(peer.folder()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

// vsftpd ends a login whose data connection did not take up its TLS session (522, then it
// exits); on a network its close may reach the program after the next command went out (the
// relay holds it so). The upload is made again over a login of its own: a command sent to the
// ended one would fail it.
TEST_F(SiteCopiesTest, UploadsGoOnAfterVsftpdEndsTheLoginThatRefusedADataConnection)
{
    VsftpdPeer peer;
    if (!peer.start({.tls = true, .protocolLog = true}))
        GTEST_SKIP() << peer.why().toStdString();
    LateCloseRelay relay;
    ASSERT_TRUE(relay.start(peer.port()));
    const auto refusals = [&] { return peer.protocolLog().count("522 SSL connection failed"); };
    // Most logins of five uploads meet the refusal once (a data connection that ends before its
    // TLS ticket arrives); a few logins make it sure.
    for (int login = 0; login < 10 && refusals() < 2; ++login) {
        SCOPED_TRACE(login);
        ASSERT_TRUE(connectTo(peer, relay.host()));
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i);
            const QByteArray data = bytes(40000 + i * 1000, i + login);
            writeFile(local.filePath(name), data);
            ASSERT_TRUE(session.upload(local.filePath(name), name.toUtf8(), TransferType::Binary, {}, true))
                << name.toStdString() << ": " << session.lastError().toStdString();
            EXPECT_EQ(readAll(QDir(peer.folder()).filePath(name)), data) << name.toStdString();
        }
        session.disconnect();
    }
    ASSERT_GE(refusals(), 1) << "vsftpd never refused a data connection's TLS session";
    EXPECT_EQ(QDir(peer.folder()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

// The program of SiteCopiesTest.UploadsKilledAtTheRename..., killed while the server holds the
// rename of its upload of a.bin into /site.
TEST(SiteCopiesChild, UploadsUntilKilledAtTheRename)
{
    if (qEnvironmentVariableIsEmpty("LQ_SITE_CHILD"))
        GTEST_SKIP() << "run by SiteCopiesTest in a process of its own";
    FtpSession session;
    session.setCredentials(qEnvironmentVariable("LQ_SITE_CHILD"), QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    ASSERT_TRUE(session.changeDir("/site")) << session.lastError().toStdString();
    session.upload(qEnvironmentVariable("LQ_SITE_FILE"), "a.bin", TransferType::Binary, {}, true);
    ADD_FAILURE() << "the upload was to be killed at its rename";
}

// Starts SiteCopiesChild.UploadsUntilKilledAtTheRename on the server at port, with this test's
// program folder (whose record it writes), and kills it (SIGKILL) once the server has logged
// the event of its upload held; false when that did not come.
::testing::AssertionResult killAtHold(const FtpPeer &peer, const QString &file, const QString &held, int times)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LQ_SITE_CHILD"), QStringLiteral("127.0.0.1:%1").arg(peer.port()));
    env.insert(QStringLiteral("LQ_SITE_FILE"), file);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SiteCopiesChild.UploadsUntilKilledAtTheRename")});
    if (!child.waitForStarted())
        return ::testing::AssertionFailure() << "the program did not start";
    const bool reached = QTest::qWaitFor([&] { return countEvents(peer.events(), held) == times; }, 60000);
    child.kill();
    child.waitForFinished(30000);
    if (!reached)
        return ::testing::AssertionFailure() << "no " << held.toStdString();
    if (child.exitStatus() != QProcess::CrashExit)
        return ::testing::AssertionFailure() << "the program ended before its kill";
    return ::testing::AssertionSuccess();
}

// Three programs killed (SIGKILL) while the server held the rename of their upload each left a
// temporary file on the server. The next connection to the site deletes them, as the program
// recorded them as its own; what the server will not delete is named with its full path.
TEST_F(SiteCopiesTest, UploadsKilledAtTheRenameLeaveNoTemporaryFileUnnamed)
{
    struct Case {
        const char *what;
        bool deletionRefused;
    } cases[] = {{"deleted", false}, {"named", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FtpPeerOptions o;
        o.holds = {QStringLiteral("RNFR")};
        if (c.deletionRefused)
            o.refuse = {QStringLiteral("DELE .lqpart-")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        const QString site = QDir(peer.root()).filePath(QStringLiteral("site"));
        ASSERT_TRUE(QDir().mkpath(site));
        writeFile(QDir(site).filePath(QStringLiteral("a.bin")), "the old a.bin");
        writeFile(local.filePath(QStringLiteral("a.bin")), bytes(300000, 1));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(
                killAtHold(peer, local.filePath(QStringLiteral("a.bin")), QStringLiteral("HOLDING RNFR"), i + 1));
        // Each program's login cleared what the one before it left, where the server let it.
        const QStringList killed = temporaryFiles(site);
        EXPECT_EQ(killed.size(), c.deletionRefused ? 3 : 1);

        lines.clear();
        session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                               QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        settle();
        EXPECT_EQ(readAll(QDir(site).filePath(QStringLiteral("a.bin"))), "the old a.bin");
        const QStringList left = temporaryFiles(site);
        if (!c.deletionRefused) {
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(left, killed);
        }
        // Whatever is left is named by its full path on the server.
        for (const QString &name : left) {
            EXPECT_EQ(lines.filter(QStringLiteral("/site/") + name + QStringLiteral(" is left on the server")).size(),
                      1)
                << name.toStdString() << "\n"
                << lines.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(lines.size(), left.size()) << lines.join(QLatin1Char('\n')).toStdString();
        // The same login again: the record kept only what is still there to clear.
        session.disconnect();
        lines.clear();
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        settle();
        EXPECT_EQ(lines.size(), left.size()) << lines.join(QLatin1Char('\n')).toStdString();
        session.disconnect();
    }
}

// The server has made the upload's temporary file when Disconnect comes, before its answer to the
// store (150) has: the file is deleted all the same, over a connection of its own.
TEST_F(SiteCopiesTest, ADisconnectBeforeTheStoreIsAnsweredLeavesNoEmptyTemporaryFile)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    FtpPeerOptions o;
    o.makeAndHold = {QStringLiteral("STOR .lqpart-")};
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(200000, 2));
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                           QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    bool arrived = true;
    bool back = false;
    QObject window;
    {
        FtpSession::UploadRound round(session);
        core::run_aside(
            core::JobStage::Transfers,
            [&](std::stop_token) {
                arrived =
                    session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, false);
            },
            &window, [&back] { back = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return countEvents(peer.events(), QStringLiteral("MADE")) == 1; }, 30000));
        EXPECT_EQ(temporaryFiles(peer.root()).size(), 1);
        session.stopTransfer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return back; }, 30000));
    }
    settle();
    EXPECT_FALSE(arrived);
    EXPECT_EQ(temporaryFiles(peer.root()), QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD DELE /.lqpart-")), 1);
    EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
    // The server never answered the store, so it may still carry it out: the name stays noted
    // until a later login finds nothing of it there.
    const QString site = uploadrecord::siteKey(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"));
    EXPECT_EQ(uploadrecord::of(site).size(), 1);
    session.disconnect();
    session.clearStop();
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    settle();
    EXPECT_TRUE(uploadrecord::of(site).isEmpty());
    EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
}

// Names up to the longest a server's file system takes (255 bytes) upload: the temporary name
// keeps within it too.
TEST_F(SiteCopiesTest, ANameOfUpTo255BytesUploads)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                           QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    // Plain letters, and a name of two-byte letters whose cut would fall inside one.
    const QByteArray names[] = {
        QByteArray(227, 'n') + ".htm",
        QByteArray(251, 'n') + ".htm",
        "x" + QString(125, QChar(0x00e9)).toUtf8() + ".htm",
    };
    int seed = 0;
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255);
        const QString path = local.filePath(QStringLiteral("f%1").arg(seed));
        const QByteArray data = bytes(5000, ++seed);
        writeFile(path, data);
        ASSERT_TRUE(session.upload(path, name, TransferType::Binary, {}, false)) << session.lastError().toStdString();
        EXPECT_EQ(readAll(QDir(peer.root()).filePath(QString::fromUtf8(name))), data);
    }
    for (const QString &e : peer.events()) {
        if (e.startsWith(QStringLiteral("STOR "))) {
            EXPECT_LE(e.section(QLatin1Char(' '), 1, 1).toUtf8().size(), 255) << e.toStdString();
        }
    }
    EXPECT_EQ(temporaryFiles(peer.root()), QStringList());
}

// A full disk on the server reads as such, in the program's words, and leaves no temporary file.
TEST_F(SiteCopiesTest, AFullDiskOnTheServerIsToldInPlainWords)
{
    VsftpdPeer peer;
    if (!peer.start({.diskBytes = 1024 * 1024}))
        GTEST_SKIP() << peer.why().toStdString();
    ASSERT_TRUE(connectTo(peer));
    // The site nearly full already, as copies left behind fill it.
    writeFile(QDir(peer.folder()).filePath(QStringLiteral("filler.bin")), bytes(1024 * 1024 - 32 * 1024, 4));
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(64 * 1024, 3));
    EXPECT_FALSE(session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, false));
    EXPECT_TRUE(session.lastError().startsWith(QStringLiteral("The server has no room for the file")))
        << session.lastError().toStdString();
    EXPECT_FALSE(session.lastError().contains(QStringLiteral("did not report OK")))
        << session.lastError().toStdString();
    EXPECT_EQ(QDir(peer.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler.bin")});
}

// An earlier release deleted the old a.bin for its new copy on a server that renames onto no file,
// and was killed before the rename: its record notes the copy as the only one of a.bin there may
// be. The next connection leaves it and names it.
TEST_F(SiteCopiesTest, ACopyAnEarlierUploadKeptForADeletedFileIsNamedNeverDeleted)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    const QString site = QDir(peer.root()).filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(site));
    const QByteArray data = bytes(300000, 5);
    const QByteArray temp = ".lqpart-00000000000000ab-a.bin";
    writeFile(QDir(site).filePath(QString::fromLatin1(temp)), data);
    // As that release wrote it: one line, "kept".
    QDir().mkpath(QFileInfo(uploadrecord::fileName()).path());
    writeFile(uploadrecord::fileName(), uploadrecord::siteKey(host, QStringLiteral("user")).toUtf8().toHex() + ' ' +
                                            QByteArray("/site").toHex() + ' ' + temp.toHex() + " kept\n");

    session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    settle();
    EXPECT_EQ(readAll(QDir(site).filePath(QString::fromLatin1(temp))), data);
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD DELE")), 0);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("/site/") + QString::fromLatin1(temp) +
                                       QStringLiteral(" may hold a new file")))
        << lines.at(0).toStdString();
}

// The program cannot note the temporary name in its folder (the record's place is taken by a
// folder): the upload sends nothing, saying why, and the server holds nothing of it.
TEST_F(SiteCopiesTest, AnUploadWhoseTemporaryNameCannotBeNotedSendsNothing)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(QDir().mkpath(uploadrecord::fileName() + QStringLiteral("/taken")));
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(5000, 6));
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                           QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    EXPECT_FALSE(session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, false));
    EXPECT_TRUE(session.lastError().startsWith(
        QStringLiteral("The upload's temporary name could not be noted in the program folder")))
        << session.lastError().toStdString();
    EXPECT_EQ(session.lastFailure(), platform::FtpFailure::Local);
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD STOR")), 0);
    EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Nothing of the record's own writing is left beside it.
    EXPECT_EQ(QDir(QFileInfo(uploadrecord::fileName()).path())
                  .entryList({QFileInfo(uploadrecord::fileName()).fileName() + QStringLiteral(".new-*")},
                             QDir::Files | QDir::Hidden),
              QStringList());
}

// A store the server refuses outright made no file: nothing is deleted or looked for, and the
// refusal is what the upload says.
TEST_F(SiteCopiesTest, AStoreRefusedOutrightIsNotLookedFor)
{
    FtpPeerOptions o;
    o.refuse = {QStringLiteral("STOR lqpart-")}; // with or without the leading dot
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(5000, 7));
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                           QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    EXPECT_FALSE(session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, false));
    EXPECT_TRUE(session.lastError().startsWith(QStringLiteral("550"))) << session.lastError().toStdString();
    const QStringList events = peer.events();
    EXPECT_EQ(countEvents(events, QStringLiteral("CMD DELE")), 0) << events.join('\n').toStdString();
    EXPECT_EQ(countEvents(events, QStringLiteral("CMD SIZE")), 0) << events.join('\n').toStdString();
    // Once more under a name without the leading dot, which some servers refuse.
    EXPECT_EQ(countEvents(events, QStringLiteral("CMD STOR /lqpart-")), 1) << events.join('\n').toStdString();
    EXPECT_TRUE(
        uploadrecord::of(uploadrecord::siteKey(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user")))
            .isEmpty());
}

// A server that refuses every rename answers the rename onto the live page as one that will not
// rename onto a file does (RNFR 350, RNTO 550): vsftpd with RNTO among its denied commands,
// pyftpdlib refusing RNTO. The live page stays as it was, the user is told the server refuses
// renames, and the copy is cleared. A server that renames onto no file still has its page
// replaced, never deleted.
TEST_F(SiteCopiesTest, AServerRefusingEveryRenameKeepsTheLivePage)
{
    struct Case {
        const char *name;
        bool vsftpd;
        FtpPeerOptions options;
        bool replaced;
    };
    FtpPeerOptions noRenames;
    noRenames.refuse = {QStringLiteral("RNTO")};
    FtpPeerOptions noRenameOver;
    noRenameOver.noRenameOver = true;
    const QList<Case> cases{
        {"vsftpd denying RNTO", true, {}, false},
        {"pyftpdlib refusing RNTO", false, noRenames, false},
        {"pyftpdlib renaming onto no file", false, noRenameOver, true},
    };
    const QByteArray live = "<p>live</p>";
    const QByteArray fresh = bytes(20000, 8);
    writeFile(local.filePath(QStringLiteral("index.htm")), fresh);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        VsftpdPeer vsftpd;
        FtpPeer pyftpd;
        QString folder;
        QString site;
        if (c.vsftpd) {
            if (!vsftpd.start({.config = QStringLiteral("cmds_denied=RNTO\n")})) {
                std::cout << "skipped: " << vsftpd.why().toStdString() << "\n";
                continue;
            }
            folder = vsftpd.folder();
            ASSERT_TRUE(connectTo(vsftpd));
            site = uploadrecord::siteKey(vsftpd.host(), QStringLiteral("anonymous"));
        } else {
            ASSERT_TRUE(pyftpd.start(c.options));
            folder = pyftpd.root();
            session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(pyftpd.port()), QStringLiteral("user"),
                                   QStringLiteral("secret"));
            ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
            site = uploadrecord::siteKey(QStringLiteral("127.0.0.1:%1").arg(pyftpd.port()), QStringLiteral("user"));
        }
        writeFile(QDir(folder).filePath(QStringLiteral("index.htm")), live);
        {
            FtpSession::UploadRound round(session);
            const bool arrived = session.upload(local.filePath(QStringLiteral("index.htm")), "index.htm",
                                                TransferType::Binary, {}, true);
            EXPECT_EQ(arrived, c.replaced) << session.lastError().toStdString();
            if (!c.replaced) {
                EXPECT_TRUE(session.lastError().startsWith(QStringLiteral("The server refuses renames (550 ")))
                    << session.lastError().toStdString();
                EXPECT_TRUE(session.lastError().endsWith(
                    QStringLiteral("): index.htm on the server was not replaced and stays as it was")))
                    << session.lastError().toStdString();
                EXPECT_FALSE(session.uploadMovedReplaced());
            }
        }
        settle();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("index.htm")});
        EXPECT_EQ(readAll(QDir(folder).filePath(QStringLiteral("index.htm"))), c.replaced ? fresh : live);
        EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(uploadrecord::of(site).isEmpty());
        if (!c.vsftpd) {
            // Replaced, the old page moved aside first, and went only once the new one had its name.
            EXPECT_EQ(countEvents(pyftpd.events(), QStringLiteral("CMD DELE /index.htm")), 0);
        }
        session.disconnect();
    }
}

// Lines of the record that the program did not write as they stand (edited by hand, or copied
// from elsewhere) name files that are not its own: the next login deletes none of them, nor
// names them. A line of its own shape in the folder it noted is still cleared.
TEST_F(SiteCopiesTest, AnEditedRecordDeletesNothingOfTheSite)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    const QString site = uploadrecord::siteKey(host, QStringLiteral("user"));
    const QDir root(peer.root());
    ASSERT_TRUE(root.mkpath(QStringLiteral("up/sub")));
    const QByteArray own = ".lqpart-0123456789abcdef-a.bin";
    struct Case {
        const char *name;
        QByteArray folder;
        QByteArray temp;
        QString onServer; // the file the line would reach
        bool deleted;
    };
    const QList<Case> cases{
        {"the live page itself", "/up", "index.htm", QStringLiteral("up/index.htm"), false},
        {"an earlier release's copy", "/up", ".lqpart-index.htm", QStringLiteral("up/.lqpart-index.htm"), false},
        {"a folder through ..", "/up/sub/..", ".lqpart-fedcba9876543210-index.htm",
         QStringLiteral("up/.lqpart-fedcba9876543210-index.htm"), false},
        {"a folder not from the server", "up", ".lqpart-00000000000000aa-index.htm",
         QStringLiteral("up/.lqpart-00000000000000aa-index.htm"), false},
        {"capital digits", "/up", ".lqpart-0123456789ABCDEF-index.htm",
         QStringLiteral("up/.lqpart-0123456789ABCDEF-index.htm"), false},
        {"the program's own", "/up", own, QStringLiteral("up/") + QString::fromLatin1(own), true},
    };
    QString why;
    for (const Case &c : cases) {
        writeFile(root.filePath(c.onServer), QByteArray("kept: ") + c.name);
        ASSERT_TRUE(uploadrecord::add({site, c.folder, c.temp}, &why)) << why.toStdString();
        uploadrecord::release({site, c.folder, c.temp});
    }
    session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    settle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(root.filePath(c.onServer)), !c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(readAll(root.filePath(c.onServer)), QByteArray("kept: ") + c.name);
        }
    }
    const QStringList deletions = peer.events().filter(QStringLiteral("CMD DELE"));
    EXPECT_EQ(deletions, QStringList{QStringLiteral("CMD DELE /up/") + QString::fromLatin1(own)});
    EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(uploadrecord::of(site).isEmpty());
}

// The server makes the temporary file and then refuses the store (vsftpd's 425 to a data
// connection from another address than the login's), or carries out a store it never answered
// once the upload has ended (a time-out, or Disconnect), after the upload's clean-up looked: no
// temporary file stays unnamed. The refused one is deleted at once; the late one is still noted,
// and the next login deletes it.
TEST_F(SiteCopiesTest, AStoreRefusedOrCarriedOutLateLeavesNoTemporaryFileUnnamed)
{
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(30000, 9));
    {
        SCOPED_TRACE("425 once the file is made");
        FtpPeerOptions o;
        o.madeRefused = {QStringLiteral("STOR .lqpart-")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                               QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        for (int attempt = 0; attempt < 2; ++attempt) {
            FtpSession::UploadRound round(session);
            EXPECT_FALSE(
                session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, false));
            EXPECT_TRUE(session.lastError().startsWith(QStringLiteral("425 "))) << session.lastError().toStdString();
        }
        settle();
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("MADE")), 2);
        EXPECT_EQ(temporaryFiles(peer.root()), QStringList());
        EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(uploadrecord::of(
                        uploadrecord::siteKey(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user")))
                        .isEmpty());
        session.disconnect();
    }
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "a store carried out after Disconnect" : "a store carried out after the time-out");
        core::save_setting(QStringLiteral("timeout"), stop ? QStringLiteral("20") : QStringLiteral("1"));
        FtpPeerOptions o;
        o.holds = {QStringLiteral("STOR .lqpart-")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        const QString site = uploadrecord::siteKey(host, QStringLiteral("user"));
        session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        lines.clear();
        bool arrived = true;
        bool back = false;
        QObject window;
        {
            FtpSession::UploadRound round(session);
            core::run_aside(
                core::JobStage::Transfers,
                [&](std::stop_token) {
                    arrived = session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {},
                                             false);
                },
                &window, [&back] { back = true; });
            if (stop) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return countEvents(peer.events(), QStringLiteral("HOLDING STOR")) == 1; }, 30000));
                session.stopTransfer();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return back; }, 60000));
        }
        settle();
        session.clearStop();
        EXPECT_FALSE(arrived);
        // The server carries the store out only now, once the upload's clean-up is over.
        ASSERT_TRUE(peer.letGo());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return countEvents(peer.events(), QStringLiteral("CARRIED OUT STOR")) == 1; }, 30000))
            << peer.events().join('\n').toStdString();
        const QStringList made = temporaryFiles(peer.root());
        ASSERT_EQ(made.size(), 1);
        const QList<RecordedCopy> noted = uploadrecord::of(site);
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.first().temp, made.first().toUtf8());
        EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();

        session.disconnect();
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        settle();
        EXPECT_EQ(temporaryFiles(peer.root()), QStringList());
        EXPECT_TRUE(uploadrecord::of(site).isEmpty());
        EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
        session.disconnect();
    }
}

// On a server that renames onto no file, the move of the old file aside (after the copy was tried
// onto an empty file of the upload's own) is carried out but never answered: once the time-out has
// ended the wait, the old file is put back under its name and the copy is cleared.
TEST_F(SiteCopiesTest, AMoveAsideLeftUnansweredPutsTheOldFileBackAndClearsTheCopy)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("2"));
    FtpPeerOptions o;
    o.noRenameOver = true;
    o.noFinalReply = {QStringLiteral("RNTO /.lqpart-")};
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    writeFile(QDir(peer.root()).filePath(QStringLiteral("a.bin")), "old");
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(30000, 10));
    session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    {
        FtpSession::UploadRound round(session);
        EXPECT_FALSE(session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, true));
        EXPECT_EQ(session.lastFailure(), platform::FtpFailure::Timeout) << session.lastError().toStdString();
    }
    settle();
    const QStringList events = peer.events();
    EXPECT_EQ(countEvents(events, QStringLiteral("CMD RNTO /.lqpart-")), 2) << events.join('\n').toStdString();
    EXPECT_EQ(countEvents(events, QStringLiteral("CMD RNFR /.lqpart-")), 3) << events.join('\n').toStdString();
    EXPECT_EQ(countEvents(events, QStringLiteral("CMD DELE /a.bin")), 0) << events.join('\n').toStdString();
    EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.bin")});
    EXPECT_EQ(readAll(QDir(peer.root()).filePath(QStringLiteral("a.bin"))), "old");
    EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(uploadrecord::of(uploadrecord::siteKey(host, QStringLiteral("user"))).isEmpty());
}

// proftpd refusing the store and the rename onto index.htm (a <Limit STOR APPE RNTO> on its name,
// deletion allowed): the server renames onto files, so the refusal is the name's own. The live
// page stays as it was, the user is told, and nothing of the upload is left; once the rule is
// lifted, the next upload replaces the page.
TEST_F(SiteCopiesTest, AServerRefusingRenamesOntoThePagesNameKeepsThePage)
{
    ProftpdPeer peer;
    const QString rule = QStringLiteral("  <Directory %UP%/index.htm>\n    <Limit STOR APPE RNTO>\n      DenyAll\n"
                                        "    </Limit>\n  </Directory>\n");
    if (!peer.start({.rules = rule}))
        GTEST_SKIP() << peer.why().toStdString();
    const QByteArray live = "<p>live</p>";
    const QByteArray fresh = bytes(20000, 11);
    writeFile(QDir(peer.folder()).filePath(QStringLiteral("index.htm")), live);
    writeFile(local.filePath(QStringLiteral("index.htm")), fresh);
    const QString site = uploadrecord::siteKey(peer.host(), QStringLiteral("anonymous"));
    const auto login = [&] {
        session.setCredentials(peer.host(), QStringLiteral("anonymous"), QStringLiteral("lq@localhost"));
        return session.ftp_connect() && session.changeDir("/up");
    };
    ASSERT_TRUE(login()) << session.lastError().toStdString();
    {
        FtpSession::UploadRound round(session);
        EXPECT_FALSE(
            session.upload(local.filePath(QStringLiteral("index.htm")), "index.htm", TransferType::Binary, {}, true));
        EXPECT_EQ(session.lastError().toStdString(), "The server refuses the rename onto index.htm (550 /up/index.htm: "
                                                     "Operation not permitted): index.htm on the server was not "
                                                     "replaced and stays as it was");
    }
    settle();
    EXPECT_EQ(QDir(peer.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("index.htm")});
    EXPECT_EQ(readAll(QDir(peer.folder()).filePath(QStringLiteral("index.htm"))), live);
    EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(uploadrecord::of(site).isEmpty());
    session.disconnect();

    ASSERT_TRUE(peer.start({}));
    ASSERT_TRUE(login()) << session.lastError().toStdString();
    {
        FtpSession::UploadRound round(session);
        EXPECT_TRUE(
            session.upload(local.filePath(QStringLiteral("index.htm")), "index.htm", TransferType::Binary, {}, true))
            << session.lastError().toStdString();
    }
    settle();
    EXPECT_EQ(QDir(peer.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("index.htm")});
    EXPECT_EQ(readAll(QDir(peer.folder()).filePath(QStringLiteral("index.htm"))), fresh);
    EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
}

// A record that cannot be read (the disk fails it) is never written anew: the login says so, an
// upload sends nothing and says why, and once the disk reads it again every line is there.
TEST_F(SiteCopiesTest, AnUnreadableRecordIsNotWrittenOverAndTheUserIsTold)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    const QString site = uploadrecord::siteKey(host, QStringLiteral("user"));
    QString why;
    const RecordedCopy kept{QStringLiteral("elsewhere.example:21\nuser"), "/www", ".lqpart-0123456789abcdef-index.htm",
                            true};
    const RecordedCopy left{site, "/", ".lqpart-fedcba9876543210-a.bin"};
    for (const RecordedCopy &c : {kept, left}) {
        ASSERT_TRUE(uploadrecord::add(c, &why)) << why.toStdString();
        uploadrecord::release(c);
    }
    writeFile(QDir(peer.root()).filePath(QString::fromLatin1(left.temp)), "left");
    const QByteArray before = readAll(uploadrecord::fileName());
    writeFile(local.filePath(QStringLiteral("a.bin")), bytes(5000, 12));
    {
        BadSectorMount disk(QFileInfo(uploadrecord::fileName()).path(), QFileInfo(uploadrecord::fileName()).fileName(),
                            0, before.size());
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        settle();
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("The record of the uploads' temporary files on the servers "
                                                          "is not used: ") +
                                           uploadrecord::fileName() + QStringLiteral(" cannot be read (")))
            << lines.at(0).toStdString();
        EXPECT_FALSE(session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, false));
        EXPECT_TRUE(session.lastError().startsWith(
            QStringLiteral("The upload's temporary name could not be noted in the program folder (") +
            uploadrecord::fileName() + QStringLiteral(" cannot be read (")))
            << session.lastError().toStdString();
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD STOR")), 0);
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD DELE")), 0);
        EXPECT_GT(disk.failedReads(), 0);
        session.disconnect();
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
    }
    EXPECT_EQ(readAll(uploadrecord::fileName()), before);
    // Readable again, the next login clears what the record names.
    lines.clear();
    ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
    settle();
    EXPECT_FALSE(QFile::exists(QDir(peer.root()).filePath(QString::fromLatin1(left.temp))));
    EXPECT_TRUE(uploadrecord::of(site).isEmpty());
    EXPECT_EQ(uploadrecord::of(kept.site).size(), 1);
}

// On a server that renames onto no file, the old a.bin moves aside for the new one; the program
// is killed (SIGKILL) while the server holds each step. At the next login a.bin is whole (the old
// one where the new one had not taken its name, else the new one), nothing of the upload is left,
// and what the status list says is so.
TEST_F(SiteCopiesTest, AnUploadKilledAtEachStepOfMovingThePageAsideLeavesItWhole)
{
    struct Case {
        const char *step;
        QString hold;
        bool fresh; // the new a.bin has the name
        QStringList told;
    };
    const QList<Case> cases{
        // Only the killed program's command is held: the next login's goes through.
        {"the move of the old page aside", QStringLiteral("RNFR /site/a.bin@1"), false, {}},
        {"the new page's rename onto the free name",
         QStringLiteral("RNTO /site/a.bin@1"),
         false,
         {QStringLiteral("The old /site/a.bin is back on the server: an upload that ended unfinished had moved it "
                         "aside")}},
        // The first is the empty file's the upload tried its copy onto, to tell whether the server
        // renames onto files.
        {"the deletion of the old page", QStringLiteral("DELE /site/.lqpart-@2"), true, {}},
    };
    const QByteArray data = bytes(300000, 13);
    writeFile(local.filePath(QStringLiteral("a.bin")), data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        FtpPeerOptions o;
        o.noRenameOver = true;
        o.holds = {c.hold};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        const QString site = QDir(peer.root()).filePath(QStringLiteral("site"));
        ASSERT_TRUE(QDir().mkpath(site));
        writeFile(QDir(site).filePath(QStringLiteral("a.bin")), "the old a.bin");
        ASSERT_TRUE(killAtHold(peer, local.filePath(QStringLiteral("a.bin")), QStringLiteral("HOLDING"), 1));

        lines.clear();
        session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user"),
                               QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        settle();
        EXPECT_EQ(readAll(QDir(site).filePath(QStringLiteral("a.bin"))), c.fresh ? data : QByteArray("the old a.bin"));
        EXPECT_EQ(QDir(site).entryList(QDir::Files | QDir::Hidden).join('|').toStdString(), "a.bin");
        EXPECT_EQ(lines.join('|').toStdString(), c.told.join('|').toStdString())
            << peer.events().join('\n').toStdString();
        EXPECT_TRUE(uploadrecord::of(
                        uploadrecord::siteKey(QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("user")))
                        .isEmpty());
        session.disconnect();
    }
}

// On a server that renames onto no file, the rename of the new a.bin onto the free name (the old one
// moved aside) is never answered, and the time-out ends the wait. Carried out, the upload finds it
// arrived and clears the old a.bin; not carried out, the old a.bin is put back at once. Either way
// the site holds a whole a.bin, and nothing else.
TEST_F(SiteCopiesTest, ALastRenameLeftUnansweredLeavesTheSiteWithAWholePage)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("2"));
    const QByteArray data = bytes(30000, 14);
    writeFile(local.filePath(QStringLiteral("a.bin")), data);
    struct Case {
        const char *name;
        bool carriedOut;
    } cases[] = {{"carried out", true}, {"not carried out", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions o;
        o.noRenameOver = true;
        if (c.carriedOut)
            o.noFinalReply = {QStringLiteral("RNTO /a.bin")};
        else
            o.holds = {QStringLiteral("RNTO /a.bin@1")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        writeFile(QDir(peer.root()).filePath(QStringLiteral("a.bin")), "old");
        session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        lines.clear();
        {
            FtpSession::UploadRound round(session);
            EXPECT_EQ(session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, true),
                      c.carriedOut)
                << session.lastError().toStdString();
            if (!c.carriedOut) {
                EXPECT_EQ(session.lastFailure(), platform::FtpFailure::Timeout) << session.lastError().toStdString();
            }
        }
        settle();
        EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files | QDir::Hidden).join('|').toStdString(), "a.bin");
        EXPECT_EQ(readAll(QDir(peer.root()).filePath(QStringLiteral("a.bin"))),
                  c.carriedOut ? data : QByteArray("old"));
        EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(uploadrecord::of(uploadrecord::siteKey(host, QStringLiteral("user"))).isEmpty());
        session.disconnect();
    }
}

// A server that refuses names beginning with a dot (pure-ftpd's -x: 550 to the store and to a
// rename onto such a name) takes the upload under a temporary name without one: a new file, and
// one that replaces a file on a server that renames onto no file. Nothing else is left there.
TEST_F(SiteCopiesTest, AServerRefusingNamesBeginningWithADotTakesTheUpload)
{
    const QByteArray data = bytes(20000, 15);
    writeFile(local.filePath(QStringLiteral("a.bin")), data);
    struct Case {
        const char *name;
        bool renamesOntoNoFile;
        bool replacing;
    } cases[] = {{"a new file", false, false},
                 {"a file replaced", false, true},
                 {"a file replaced on a server that renames onto no file", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions o;
        o.refuse = {QStringLiteral("STOR /."), QStringLiteral("RNTO /.")};
        o.noRenameOver = c.renamesOntoNoFile;
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        if (c.replacing)
            writeFile(QDir(peer.root()).filePath(QStringLiteral("a.bin")), "old");
        session.setCredentials(host, QStringLiteral("user"), QStringLiteral("secret"));
        ASSERT_TRUE(session.ftp_connect()) << session.lastError().toStdString();
        lines.clear();
        {
            FtpSession::UploadRound round(session);
            EXPECT_TRUE(
                session.upload(local.filePath(QStringLiteral("a.bin")), "a.bin", TransferType::Binary, {}, c.replacing))
                << session.lastError().toStdString();
        }
        settle();
        EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files | QDir::Hidden).join('|').toStdString(), "a.bin");
        EXPECT_EQ(readAll(QDir(peer.root()).filePath(QStringLiteral("a.bin"))), data);
        EXPECT_EQ(lines, QStringList()) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(uploadrecord::of(uploadrecord::siteKey(host, QStringLiteral("user"))).isEmpty());
        session.disconnect();
    }
}
