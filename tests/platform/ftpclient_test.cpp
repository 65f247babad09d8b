#include "platform/ftpclient.h"
#include "support/peers.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

using namespace platform;

namespace {

using testfiles::readAll;
using testfiles::writeFile;

FtpOptions optionsFor(const FtpPeer &peer, const QString &password = QStringLiteral("secret"))
{
    FtpOptions o;
    o.host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    o.user = QStringLiteral("user");
    o.password = password;
    o.timeoutSeconds = 10;
    return o;
}

// The "d:"/"f:" prefix keeps folders apart from files. Sorting makes the comparisons independent
// of the order in which the server lists entries.
QStringList names(const FtpListing &l)
{
    QStringList out;
    for (const FtpEntry &e : l.entries)
        out << (e.isFolder ? QStringLiteral("d:") : QStringLiteral("f:")) + e.name;
    out.sort();
    return out;
}

} // namespace

TEST(FtpHost, ParsesHostAndPort)
{
    // Surrounding spaces are trimmed and a missing port means 21. An IPv6 address is taken with or
    // without brackets; bare "::1" is read as a whole host and not split at a colon. Port 0 and
    // ports above 65535 are refused, as are user info, a path, empty text and non-hex text in
    // brackets.
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {"ftp.example.com", true, "ftp.example.com", 21},
        {" 127.0.0.1:2121 ", true, "127.0.0.1", 2121},
        {"[::1]:990", true, "::1", 990},
        {"[::1]", true, "::1", 21},
        {"::1", true, "::1", 21},
        {"host:0", false, "", 0},
        {"host:70000", false, "", 0},
        {"user@host", false, "", 0},
        {"host/path", false, "", 0},
        {"", false, "", 0},
        {"[nothex]:21", false, "", 0},
    };
    // Host and port are compared only when parsing succeeds; what a failed parse leaves in them is
    // not checked.
    for (const Case &c : cases) {
        QString host;
        int port = 0;
        EXPECT_EQ(parseFtpHost(QString::fromUtf8(c.text), &host, &port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, QString::fromUtf8(c.host)) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(FtpHost, NameAndPathChecks)
{
    // Empty and dot names are refused, as are a slash and any control character. The CR LF case
    // would put a second command, a DELE, on the control connection if the name were sent.
    for (const char *bad : {"", ".", "..", "a/b", "tab\tname", "x\r\nDELE index.htm", "bell\x07"})
        EXPECT_FALSE(isSafeFtpName(QByteArray(bad))) << bad;
    // The explicit length 5 keeps the embedded NUL inside the QByteArray; the const char*
    // constructor would stop at it and test only "nul".
    EXPECT_FALSE(isSafeFtpName(QByteArray("nul\0x", 5)));
    // Spaces, a second dot and the UTF-8 bytes of a non-ASCII letter are all accepted.
    for (const char *good : {"index.htm", "my file.txt", "img.old", "caf\xc3\xa9"})
        EXPECT_TRUE(isSafeFtpName(QByteArray(good))) << good;
    // A path may hold slashes and "..", but never CR LF.
    EXPECT_TRUE(isSafeFtpPath("/www/../img"));
    EXPECT_FALSE(isSafeFtpPath("/www\r\nDELE x"));
}

TEST(FtpClient, ListsChangesFoldersAndTransfers)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    QDir root(peer.root());
    root.mkpath(QStringLiteral("www"));
    writeFile(root.filePath(QStringLiteral("index.htm")), "<p>hi</p>");

    // One client does the whole session on one login; the LOGIN count at the end proves that the
    // connection was reused.
    FtpClient c;
    ASSERT_TRUE(c.open(optionsFor(peer))) << c.errorText().toStdString();
    EXPECT_EQ(c.currentDirectory(), QByteArray("/"));
    FtpListing l;
    ASSERT_TRUE(c.list(&l));
    EXPECT_EQ(names(l), (QStringList{QStringLiteral("d:www"), QStringLiteral("f:index.htm")}));

    ASSERT_TRUE(c.setCurrentDirectory("www"));
    EXPECT_EQ(c.currentDirectory(), QByteArray("/www"));
    // A refused CWD sets the Refused failure and leaves the cached current directory at "/www".
    EXPECT_FALSE(c.setCurrentDirectory("missing"));
    EXPECT_EQ(c.failure(), FtpFailure::Refused);
    EXPECT_EQ(c.currentDirectory(), QByteArray("/www"));

    QTemporaryDir local;
    const QString bin = QDir(local.path()).filePath(QStringLiteral("pic.bin"));
    QByteArray bytes;
    // Because 7 and 256 share no factor, char(i * 7) passes through every byte value, CR and LF
    // among them. A text-mode transfer would alter those bytes, so the round trip checks that put
    // with false and get both go in binary.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7));
    writeFile(bin, bytes);
    // The third argument false asks for a binary upload, which the peer logs as TYPE I; the name
    // with a space is sent as it is.
    ASSERT_TRUE(c.put(bin, "pic one.bin", false)) << c.errorText().toStdString();
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("www/pic one.bin"))), bytes);

    const QString text = QDir(local.path()).filePath(QStringLiteral("page.htm"));
    // A text upload (true, TYPE A) turns CR LF into LF on the server, and a lone LF arrives
    // unchanged.
    writeFile(text, "one\r\ntwo\r\nthree\n");
    ASSERT_TRUE(c.put(text, "page.htm", true));
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("www/page.htm"))), QByteArray("one\ntwo\nthree\n"));

    const QString back = QDir(local.path()).filePath(QStringLiteral("back.bin"));
    ASSERT_TRUE(c.get("pic one.bin", back));
    EXPECT_EQ(readAll(back), bytes);

    ASSERT_TRUE(c.makeDirectory("img"));
    ASSERT_TRUE(c.rename("page.htm", "page2.htm"));
    ASSERT_TRUE(c.deleteFile("pic one.bin"));
    ASSERT_TRUE(c.list(&l));
    EXPECT_EQ(names(l), (QStringList{QStringLiteral("d:img"), QStringLiteral("f:page2.htm")}));
    ASSERT_TRUE(c.removeDirectory("img"));
    // Removing the same folder again is refused, and errorText begins with the server's 550 reply.
    EXPECT_FALSE(c.removeDirectory("img"));
    EXPECT_EQ(c.failure(), FtpFailure::Refused);
    EXPECT_TRUE(c.errorText().startsWith(QLatin1String("550"))) << c.errorText().toStdString();
    c.close();

    const QStringList events = peer.events();
    // The peer counts one LOGIN, and logins() agrees. close sends QUIT, which is the last thing
    // the peer logs.
    EXPECT_EQ(countEvents(events, QStringLiteral("LOGIN")), 1);
    EXPECT_EQ(c.logins(), 1);
    EXPECT_TRUE(events.contains(QStringLiteral("STOR pic one.bin TYPE I")));
    EXPECT_TRUE(events.contains(QStringLiteral("STOR page.htm TYPE A")));
    EXPECT_TRUE(events.contains(QStringLiteral("RETR pic one.bin TYPE I")));
    EXPECT_EQ(events.last(), QStringLiteral("CMD QUIT"));
}

TEST(FtpClient, ManyUploadsOneLogin)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    QTemporaryDir local;
    const QString file = QDir(local.path()).filePath(QStringLiteral("f.txt"));
    writeFile(file, "x");
    FtpClient c;
    ASSERT_TRUE(c.open(optionsFor(peer)));
    // Two hundred uploads over one open, with one login in the peer's log, show that put reuses
    // the control connection and opens only a data connection for each file.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(c.put(file, QByteArray("f") + QByteArray::number(i), false)) << i;
    c.close();
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("LOGIN")), 1);
    EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files).size(), 200);
}

TEST(FtpClient, RefusedLoginKeepsThePasswordOut)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    FtpClient c;
    // A 530 to the login gives FtpFailure::Login, with the reply in errorText. Neither that text
    // nor any line of the peer's log carries the password.
    EXPECT_FALSE(c.open(optionsFor(peer, QStringLiteral("wrong-pw"))));
    EXPECT_EQ(c.failure(), FtpFailure::Login);
    EXPECT_TRUE(c.errorText().startsWith(QLatin1String("530"))) << c.errorText().toStdString();
    EXPECT_FALSE(c.errorText().contains(QLatin1String("wrong-pw")));
    for (const QString &e : peer.events())
        EXPECT_FALSE(e.contains(QLatin1String("wrong-pw")));
}

TEST(FtpClient, HostileNamesAreNotListedNorSent)
{
    FtpPeerOptions o;
    // The peer adds these names to its listings. Each has a slash or a tab, so the client drops it
    // and counts it in leftOut (3 here) instead of listing it.
    o.extraEntries = {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("tab\tname")};
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    writeFile(QDir(peer.root()).filePath(QStringLiteral("ok.htm")), "ok");
    writeFile(QDir(peer.root()).filePath(QStringLiteral("index.htm")), "keep");
    FtpClient c;
    ASSERT_TRUE(c.open(optionsFor(peer)));
    FtpListing l;
    ASSERT_TRUE(c.list(&l));
    EXPECT_EQ(names(l), (QStringList{QStringLiteral("f:index.htm"), QStringLiteral("f:ok.htm")}));
    EXPECT_EQ(l.leftOut, 3);
    // A name with CR LF fails with FtpFailure::Input before anything is sent, so the peer logs no
    // DELE and index.htm stays.
    EXPECT_FALSE(c.deleteFile("x\r\nDELE index.htm"));
    EXPECT_EQ(c.failure(), FtpFailure::Input);
    EXPECT_FALSE(c.setCurrentDirectory("www\r\nDELE index.htm"));
    c.close();
    EXPECT_TRUE(QFile::exists(QDir(peer.root()).filePath(QStringLiteral("index.htm"))));
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD DELE")), 0);
}

TEST(FtpClient, SilentServerTimesOut)
{
    FtpPeerOptions o;
    // The greeting is held for 30 seconds against a one-second time-out, so open ends with
    // Timeout.
    o.greetingDelay = 30;
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    FtpOptions opts = optionsFor(peer);
    opts.timeoutSeconds = 1;
    FtpClient c;
    EXPECT_FALSE(c.open(opts));
    EXPECT_EQ(c.failure(), FtpFailure::Timeout) << c.errorText().toStdString();
}

// A server without MLSD answers it 500; some answer 550 where they would give a LIST.
TEST(FtpClient, ListFallsBackToList)
{
    // With refused false the peer has no MLSD and answers it 500; with true it refuses MLSD with
    // 550. In both cases the client sends LIST after MLSD and keeps the same login.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "MLSD answered 550" : "MLSD answered 500");
        FtpPeerOptions o;
        o.noMlsd = !refused;
        if (refused)
            o.refuse = {QStringLiteral("MLSD")};
        o.extraEntries = {QStringLiteral("a/b")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        QDir root(peer.root());
        root.mkpath(QStringLiteral("my folder"));
        // The name with two spaces must come back whole, so LIST lines are not split at every
        // space. The non-ASCII name must come back intact, and the "a/b" entry is left out, which
        // gives leftOut 1.
        writeFile(root.filePath(QStringLiteral("my  file.txt")), "x");
        writeFile(root.filePath(QStringLiteral("caf\u00e9.htm")), "x");
        FtpClient c;
        ASSERT_TRUE(c.open(optionsFor(peer)));
        FtpListing l;
        ASSERT_TRUE(c.list(&l)) << c.errorText().toStdString();
        EXPECT_EQ(names(l), (QStringList{QStringLiteral("d:my folder"), QStringLiteral("f:caf\u00e9.htm"),
                                         QStringLiteral("f:my  file.txt")}));
        EXPECT_EQ(l.leftOut, 1);
        EXPECT_TRUE(peer.events().contains(QStringLiteral("CMD MLSD /")));
        EXPECT_TRUE(peer.events().contains(QStringLiteral("CMD LIST /")));
        c.close();
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("LOGIN")), 1);
    }
}

// A script is made executable on the server after its upload, on the same login;
// a server without SITE CHMOD keeps the file and says why.
TEST(FtpClient, PutSetsTheModeWhenAsked)
{
    // With refuse true the peer has no SITE CHMOD. put still succeeds and the file is stored; only
    // modeRefusal carries the 550 and no execute bit is set. When allowed, all three execute bits
    // are set.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "allowed");
        FtpPeerOptions o;
        o.noChmod = refuse;
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        QTemporaryDir local;
        const QString script = QDir(local.path()).filePath(QStringLiteral("form.pl"));
        writeFile(script, "#!/usr/bin/perl\n");
        QDir(peer.root()).mkpath(QStringLiteral("cgi-bin"));
        FtpClient c;
        ASSERT_TRUE(c.open(optionsFor(peer)));
        ASSERT_TRUE(c.setCurrentDirectory("/cgi-bin"));
        // The mode "755" makes put send SITE CHMOD after the STOR. The path is built from the
        // current directory, giving "/cgi-bin/form.pl".
        ASSERT_TRUE(c.put(script, "form.pl", true, "755")) << c.errorText().toStdString();
        const QString stored = QDir(peer.root()).filePath(QStringLiteral("cgi-bin/form.pl"));
        EXPECT_EQ(readAll(stored), QByteArray("#!/usr/bin/perl\n"));
        const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        if (refuse) {
            EXPECT_TRUE(c.modeRefusal().startsWith(QLatin1String("550"))) << c.modeRefusal().toStdString();
            EXPECT_EQ(QFile::permissions(stored) & exec, QFile::Permissions());
        } else {
            EXPECT_EQ(c.modeRefusal(), QString());
            EXPECT_EQ(QFile::permissions(stored) & exec, exec);
        }
        EXPECT_TRUE(peer.events().contains(QStringLiteral("CMD SITE CHMOD 755 /cgi-bin/form.pl")));

        // Without a mode nothing is sent; a mode that is not octal digits never goes out.
        ASSERT_TRUE(c.put(script, "plain.pl", false));
        // A mode that is not only octal digits fails with FtpFailure::Input. Nothing goes out, so
        // SITE stays at one and the same login carries on.
        EXPECT_FALSE(c.put(script, "x.pl", false, "755 /etc"));
        EXPECT_EQ(c.failure(), FtpFailure::Input);
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD SITE")), 1);
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("LOGIN")), 1);
    }
}

// A server whose listing never ends: reading stops at a cap with whole entries,
// and the client goes on working afterwards.
TEST(FtpClient, EndlessListingIsCut)
{
    // With 10-byte names the entry cap ends the listing, so exactly kMaxListingEntries are kept
    // over MLSD and over LIST. With 4000-byte names the byte cap ends it first, and the count must
    // lie between kMaxListingBytes/4100 and kMaxListingBytes/4000 entries.
    struct Case {
        int nameBytes;
        bool noMlsd;
        int minEntries; // the byte cap stops long names earlier
        int maxEntries;
    } cases[] = {
        {10, false, kMaxListingEntries, kMaxListingEntries},
        {10, true, kMaxListingEntries, kMaxListingEntries},
        {4000, false, int(kMaxListingBytes / 4100), int(kMaxListingBytes / 4000)},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.nameBytes << (t.noMlsd ? " LIST" : " MLSD"));
        FtpPeerOptions o;
        o.endlessListing = t.nameBytes;
        o.noMlsd = t.noMlsd;
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        QDir(peer.root()).mkpath(QStringLiteral("www"));
        writeFile(QDir(peer.root()).filePath(QStringLiteral("www/a.htm")), "a");
        FtpClient c;
        ASSERT_TRUE(c.open(optionsFor(peer)));
        FtpListing l;
        ASSERT_TRUE(c.list(&l)) << c.errorText().toStdString();
        EXPECT_TRUE(l.cut);
        EXPECT_GE(l.entries.size(), t.minEntries);
        EXPECT_LE(l.entries.size(), t.maxEntries);
        qsizetype bytes = 0;
        // Every kept entry must have exactly nameBytes raw bytes, since an entry cut off mid-name
        // would be shorter. The loop stops at the first broken entry so that a bad run reports
        // once.
        for (const FtpEntry &e : l.entries) {
            bytes += e.rawName.size();
            if (e.rawName.size() != t.nameBytes) {
                ADD_FAILURE() << "a broken entry: " << e.rawName.left(40).toStdString();
                break;
            }
        }
        // The raw names kept add up to no more than the byte cap.
        EXPECT_LE(bytes, kMaxListingBytes);
        // The kept listing begins at the peer's first generated name, "f000000001" padded with x
        // to nameBytes. For 10-byte names the padding adds nothing.
        EXPECT_EQ(l.entries.first().name, QStringLiteral("f000000001").leftJustified(t.nameBytes, QLatin1Char('x')));

        // The next commands work; a folder of normal size is read whole.
        ASSERT_TRUE(c.setCurrentDirectory("/www")) << c.errorText().toStdString();
        FtpListing small;
        ASSERT_TRUE(c.list(&small)) << c.errorText().toStdString();
        EXPECT_FALSE(small.cut);
        EXPECT_EQ(names(small), QStringList{QStringLiteral("f:a.htm")});
    }
}

TEST(FtpClient, SlowRepliesTimeOut)
{
    FtpPeerOptions o;
    // Each reply is delayed 3 seconds against a one-second time-out, so the login ends with
    // Timeout, and the error text does not carry the default password.
    o.replyDelay = 3;
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    FtpOptions opts = optionsFor(peer);
    opts.timeoutSeconds = 1;
    FtpClient c;
    EXPECT_FALSE(c.open(opts));
    EXPECT_EQ(c.failure(), FtpFailure::Timeout) << c.errorText().toStdString();
    EXPECT_FALSE(c.errorText().contains(QLatin1String("secret")));
}

TEST(FtpClient, UntrustedCertificateThenPinnedThenCaFile)
{
    FtpPeerOptions o;
    o.tls = true;
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    writeFile(QDir(peer.root()).filePath(QStringLiteral("index.htm")), "x");
    FtpClient c;
    // With no pin and no CA file, the untrusted certificate fails open with Certificate before any
    // USER. The client reports the peer's fingerprint and a non-empty reason, which are what a
    // user would be shown to decide on trust.
    EXPECT_FALSE(c.open(optionsFor(peer)));
    EXPECT_EQ(c.failure(), FtpFailure::Certificate) << c.errorText().toStdString();
    EXPECT_EQ(c.certificateFingerprint(), peer.fingerprint());
    EXPECT_FALSE(c.certificateReason().isEmpty());
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD USER")), 0);

    FtpOptions pinned = optionsFor(peer);
    pinned.trustedFingerprint = peer.fingerprint();
    // Pinning the reported fingerprint lets the same client open, list and upload 100000 bytes
    // over TLS.
    ASSERT_TRUE(c.open(pinned)) << c.errorText().toStdString();
    FtpListing l;
    ASSERT_TRUE(c.list(&l)) << c.errorText().toStdString();
    EXPECT_EQ(names(l), QStringList{QStringLiteral("f:index.htm")});
    QTemporaryDir local;
    const QString file = QDir(local.path()).filePath(QStringLiteral("up.bin"));
    writeFile(file, QByteArray(100000, 'z'));
    ASSERT_TRUE(c.put(file, "up.bin", false)) << c.errorText().toStdString();
    EXPECT_EQ(readAll(QDir(peer.root()).filePath(QStringLiteral("up.bin"))), QByteArray(100000, 'z'));
    c.close();

    // A pin that is not the peer's fingerprint is refused as Certificate, and the reason says the
    // certificate "changed".
    pinned.trustedFingerprint = QStringLiteral("00:11");
    EXPECT_FALSE(c.open(pinned));
    EXPECT_EQ(c.failure(), FtpFailure::Certificate);
    EXPECT_TRUE(c.certificateReason().contains(QLatin1String("changed")));

    FtpOptions withCa = optionsFor(peer);
    // Naming the peer's certificate file as CA file is enough to trust it without a pin.
    withCa.caFile = peer.certificateFile();
    ASSERT_TRUE(c.open(withCa)) << c.errorText().toStdString();
    c.close();
}

// A server met over TLS before (its certificate trusted, or a CA named) gets nothing in the
// clear: one that no longer offers TLS gets no USER or PASS, one that will not encrypt the data
// connection no listing or file, and the user is told why. With neither, TLS stays optional.
TEST(FtpClient, TlsIsRequiredOnceACertificateIsTrustedOrACaNamed)
{
    FtpPeerOptions tls;
    tls.tls = true;
    // Three peers are shared by all cases: one with TLS, one without, and one that runs the login
    // over TLS but refuses PROT P.
    FtpPeer secure; // the server as it was when its certificate was trusted
    ASSERT_TRUE(secure.start(tls));
    FtpPeer plain; // ...with TLS switched off, or another answering in its place
    ASSERT_TRUE(plain.start());
    FtpPeerOptions loginOnly = tls;
    loginOnly.noProtP = true;
    FtpPeer clearData; // encrypts the login only
    ASSERT_TRUE(clearData.start(loginOnly));
    writeFile(QDir(plain.root()).filePath(QStringLiteral("index.htm")), "x");
    writeFile(QDir(clearData.root()).filePath(QStringLiteral("index.htm")), "x");

    const QString trusted = QStringLiteral("this profile's certificate was trusted, so it logs in and transfers "
                                           "over TLS only");
    const QString caNamed = QStringLiteral("while a CA file is set for FTP, logins and transfers go over TLS only");
    const QString noAuth = QStringLiteral("(its answer to AUTH TLS: 500 Command \"AUTH\" not understood.): the "
                                          "password was not sent; ");
    const QString noProt = QStringLiteral("The server logs in over TLS but refused to encrypt listings and files (its "
                                          "answer to PROT P: 534 Protection level P not accepted.): nothing was "
                                          "listed or transferred; ");
    // told is the exact error expected. It joins what the server did, its reply, what was
    // withheld, and whether a pin or a CA file made TLS required; empty means the login must
    // succeed.
    struct Case {
        const char *name;
        const FtpPeer *peer;
        QString pin;
        QString caFile;
        QString told; // empty: logged in
    } cases[] = {
        {"trusted, no TLS",
         &plain,
         secure.fingerprint(),
         {},
         QStringLiteral("The server no longer offers an encrypted connection ") + noAuth + trusted},
        {"CA named, no TLS",
         &plain,
         {},
         secure.certificateFile(),
         QStringLiteral("The server does not offer an encrypted connection ") + noAuth + caNamed},
        {"trusted, data in the clear", &clearData, clearData.fingerprint(), {}, noProt + trusted},
        {"CA named, data in the clear", &clearData, {}, clearData.certificateFile(), noProt + caNamed},
        {"nothing trusted, no TLS", &plain, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The peers outlive single cases, so only the log lines added after this snapshot are
        // counted for the case.
        const QStringList before = c.peer->events();
        FtpOptions o = optionsFor(*c.peer);
        o.trustedFingerprint = c.pin;
        o.caFile = c.caFile;
        FtpClient client;
        const bool opened = client.open(o);
        FtpListing listing;
        // list is tried only after a successful open, so a refused open leaves listed false
        // without a further call.
        const bool listed = opened && client.list(&listing);
        client.close();
        const QStringList seen = c.peer->events().mid(before.size());
        if (c.told.isEmpty()) {
            EXPECT_TRUE(opened) << client.errorText().toStdString();
            EXPECT_TRUE(listed) << client.errorText().toStdString();
            EXPECT_EQ(names(listing), QStringList{QStringLiteral("f:index.htm")});
            // With neither a pin nor a CA file, the plain server gets its password and lists
            // normally.
            EXPECT_EQ(countEvents(seen, QStringLiteral("CMD PASS")), 1);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(client.failure(), FtpFailure::Tls);
        EXPECT_EQ(client.errorText().toStdString(), c.told.toStdString());
        // In every refused case no listing or transfer command, and no command opening a data
        // connection, reaches the server.
        for (const char *command : {"CMD MLSD", "CMD LIST", "CMD EPSV", "CMD PASV", "CMD STOR", "CMD RETR"})
            EXPECT_EQ(countEvents(seen, QString::fromLatin1(command)), 0) << command;
        if (c.peer == &plain) {
            // Against the plain server the client sends exactly two AUTH commands and then gives
            // up without USER or PASS.
            EXPECT_EQ(countEvents(seen, QStringLiteral("CMD AUTH")), 2) << seen.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(countEvents(seen, QStringLiteral("CMD USER")), 0);
            EXPECT_EQ(countEvents(seen, QStringLiteral("CMD PASS")), 0);
        }
    }
}

// A server that speaks only TLS 1.0 is refused before any login, and the refusal says so.
TEST(FtpClient, AServerOfAnOldTlsVersionIsRefusedSayingSo)
{
    FtpPeerOptions old;
    old.tls = true;
    old.tlsOld = true;
    FtpPeer peer;
    ASSERT_TRUE(peer.start(old));
    // Untrusted and pinned opens both end with Tls and the same text, so the version check comes
    // before any certificate question, even with a fingerprint pinned.
    for (const QString &pin : {QString(), peer.fingerprint()}) {
        SCOPED_TRACE(pin.isEmpty() ? "nothing trusted" : "trusted");
        FtpOptions o = optionsFor(peer);
        o.trustedFingerprint = pin;
        FtpClient c;
        EXPECT_FALSE(c.open(o));
        EXPECT_EQ(c.failure(), FtpFailure::Tls);
        EXPECT_EQ(c.errorText().toStdString(),
                  std::string("The server offers only an old TLS version (older than TLS 1.2), "
                              "which is refused as unsafe: the password was not sent"));
    }
    // At least two AUTH attempts over the two opens, and never a USER.
    EXPECT_GE(countEvents(peer.events(), QStringLiteral("CMD AUTH")), 2);
    EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD USER")), 0);
}

// The certificate question tells what the check proves of the certificate: expired, issued for
// another name, self-signed, or of an unknown issuer, each that holds, not only the first found.
TEST(FtpClient, ACertificateRefusedIsToldForWhatItIs)
{
    // The expired certificate is expected to name yesterday in UTC, as an ISO date, in its reason.
    const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).date().toString(Qt::ISODate);
    const QString misnamed = QStringLiteral("it was issued for www.example.test, not for 127.0.0.1");
    // byCa says whether an authority issued the peer's certificate, and caGiven whether that
    // authority's file is given to the client. Every fault that holds is listed, joined by "; ",
    // with the name or date fault before "it is self-signed".
    struct Case {
        const char *name;
        bool byCa, expired, misnamed, caGiven;
        QString reason; // empty: trusted
    } cases[] = {
        {"self-signed", false, false, false, false, QStringLiteral("it is self-signed")},
        {"self-signed, expired", false, true, false, false,
         QStringLiteral("it expired on %1; it is self-signed").arg(yesterday)},
        {"self-signed, misnamed", false, false, true, false, misnamed + QStringLiteral("; it is self-signed")},
        {"by a trusted authority, expired", true, true, false, true, QStringLiteral("it expired on %1").arg(yesterday)},
        {"by a trusted authority, misnamed", true, false, true, true, misnamed},
        {"by an unknown authority", true, false, false, false,
         QStringLiteral("its issuer is unknown: no trusted authority vouches for it")},
        {"by a trusted authority", true, false, false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions o;
        o.tls = true;
        o.certByCa = c.byCa;
        o.certExpired = c.expired;
        if (c.misnamed)
            o.certName = QStringLiteral("www.example.test");
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        FtpOptions options = optionsFor(peer);
        // authorityFile is the issuer's certificate, which differs from the certificateFile used
        // in the TLS tests above.
        if (c.caGiven)
            options.caFile = peer.authorityFile();
        FtpClient client;
        const bool opened = client.open(options);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(opened) << client.errorText().toStdString();
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(client.failure(), FtpFailure::Certificate);
        EXPECT_EQ(client.certificateReason().toStdString(), c.reason.toStdString());
        // Even on refusal the fingerprint is reported, and no USER was sent.
        EXPECT_EQ(client.certificateFingerprint(), peer.fingerprint());
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD USER")), 0);
    }
}

TEST(FtpClient, ProxyTunnels)
{
    FtpPeer peer;
    ASSERT_TRUE(peer.start());
    ProxyPeer proxy;
    ASSERT_TRUE(proxy.start());
    writeFile(QDir(peer.root()).filePath(QStringLiteral("index.htm")), "x");
    FtpOptions o = optionsFor(peer);
    // proxy is "host:port" text. The proxy's log of tunnels shows that the control connection went
    // through it to the peer's address.
    o.proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    FtpClient c;
    ASSERT_TRUE(c.open(o)) << c.errorText().toStdString();
    FtpListing l;
    ASSERT_TRUE(c.list(&l)) << c.errorText().toStdString();
    EXPECT_EQ(names(l), QStringList{QStringLiteral("f:index.htm")});
    c.close();
    EXPECT_TRUE(proxy.tunnels().contains(QStringLiteral("127.0.0.1:%1").arg(peer.port())));
}

namespace {

// Requests a stop from another thread once the server's log shows the event the
// server then falls silent after; how long the call then still ran.
struct StopWhen {
    StopWhen(const FtpPeer *p, const QString &e) : peer(p), event(e) {}
    const FtpPeer *peer;
    QString event; // a line of the server's log that begins with this
    // Its token is the one handed to the client; only the watcher thread calls request_stop on it.
    std::stop_source source;
    // Atomic because the watcher writes it and the test thread reads it. at is written before
    // stopped is set, so a reader that sees true also sees the time of the stop.
    std::atomic<bool> stopped{false};
    std::chrono::steady_clock::time_point at;
    // Declared last, so it is destroyed first: the jthread destructor requests a stop and joins
    // before the members its lambda uses are gone.
    std::jthread watcher;
    void start()
    {
        // Polls the peer's log every 20 ms for a line that begins with event. It fires once, or
        // gives up after 60 seconds or when the thread is asked to stop.
        watcher = std::jthread([this](std::stop_token done) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done.stop_requested() && std::chrono::steady_clock::now() < give_up) {
                if (countEvents(peer->events(), event) > 0) {
                    at = std::chrono::steady_clock::now();
                    stopped = true;
                    source.request_stop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // Milliseconds from the stop until now; -1 when no stop was made.
    qint64 sinceStop() const
    {
        // -1 makes the EXPECT_GE(took, 0) in the tests fail when the event never appeared.
        if (!stopped)
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at).count();
    }
};

} // namespace

// Wherever libcurl waits on a silent server (a command's reply, the final reply
// after a transfer's data, a TLS handshake after 234), a stop ends the call at
// once, not at the 20 s time-out; the server got what it was sent.
TEST(FtpClient, AStopEndsEveryWaitAtOnce)
{
    // call runs the operation under test on an open client and the local upload file. serverGot
    // then checks the server's state after the stop.
    struct Case {
        const char *name;
        FtpPeerOptions peer;
        QString stopAfter; // the server's log line after which it is silent
        std::function<bool(FtpClient &, const QString &local)> call;
        std::function<void(const FtpPeer &)> serverGot;
        bool opens = true; // the login is made before the stop is armed
    };
    // stalls name commands whose replies the peer holds. noFinalReply names commands whose final
    // reply it never sends, which it logs as "HELD 226". silentAuth makes it fall silent after its
    // 234 to AUTH.
    const auto options = [](const QStringList &stalls, const QStringList &noFinal = {}, bool silentAuth = false) {
        FtpPeerOptions o;
        o.stalls = stalls;
        o.noFinalReply = noFinal;
        o.silentAuth = silentAuth;
        return o;
    };
    // Twelve bytes repeated 5000 times makes 60000 bytes, so the STOR case sends real data before
    // it waits for the final reply.
    const QByteArray page = QByteArray("<p>page</p>\n").repeated(5000);
    // Each case stops at a different wait. MKD, DELE and RMD leave the server unchanged, RNFR
    // never goes on to RNTO, and the STOR data is stored whole. The AUTH case never logs in, so it
    // is armed before open.
    const Case cases[] = {
        {"CWD", options({QStringLiteral("CWD=600")}), QStringLiteral("CMD CWD"),
         [](FtpClient &c, const QString &) { return c.setCurrentDirectory("www"); }, nullptr},
        {"MKD", options({QStringLiteral("MKD=600")}), QStringLiteral("CMD MKD"),
         [](FtpClient &c, const QString &) { return c.makeDirectory("made"); },
         [](const FtpPeer &p) { EXPECT_FALSE(QDir(p.root()).exists(QStringLiteral("made"))); }},
        {"RNFR", options({QStringLiteral("RNFR=600")}), QStringLiteral("CMD RNFR"),
         [](FtpClient &c, const QString &) { return c.rename("index.htm", "moved.htm"); },
         [](const FtpPeer &p) { EXPECT_EQ(countEvents(p.events(), QStringLiteral("CMD RNTO")), 0); }},
        {"DELE", options({QStringLiteral("DELE=600")}), QStringLiteral("CMD DELE"),
         [](FtpClient &c, const QString &) { return c.deleteFile("index.htm"); },
         [](const FtpPeer &p) { EXPECT_TRUE(QFile::exists(QDir(p.root()).filePath(QStringLiteral("index.htm")))); }},
        {"RMD", options({QStringLiteral("RMD=600")}), QStringLiteral("CMD RMD"),
         [](FtpClient &c, const QString &) { return c.removeDirectory("www"); },
         [](const FtpPeer &p) { EXPECT_TRUE(QDir(p.root()).exists(QStringLiteral("www"))); }},
        {"no 226 after STOR", options({}, {QStringLiteral("STOR")}), QStringLiteral("HELD 226"),
         [](FtpClient &c, const QString &local) { return c.put(local, "up.htm", false); },
         [page](const FtpPeer &p) { EXPECT_EQ(readAll(QDir(p.root()).filePath(QStringLiteral("up.htm"))), page); }},
        {"silent after 234 to AUTH", options({}, {}, true), QStringLiteral("SILENT AUTH"),
         [](FtpClient &, const QString &) { return false; },
         [](const FtpPeer &p) { EXPECT_EQ(countEvents(p.events(), QStringLiteral("LOGIN")), 0); }, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FtpPeer peer;
        ASSERT_TRUE(peer.start(k.peer));
        QDir(peer.root()).mkpath(QStringLiteral("www"));
        writeFile(QDir(peer.root()).filePath(QStringLiteral("index.htm")), "<p>hi</p>");
        QTemporaryDir local;
        const QString file = QDir(local.path()).filePath(QStringLiteral("up.htm"));
        writeFile(file, page);
        FtpOptions opts = optionsFor(peer);
        // A 20-second time-out against the 5-second bound below proves that the call ended on the
        // stop and not on the time-out.
        opts.timeoutSeconds = 20;
        FtpClient c;
        StopWhen stop{&peer, k.stopAfter};
        // The token is set before open, so the same stop also covers the login and the TLS
        // handshake.
        c.setStopToken(stop.source.get_token());
        bool ok = true;
        if (k.opens) {
            // The stop is armed only after the login, so it cannot fire on an earlier command of
            // the same name.
            ASSERT_TRUE(c.open(opts)) << c.errorText().toStdString();
            stop.start();
            ok = k.call(c, file);
        } else {
            stop.start();
            ok = c.open(opts);
        }
        const qint64 took = stop.sinceStop();
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.failure(), FtpFailure::Stopped) << c.errorText().toStdString();
        EXPECT_GE(took, 0);
        EXPECT_LT(took, 5000); // the time-out is 20 s
        // A stopped call leaves the client closed.
        EXPECT_FALSE(c.isOpen());
        if (k.serverGot)
            k.serverGot(peer);
        // Stopped for good: the next call does not reach the server.
        const int commands = countEvents(peer.events(), QStringLiteral("CMD "));
        // The client neither reconnects nor sends anything after a stop: the peer's command count
        // does not change.
        EXPECT_FALSE(c.makeDirectory("later"));
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("CMD ")), commands);
    }
}

// A listing whose final reply never comes (MLSD, or LIST where the server has no
// MLSD) keeps every entry that arrived, marked stopped, at once on the stop.
TEST(FtpClient, AStopEndsAListingWithoutItsFinalReply)
{
    // Whether the held reply is to MLSD or to a LIST after a server without MLSD, list returns
    // true with the entries that arrived, marks the listing stopped, and leaves the client closed.
    for (const bool mlsd : {true, false}) {
        SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
        FtpPeerOptions o;
        o.noMlsd = !mlsd;
        o.noFinalReply = {mlsd ? QStringLiteral("MLSD") : QStringLiteral("LIST")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        writeFile(QDir(peer.root()).filePath(QStringLiteral("index.htm")), "<p>hi</p>");
        QDir(peer.root()).mkpath(QStringLiteral("www"));
        FtpOptions opts = optionsFor(peer);
        opts.timeoutSeconds = 20;
        FtpClient c;
        StopWhen stop{&peer, QStringLiteral("HELD 226")};
        c.setStopToken(stop.source.get_token());
        ASSERT_TRUE(c.open(opts)) << c.errorText().toStdString();
        stop.start();
        FtpListing l;
        EXPECT_TRUE(c.list(&l)) << c.errorText().toStdString();
        const qint64 took = stop.sinceStop();
        EXPECT_GE(took, 0);
        EXPECT_LT(took, 5000);
        EXPECT_TRUE(l.stopped);
        EXPECT_EQ(names(l), (QStringList{QStringLiteral("d:www"), QStringLiteral("f:index.htm")}));
        EXPECT_FALSE(c.isOpen());
    }
}

// A stop breaks off only the call of the client it was given to: another client
// on the same server goes on.
TEST(FtpClient, AStopEndsOnlyItsOwnClientsCall)
{
    FtpPeerOptions o;
    // Only CWD of www is stalled. The other client's CWD waits out the stall while the stop breaks
    // off the first client's call.
    o.stalls = {QStringLiteral("CWD www=3")};
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    QDir(peer.root()).mkpath(QStringLiteral("www"));
    FtpClient stopped;
    FtpClient other;
    StopWhen stop{&peer, QStringLiteral("CMD CWD")};
    stopped.setStopToken(stop.source.get_token());
    ASSERT_TRUE(stopped.open(optionsFor(peer)));
    ASSERT_TRUE(other.open(optionsFor(peer)));
    bool otherOk = false;
    // The other client runs in its own thread, because its CWD blocks for the stall. otherOk is
    // read only after join.
    std::thread beside([&] { otherOk = other.setCurrentDirectory("www"); });
    stop.start();
    EXPECT_FALSE(stopped.setCurrentDirectory("/www"));
    EXPECT_EQ(stopped.failure(), FtpFailure::Stopped);
    beside.join();
    EXPECT_TRUE(otherOk) << other.errorText().toStdString();
    EXPECT_EQ(other.currentDirectory(), QByteArray("/www"));
    EXPECT_TRUE(other.isOpen());
}

// A server ends a control connection left idle with 421 and hangs up, or leaves it
// open: the next call logs in anew and does its work there, once.
TEST(FtpClient, AConnectionTheServerEndedForItsIdleTimeIsNotUsedAgain)
{
    // With idleTime 1 the peer ends an idle control connection with 421. With leftOpen it keeps
    // the socket open instead of hanging up.
    for (const bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen ? "421 left open" : "421 and hung up");
        FtpPeerOptions o;
        o.idleTime = 1;
        o.idleEndOpen = leftOpen;
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        QDir root(peer.root());
        root.mkpath(QStringLiteral("www"));
        QTemporaryDir local;
        const QString page = QDir(local.path()).filePath(QStringLiteral("page.htm"));
        writeFile(page, "<p>hi</p>");

        FtpClient c;
        ASSERT_TRUE(c.open(optionsFor(peer))) << c.errorText().toStdString();
        ASSERT_TRUE(c.setCurrentDirectory("www"));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits up to 60 seconds for the peer to log that it ended the idle connection, before the
        // client's next call.
        while (countEvents(peer.events(), QStringLiteral("IDLE END")) == 0 &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(countEvents(peer.events(), QStringLiteral("IDLE END")), 1);

        // The put succeeds on a second login and STOR is logged once, so the work is not repeated.
        // The file lands in www, so the new session returns to the folder the old one was in.
        ASSERT_TRUE(c.put(page, "page.htm", true)) << c.errorText().toStdString();
        EXPECT_EQ(readAll(root.filePath(QStringLiteral("www/page.htm"))), QByteArray("<p>hi</p>"));
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("STOR page.htm")), 1);
        EXPECT_EQ(countEvents(peer.events(), QStringLiteral("LOGIN")), 2);
        FtpListing l;
        // The listing also runs in www on the new connection, which shows that the current
        // directory carried over.
        ASSERT_TRUE(c.list(&l)) << c.errorText().toStdString();
        EXPECT_EQ(names(l), QStringList{QStringLiteral("f:page.htm")});
        c.close();
    }
}

// A 550 to SIZE answers a file that is not there and one the server will not size alike: the
// folder's listing tells which, with the LIST of a server without MLSD as well. A LIST that leaves
// out names beginning with a dot (as many hosts' servers do) tells nothing of such a name.
TEST(FtpClientFacts, SizeTellsWhatTheServerHoldsWhateverSizeAnswers)
{
    // fileSize gives nullopt when it cannot tell, -1 when the file is not there, and the size when
    // it is.
    const std::optional<qint64> cannotTell;
    const std::optional<qint64> absent(-1);
    const std::optional<qint64> kept(1234);
    struct Case {
        const char *name;
        bool sizeRefused;
        bool noMlsd;
        bool hideDotFiles;
        bool dotsWithA;                 // "LIST -a" shows them
        std::optional<qint64> keptCopy; // of .lqpart-a.bin, which is there
        std::optional<qint64> goneCopy; // of .lqpart-b.bin, which is not
    } cases[] = {
        {"SIZE answered", false, false, false, false, kept, absent},
        {"SIZE answered 550", true, false, false, false, kept, absent},
        {"SIZE answered 550, LIST only", true, true, false, false, kept, absent},
        {"SIZE answered, LIST only without dot names", false, true, true, false, kept, cannotTell},
        {"SIZE answered 550, MLSD and a LIST without dot names", true, false, true, false, kept, absent},
        {"SIZE answered 550, LIST only without dot names", true, true, true, false, cannotTell, cannotTell},
        {"SIZE answered 550, LIST only without dot names but LIST -a", true, true, true, true, kept, absent},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FtpPeerOptions o;
        o.noMlsd = k.noMlsd;
        o.hideDotFiles = k.hideDotFiles;
        o.dotsWithA = k.dotsWithA;
        if (k.sizeRefused)
            o.refuse = {QStringLiteral("SIZE")};
        FtpPeer peer;
        ASSERT_TRUE(peer.start(o));
        writeFile(QDir(peer.root()).filePath(QStringLiteral(".lqpart-a.bin")), QByteArray(1234, 'k'));
        QDir(peer.root()).mkpath(QStringLiteral("folder"));
        FtpClient c;
        ASSERT_TRUE(c.open(optionsFor(peer))) << c.errorText().toStdString();
        EXPECT_EQ(c.fileSize(".lqpart-a.bin"), k.keptCopy) << peer.events().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(c.fileSize(".lqpart-b.bin"), k.goneCopy);
        // When the absent copy cannot be told, the call fails Refused and says that the listing
        // hides dot names.
        if (!k.goneCopy) {
            EXPECT_EQ(c.failure(), FtpFailure::Refused);
            EXPECT_EQ(c.errorText(), QStringLiteral("The server's listing does not show names beginning with a dot"));
        }
        // a.bin has no leading dot, so every listing can show its absence.
        EXPECT_EQ(c.fileSize("a.bin"), absent);
        // A folder is no file of that name, nor is it missing.
        EXPECT_EQ(c.fileSize("folder"), std::nullopt);
    }
}

// A rename refused at RNTO, after RNFR was taken up, is told apart from one refused at RNFR
// (a file not there, or no renames at all).
TEST(FtpClientFacts, ARenameRefusedOntoItsTargetIsToldApart)
{
    // noRenameOver makes the peer refuse RNTO onto an existing file. "RNFR locked" refuses RNFR
    // for locked.htm alone.
    FtpPeerOptions o;
    o.noRenameOver = true;
    o.refuse = {QStringLiteral("RNFR locked")};
    FtpPeer peer;
    ASSERT_TRUE(peer.start(o));
    for (const char *file : {"new.htm", "old.htm", "locked.htm"})
        writeFile(QDir(peer.root()).filePath(QString::fromLatin1(file)), "x");
    FtpClient c;
    ASSERT_TRUE(c.open(optionsFor(peer))) << c.errorText().toStdString();
    // old.htm exists, so RNFR is taken and RNTO refused, which sets renameTargetRefused.
    EXPECT_FALSE(c.rename("new.htm", "old.htm"));
    EXPECT_EQ(c.failure(), FtpFailure::Refused);
    EXPECT_TRUE(c.renameTargetRefused());
    // gone.htm is missing, so RNFR is refused and the flag stays false.
    EXPECT_FALSE(c.rename("gone.htm", "old.htm"));
    EXPECT_EQ(c.failure(), FtpFailure::Refused);
    EXPECT_FALSE(c.renameTargetRefused());
    EXPECT_FALSE(c.rename("locked.htm", "other.htm"));
    EXPECT_FALSE(c.renameTargetRefused());
    // A successful rename leaves the flag false after the refusals before it.
    EXPECT_TRUE(c.rename("new.htm", "newer.htm"));
    EXPECT_FALSE(c.renameTargetRefused());
}
