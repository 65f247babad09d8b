/*
 * End-to-end tests for the FTP window, its profile dialog and its options dialog, each run against
 * a local FTP peer started in the fixture. The dialog is modal, so every test queues its answer
 * with onDialog before it calls Form_Load or clicks Connect. The queued callback runs inside the
 * dialog's own event loop, and Form_Load returns only after the dialog has closed. Checks read the
 * window's lists, its status log, the prompts the code showed, the stored profiles and settings,
 * and the commands the peer received. TearDown waits for pending background work, drops the window
 * and disconnects the shared session.
 */
#include "core/settings.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "ftp/ftpoptions.h"
#include "ftp/ftpsession.h"
#include "ftp/profiles.h"
#include "ftp/ui/frmproxy.h"
#include "ftp/ui/newtran.h"
#include "ftp/ui/profileform.h"
#include "ftp/ui/register.h"
#include "ftpwindowtest.h"
#include "platform/secrets.h"
#include "support/peers.h"
#include "support/testfiles.h"
#include "support/testhome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace ftp;

namespace {

using ftpwindowtest::click;
using ftpwindowtest::FtpWindowTest;
using ftpwindowtest::lines;
using ftpwindowtest::settle;
using ftpwindowtest::texts;
using testfiles::writeFile;

// Fixture whose login folder holds one folder, www, and one file, index.htm. Most tests below
// expect exactly these two entries in the remote lists.
class NewtranTest : public FtpWindowTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the test home is ready before the peer starts and before
        // any setting is read.
        TestHome::SetUp();
        ASSERT_TRUE(peer.start());
        QDir(peer.root()).mkpath(QStringLiteral("www"));
        writeFile(QDir(peer.root()).filePath(QStringLiteral("index.htm")), "<p>x</p>");
        host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    }
    // Fills only host, user and password, so the profile name box keeps whatever it holds; a
    // connection made this way is typed by hand rather than chosen from a profile.
    static void fill(profileform *d, const QString &host, const QString &password)
    {
        d->hostname_t->setText(host);
        d->userid_t->setText(QStringLiteral("user"));
        d->password_t->setText(password);
    }

    // Opens the window; the profile dialog connects with the given password.
    void open(const QString &password = QStringLiteral("secret"))
    {
        // Queued before Form_Load: Form_Load shows the dialog modally, and the timer fires inside
        // that modal loop.
        onDialog([this, password](profileform *d) {
            fill(d, host, password);
            click(d->connect_b);
        });
        // Any earlier window is destroyed here when the pointer is replaced.
        window = std::make_unique<newtran>();
        window->show();
        // On return the connection attempt has finished, so callers can assert on flag straight
        // away.
        window->Form_Load();
    }

    // Only works while the window is disconnected; then Command15 reads Connect and clicking it
    // opens the profile dialog again.
    void reconnect()
    {
        onDialog([this](profileform *d) {
            fill(d, host, QStringLiteral("secret"));
            click(d->connect_b);
        });
        click(window->Command15);
    }

    QString host;
};

} // namespace

// After a good login the window's flag is "C", the button reads Disconnect, and the remote panes
// split the login folder into www under folders and index.htm under files.
TEST_F(NewtranTest, ConnectShowsTheLoginFolder)
{
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("FTP - Lumenquill Wizard"));
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Disconnect"));
    // The root folder shows no ".." entry; compare the deeper folders below, where ".." comes
    // first.
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("www")});
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("index.htm")});
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/"));
    EXPECT_TRUE(window->Frame2->isEnabled());
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("Loading")));
    // The leading "^ " on each header marks the list as sorted by name.
    EXPECT_EQ(window->ListView1->headerItem()->text(0), QStringLiteral("^ Folder name"));
    EXPECT_EQ(window->ListView2->headerItem()->text(0), QStringLiteral("^ File name"));
}

// With the login folder emptied, neither list gets entries and the log says so instead.
TEST_F(NewtranTest, EmptyLoginFolderOffersNoWayUp)
{
    ASSERT_TRUE(QDir(QDir(peer.root()).filePath(QStringLiteral("www"))).removeRecursively());
    ASSERT_TRUE(QFile::remove(QDir(peer.root()).filePath(QStringLiteral("index.htm"))));
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/"));
    EXPECT_EQ(texts(window->ListView1), QStringList());
    EXPECT_EQ(texts(window->ListView2), QStringList());
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("This directory is empty!")));
}

// The callback drives both attempts while the dialog stays open, so Form_Load returns only after
// the second, correct password.
TEST_F(NewtranTest, RefusedPasswordThenTheRightOne)
{
    bool stillOpen = false;
    onDialog([&](profileform *d) {
        fill(d, host, QStringLiteral("wrong-pw"));
        click(d->connect_b);
        // Read right after the refused attempt: the dialog must not have closed on failure.
        stillOpen = d->isVisible();
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Connection Failed"));
        // The dialog's parent is the window under test, which is how its state is reached while
        // the dialog still blocks.
        auto *w = qobject_cast<newtran *>(d->parentWidget());
        EXPECT_EQ(w->Text4->text(), QString());
        EXPECT_FALSE(w->Frame2->isEnabled());
        EXPECT_TRUE(w->flag.isEmpty());
        const QStringList log = lines(w->slist);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
            return l.startsWith(QLatin1String("530"));
        })) << log.join(QLatin1Char('|')).toStdString();
        // The 530 refusal is logged, but the typed password must appear on no log line.
        for (const QString &l : log)
            EXPECT_FALSE(l.contains(QLatin1String("wrong-pw")));
        d->password_t->setText(QStringLiteral("secret"));
        click(d->connect_b);
    });
    window = std::make_unique<newtran>();
    window->show();
    // Returns after the second attempt; stillOpen was recorded during the first one.
    window->Form_Load();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(window->flag, QStringLiteral("C"));
    // The refused attempt left the path box empty: the new connection starts in the login folder.
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/"));
}

// A peer that delays its greeting, with the time-out setting at 1, must fail the connection and
// log the time-out in seconds.
TEST_F(NewtranTest, SilentServerFailsWithATimeoutReason)
{
    FtpPeerOptions o;
    o.greetingDelay = 30;
    FtpPeer silent;
    ASSERT_TRUE(silent.start(o));
    host = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    // Saved before open() so the connection reads the 1-second value when it starts.
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("1"));
    open();
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_TRUE(prompts.messages().contains(QStringLiteral("Connection Failed")));
    const QStringList log = lines(window->slist);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
        return l.startsWith(QLatin1String("No answer within 1 seconds"));
    })) << log.join(QLatin1Char('|')).toStdString();
}

// Covers two start points: the local pane opens in startup_dir, and a reconnect opens the remote
// pane in whatever path was typed into Text4.
TEST_F(NewtranTest, ReconnectStartsInTheTypedFolderAndListsTheStartFolder)
{
    QTemporaryDir local;
    QDir(local.path()).mkpath(QStringLiteral("site/img"));
    writeFile(QDir(local.path()).filePath(QStringLiteral("site/page.htm")), "x");
    // Points the local pane at site, which holds one folder, img, and one file, page.htm.
    core::save_setting(QStringLiteral("startup_dir"), QDir(local.path()).filePath(QStringLiteral("site")));
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    // The local path box always ends with a separator, e.g. "<tmp>/site/" for the startup folder
    // "<tmp>/site".
    EXPECT_EQ(window->Text2->text(), QDir(local.path()).filePath(QStringLiteral("site/")));
    EXPECT_TRUE(texts(window->ListView3).contains(QStringLiteral("img")));
    EXPECT_EQ(texts(window->ListView4), QStringList{QStringLiteral("page.htm")});

    // Typed while connected; the next connection reads it as its start folder.
    window->Text4->setText(QStringLiteral("/www"));
    click(window->Command15); // Disconnect
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(window->Frame2->isEnabled());
    const QString missing = QDir(local.path()).filePath(QStringLiteral("missing"));
    // Pointing startup_dir at a folder that does not exist must not stop the connection; it only
    // adds a log line.
    core::save_setting(QStringLiteral("startup_dir"), missing);
    reconnect();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    // The typed "/www" comes back with a trailing slash, the same form the root takes as "/".
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    EXPECT_TRUE(
        lines(window->slist).contains(QStringLiteral("Initial directory ") + missing + QStringLiteral(" not found")));
    // Every pane keeps a single column after the reconnect.
    for (QTreeWidget *list : {window->ListView1, window->ListView2, window->ListView3, window->ListView4})
        EXPECT_EQ(list->columnCount(), 1) << list->objectName().toStdString();
}

// With no startup_dir set, the local pane falls back to the folder named by HOME.
TEST_F(NewtranTest, WithoutAStartFolderTheLocalPaneShowsTheHomeFolder)
{
    // Guards the premise: a startup_dir left over from another test would hide the fallback.
    ASSERT_TRUE(core::setting(QStringLiteral("startup_dir")).trimmed().isEmpty());
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("site"));
    writeFile(QDir(home.path()).filePath(QStringLiteral("page.htm")), "x");
    const QByteArray savedHome = qgetenv("HOME");
    // Set only for the span of open(), which returns once the dialog and the local listing are
    // done; it is restored straight after.
    qputenv("HOME", home.path().toUtf8());
    open();
    qputenv("HOME", savedHome);
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    // The drive combo's current data is the bare home path, while Text2 adds the trailing
    // separator.
    EXPECT_EQ(window->drv->currentData().toString(), home.path());
    EXPECT_EQ(window->Text2->text(), home.path() + QLatin1Char('/'));
    EXPECT_TRUE(texts(window->ListView3).contains(QStringLiteral("site")));
    EXPECT_EQ(texts(window->ListView4), QStringList{QStringLiteral("page.htm")});
}

// A remote path longer than 255 characters survives the disconnect and the reconnect without being
// cut.
TEST_F(NewtranTest, LongRemotePathIsShownWhole)
{
    QString path;
    // Each segment "/folderNN" is 9 characters, so 30 of them give 270, above the 255 checked
    // next.
    for (int i = 0; i < 30; ++i)
        path += QStringLiteral("/folder%1").arg(i, 2, 10, QLatin1Char('0'));
    ASSERT_GT(path.size(), 255);
    // mid(1) drops the leading slash so mkpath creates the tree under the peer's root and not at
    // the filesystem root.
    ASSERT_TRUE(QDir(peer.root()).mkpath(path.mid(1)));
    open();
    window->Text4->setText(path);
    click(window->Command15); // Disconnect
    reconnect();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    EXPECT_EQ(window->Text4->text(), path + QLatin1Char('/'));
    // The deepest folder is empty, so only the way-up entry is listed.
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("..")});
}

// Command17 closes the session with two log lines and a QUIT only when a connection is up; when
// none is up it adds nothing.
TEST_F(NewtranTest, ExitSaysGoodbyeOnlyWhenConnected)
{
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    click(window->Command17);
    const QStringList log = lines(window->slist);
    ASSERT_GE(log.size(), 2);
    // Both lines keep a trailing space, and they must be the last two in the log.
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QStringLiteral("Disconnecting "), QStringLiteral("Bye ")}));
    EXPECT_EQ(peer.eventsEndingWith(QStringLiteral("CMD QUIT")).last(), QStringLiteral("CMD QUIT"));
    EXPECT_FALSE(FtpSession::instance().ftp_connected());

    // Cancelling the dialog leaves the new window unconnected, with only the "Loading" line it
    // writes first.
    onDialog([](profileform *d) { click(d->cancel); });
    window = std::make_unique<newtran>();
    window->Form_Load();
    EXPECT_EQ(lines(window->slist), QStringList{QStringLiteral("Loading")});
    EXPECT_FALSE(window->Frame2->isEnabled());
    // Exit while unconnected must neither log nor fail.
    click(window->Command17);
    EXPECT_EQ(lines(window->slist), QStringList{QStringLiteral("Loading")});
}

// Closing through the window frame still sends QUIT to the server but adds no line to the status
// log.
TEST_F(NewtranTest, CloseBoxDisconnectsWithoutLines)
{
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    const int before = window->slist->count();
    // close() runs the close handling synchronously, so the counts can be compared straight after.
    window->close();
    EXPECT_EQ(window->slist->count(), before);
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_EQ(peer.eventsEndingWith(QStringLiteral("CMD QUIT")).last(), QStringLiteral("CMD QUIT"));
}

// Names holding "..", a slash or a tab are dropped from both remote lists, and one summary line
// counts them.
TEST_F(NewtranTest, UnsafeRemoteNamesAreLeftOut)
{
    FtpPeerOptions o;
    // These names come on top of the peer's real entries, so ok.htm is the only file that may
    // remain.
    o.extraEntries = {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("tab\tname")};
    FtpPeer hostile;
    ASSERT_TRUE(hostile.start(o));
    writeFile(QDir(hostile.root()).filePath(QStringLiteral("ok.htm")), "ok");
    host = QStringLiteral("127.0.0.1:%1").arg(hostile.port());
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("ok.htm")});
    EXPECT_TRUE(texts(window->ListView1).isEmpty());
    const QStringList log = lines(window->slist);
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const QString &l) { return l.contains(QLatin1String("left out")); }),
        1);
    // Three entries are dropped, yet exactly one log line reports them.
    EXPECT_TRUE(log.contains(QStringLiteral("3 entries with names that cannot be used safely were left out")));
}

// A server that does not sort (its made-up entries come after the folder's own ones):
// both lists are in name order, as their headers' mark says; ".." stays first.
TEST_F(NewtranTest, TheRemoteListsAreInNameOrderAsTheirHeadersShow)
{
    // The extra entries are sent after the folder's real ones, so the window itself must sort
    // them.
    FtpPeerOptions o;
    o.extraEntries = {QStringLiteral("aardvark.txt"), QStringLiteral("Middle.gif")};
    FtpPeer unsorted;
    ASSERT_TRUE(unsorted.start(o));
    const QDir root(unsorted.root());
    for (const char *folder : {"www", "Img", "cgi-bin", "www/zeta", "www/Alpha"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    for (const char *file : {"beta.htm", "Zeta.htm", "alpha.htm", "www/b.htm", "www/A.htm"})
        writeFile(root.filePath(QString::fromLatin1(file)), "x");
    host = QStringLiteral("127.0.0.1:%1").arg(unsorted.port());
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    // The order ignores case: "cgi-bin" before "Img" before "www", and "Middle.gif" between
    // "beta.htm" and "Zeta.htm".
    EXPECT_EQ(texts(window->ListView1),
              (QStringList{QStringLiteral("cgi-bin"), QStringLiteral("Img"), QStringLiteral("www")}));
    EXPECT_EQ(texts(window->ListView2),
              (QStringList{QStringLiteral("aardvark.txt"), QStringLiteral("alpha.htm"), QStringLiteral("beta.htm"),
                           QStringLiteral("Middle.gif"), QStringLiteral("Zeta.htm")}));

    // Index 2 is www in the sorted list checked above; Command11 opens the folder that is
    // selected.
    window->ListView1->setCurrentItem(window->ListView1->topLevelItem(2));
    click(window->Command11);
    ASSERT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    EXPECT_EQ(texts(window->ListView1),
              (QStringList{QStringLiteral(".."), QStringLiteral("Alpha"), QStringLiteral("zeta")}));
    // Inside www, ".." stays first, and Alpha and zeta keep case-insensitive order after it.
    EXPECT_EQ(texts(window->ListView2), (QStringList{QStringLiteral("A.htm"), QStringLiteral("b.htm")}));
}

// A login folder whose listing never ends: the window shows what was read and
// says once that the listing was cut; the pane stays usable.
TEST_F(NewtranTest, EndlessListingIsCutAndSaidSo)
{
    // The peer is told to stream a listing that never ends; the window must stop at
    // platform::kMaxListingEntries.
    FtpPeerOptions o;
    o.endlessListing = 12;
    FtpPeer endless;
    ASSERT_TRUE(endless.start(o));
    QDir(endless.root()).mkpath(QStringLiteral("www"));
    writeFile(QDir(endless.root()).filePath(QStringLiteral("www/a.htm")), "a");
    host = QStringLiteral("127.0.0.1:%1").arg(endless.port());
    open();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    // Entries past the limit are dropped, so the file list holds exactly that many.
    EXPECT_EQ(window->ListView2->topLevelItemCount(), platform::kMaxListingEntries);
    EXPECT_EQ(window->ListView2->topLevelItem(0)->text(0), QStringLiteral("f000000001xx"));
    const QStringList log = lines(window->slist);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const QString &l) { return l.startsWith(QLatin1String("The listing was cut")); }),
              1);
    // The line states the limit as the number 100000.
    EXPECT_TRUE(log.contains(QStringLiteral("The listing was cut: the folder holds more entries than can be shown, "
                                            "only the first 100000 are listed")))
        << log.join('|').toStdString();
    EXPECT_TRUE(window->Frame2->isEnabled());

    // Typing a path and pressing Command6 moves the pane to it, which shows the cut listing did
    // not leave the pane blocked.
    window->Text4->setText(QStringLiteral("/www"));
    click(window->Command6);
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("a.htm")});
}

// A self-signed TLS peer triggers a trust question; declining fails the connection, and accepting
// stores the fingerprint under the profile.
TEST_F(NewtranTest, UntrustedCertificateIsAskedAbout)
{
    FtpPeerOptions o;
    o.tls = true;
    FtpPeer secure;
    ASSERT_TRUE(secure.start(o));
    host = QStringLiteral("127.0.0.1:%1").arg(secure.port());
    onDialog([&](profileform *d) {
        // A profile name is needed here because the trusted fingerprint is stored per profile.
        d->profile_C->setEditText(QStringLiteral("Secure"));
        fill(d, host, QStringLiteral("secret"));
        // Answers are queued before each click: the certificate question is the prompt answered,
        // and the failure notice follows it.
        prompts.answer(core::MsgAnswer::No);
        click(d->connect_b);
        const QStringList shown = prompts.messages();
        ASSERT_GE(shown.size(), 2);
        EXPECT_TRUE(
            shown.at(shown.size() - 2).startsWith(QStringLiteral("The certificate of 127.0.0.1 cannot be verified (")));
        EXPECT_TRUE(shown.at(shown.size() - 2).contains(secure.fingerprint()));
        EXPECT_EQ(shown.last(), QStringLiteral("Connection Failed"));
        // The second attempt accepts the certificate, and the dialog then closes on the successful
        // login.
        prompts.answer(core::MsgAnswer::Yes);
        click(d->connect_b);
    });
    window = std::make_unique<newtran>();
    window->Form_Load();
    EXPECT_EQ(window->flag, QStringLiteral("C"));
    // The lookup uses the lower-case name "secure" and must still find the fingerprint trusted
    // under "Secure".
    EXPECT_EQ(FtpSession::trustedFingerprint(QStringLiteral("secure")), secure.fingerprint());
    // The login ran under TLS: the server refuses USER before AUTH.
    EXPECT_TRUE(secure.events().contains(QStringLiteral("LOGIN user")));
}

// A profile whose certificate was trusted reaches a server that no longer offers TLS (switched
// off, or another in its place): no login, and the window says why.
TEST_F(NewtranTest, ATrustedProfileGivesNoPasswordToAServerWithoutTls)
{
    // First connects the profile to the TLS peer and trusts its certificate, then points the same
    // profile at the fixture's plain peer.
    FtpPeerOptions o;
    o.tls = true;
    FtpPeer secure;
    ASSERT_TRUE(secure.start(o));
    onDialog([&](profileform *d) {
        d->profile_C->setEditText(QStringLiteral("Secure"));
        fill(d, QStringLiteral("127.0.0.1:%1").arg(secure.port()), QStringLiteral("secret"));
        // Yes is queued in advance so the certificate question is answered as soon as it comes.
        prompts.answer(core::MsgAnswer::Yes);
        click(d->connect_b);
    });
    window = std::make_unique<newtran>();
    window->show();
    window->Form_Load();
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    // Disconnecting leaves the window ready for Command15 to open the dialog again.
    click(window->Command15); // Disconnect

    bool stillOpen = false;
    QStringList log;
    onDialog([&](profileform *d) {
        d->profile_C->setEditText(QStringLiteral("Secure"));
        // host still holds the fixture peer's address, and that peer offers no TLS.
        fill(d, host, QStringLiteral("secret")); // the server without TLS
        click(d->connect_b);
        stillOpen = d->isVisible();
        log = lines(window->slist);
    });
    // Opens the dialog queued above; the callback has already copied the log before the click
    // returns.
    click(window->Command15);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Connection Failed"));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "The server no longer offers an encrypted connection (its answer to AUTH TLS: 500 Command \"AUTH\" not "
        "understood.): the password was not sent; this profile's certificate was trusted, so it logs in and "
        "transfers over TLS only")))
        << log.join(QLatin1Char('|')).toStdString();
    const QStringList seen = peer.events();
    // The peer's events show that AUTH was tried and that neither the user name nor the password
    // ever reached it.
    EXPECT_GE(countEvents(seen, QStringLiteral("CMD AUTH")), 1);
    EXPECT_EQ(countEvents(seen, QStringLiteral("CMD USER")), 0);
    EXPECT_EQ(countEvents(seen, QStringLiteral("CMD PASS")), 0);
    EXPECT_EQ(countEvents(seen, QStringLiteral("LOGIN")), 0);
}

// The question about a certificate says what is wrong with it, not only that it is self-signed.
TEST_F(NewtranTest, AnExpiredCertificateIsAskedAboutAsExpired)
{
    // The peer serves a certificate that is both expired and self-signed, and the question must
    // name both reasons.
    FtpPeerOptions o;
    o.tls = true;
    o.certExpired = true;
    FtpPeer expired;
    ASSERT_TRUE(expired.start(o));
    host = QStringLiteral("127.0.0.1:%1").arg(expired.port());
    // Queued before open() so the question gets No and the connection fails.
    prompts.answer(core::MsgAnswer::No);
    open();
    EXPECT_TRUE(window->flag.isEmpty());
    // The expected expiry date is yesterday's UTC date in ISO form, the date the expired
    // certificate carries.
    const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).date().toString(Qt::ISODate);
    EXPECT_TRUE(prompts.messages().contains(
        QStringLiteral("The certificate of 127.0.0.1 cannot be verified (it expired on %1; it is self-signed). "
                       "SHA-256 fingerprint: %2. Trust this certificate for this profile?")
            .arg(yesterday, expired.fingerprint())))
        << prompts.messages().join(QLatin1Char('|')).toStdString();
    // Declining the certificate ends the attempt before any login command is sent.
    EXPECT_EQ(countEvents(expired.events(), QStringLiteral("CMD USER")), 0);
}

// Opens the dialog on an unshown window and runs f inside it; Form_Load returns once the dialog
// has closed.
class ProfileformTest : public NewtranTest {
protected:
    void openDialog(const std::function<void(profileform *)> &f)
    {
        onDialog(f);
        window = std::make_unique<newtran>();
        window->Form_Load();
    }
};

// Save checks the four fields in a fixed order, stores only when all pass, and asks before
// overwriting a profile of the same name.
TEST_F(ProfileformTest, SaveChecksInOrderThenStores)
{
    openDialog([&](profileform *d) {
        // In each step exactly one field is bad and all the fields before it are good, so the
        // message shown tells which check came first: profile, then host, user and password.
        struct Step {
            const char *profile, *host, *user, *password, *message;
        } steps[] = {
            {" ", "h", "u", "p", "Please enter profile name"},
            {"Site", " ", "u", "p", "Please enter hostname or address"},
            {"Site", "h", "", "p", "Please enter username for ftp"},
            {"Site", "h", "u", "  ", "Please enter Password for this ftp"},
        };
        for (const Step &s : steps) {
            d->profile_C->setEditText(QString::fromUtf8(s.profile));
            d->hostname_t->setText(QString::fromUtf8(s.host));
            d->userid_t->setText(QString::fromUtf8(s.user));
            d->password_t->setText(QString::fromUtf8(s.password));
            click(d->save);
            EXPECT_EQ(prompts.lastMessage(), QString::fromUtf8(s.message));
        }
        // None of the refused saves wrote a row.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from host_details")).toInt(), 0);

        d->profile_C->setEditText(QStringLiteral("Site"));
        // The password keeps its surrounding spaces and its quote; the load below must give it
        // back unchanged.
        fill(d, host, QStringLiteral(" p'ss "));
        click(d->save);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from host_details")).toInt(), 1);
        // The stored column must not hold the plain password text.
        EXPECT_FALSE(
            scalar(QStringLiteral("select hostpassword from host_details")).toString().contains(QLatin1String("p'ss")));

        // "site" differs from the saved "Site" only in case, and Save still treats it as the same
        // name and asks before overwriting.
        d->profile_C->setEditText(QStringLiteral("site"));
        d->comment_t->setText(QStringLiteral("changed"));
        prompts.answer(core::MsgAnswer::Cancel);
        click(d->save);
        // Cancel leaves the stored row untouched, so the comment is still empty.
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Profile name already exists. Overwrite it"));
        EXPECT_EQ(scalar(QStringLiteral("select hostcomment from host_details")).toString(), QString());
        prompts.answer(core::MsgAnswer::Ok);
        click(d->save);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from host_details")).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select hostcomment from host_details")).toString(), QStringLiteral("changed"));
        // Ok overwrites in place: one row and one combo entry remain.
        EXPECT_EQ(d->profile_C->count(), 1);

        // New clears the fields; choosing the profile again refills them from storage.
        click(d->new_b);
        EXPECT_EQ(d->password_t->text(), QString());
        d->profile_C->setCurrentIndex(0);
        Q_EMIT d->profile_C->activated(0);
        // The spaces around the password survive the store and the load.
        EXPECT_EQ(d->password_t->text(), QStringLiteral(" p'ss "));
        EXPECT_EQ(d->hostname_t->text(), host);

        // Delete removes both the combo entry and the stored row, and empties all four boxes.
        click(d->delete_b);
        EXPECT_EQ(d->profile_C->count(), 0);
        for (QLineEdit *e : {d->hostname_t, d->userid_t, d->password_t, d->comment_t})
            EXPECT_EQ(e->text(), QString()) << e->objectName().toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from host_details")).toInt(), 0);

        // With the host box empty, Connect shows a message and does not connect; the assertions
        // after the dialog confirm it.
        click(d->connect_b);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("you should type the Host Name"));
    });
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
}

// Two profiles, one saved through save_profile and one inserted directly with a plain password,
// are both listed; picking one and pressing Enter connects.
TEST_F(ProfileformTest, ChosenProfileConnects)
{
    save_profile({QStringLiteral("Site"), host, QStringLiteral("user"), QStringLiteral("secret"), {}});
    // Both rows use the same host, user and password, so either entry at index 1 leads to the same
    // login.
    sql(QStringLiteral(
            "insert into host_details (hostname,hostip,hostusername,hostpassword) values ('Plain',?,'user','secret')"),
        {host});
    openDialog([&](profileform *d) {
        EXPECT_EQ(d->profile_C->count(), 2);
        d->profile_C->setCurrentIndex(1);
        Q_EMIT d->profile_C->activated(1);
        EXPECT_EQ(d->password_t->text(), QStringLiteral("secret"));
        // settle() lets the connection started by Enter finish before the dialog callback returns.
        QTest::keyClick(d->password_t, Qt::Key_Return); // Enter presses Connect
        settle();
    });
    EXPECT_EQ(window->flag, QStringLiteral("C"));
}

// The dialog opens on the profile last connected with, its details filled in.
TEST_F(ProfileformTest, TheProfileLastConnectedWithIsChosenAgain)
{
    // Two saved profiles; the dialog starts on neither until one has been used to connect.
    save_profile(
        {QStringLiteral("First"), QStringLiteral("first.example"), QStringLiteral("u1"), QStringLiteral("pw1"), {}});
    save_profile(
        {QStringLiteral("Site"), host, QStringLiteral("user"), QStringLiteral("secret"), QStringLiteral("web host")});
    openDialog([&](profileform *d) {
        // With no profile used yet, the combo text and the boxes start empty.
        EXPECT_EQ(d->profile_C->currentText(), QString()); // nothing used yet
        EXPECT_EQ(d->hostname_t->text(), QString());
        d->profile_C->setCurrentIndex(1);
        Q_EMIT d->profile_C->activated(1);
        click(d->connect_b);
    });
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    click(window->Command17);

    // A connection typed by hand leaves the profile last used as it was.
    openDialog([&](profileform *d) {
        // Reopened after a connection through "Site": the combo is back on it and every box is
        // filled from it.
        EXPECT_EQ(d->profile_C->currentText(), QStringLiteral("Site"));
        EXPECT_EQ(d->hostname_t->text(), host);
        EXPECT_EQ(d->userid_t->text(), QStringLiteral("user"));
        EXPECT_EQ(d->password_t->text(), QStringLiteral("secret"));
        EXPECT_EQ(d->comment_t->text(), QStringLiteral("web host"));
        // New followed by a hand-typed host connects without a profile.
        click(d->new_b);
        fill(d, host, QStringLiteral("secret"));
        click(d->connect_b);
    });
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    click(window->Command17);
    openDialog([&](profileform *d) { EXPECT_EQ(d->profile_C->currentText(), QStringLiteral("Site")); });

    // Gone from the list: nothing is chosen.
    delete_profile(QStringLiteral("Site"));
    // After "Site" is deleted, the dialog finds no remembered profile to select and leaves the
    // boxes empty.
    openDialog([&](profileform *d) {
        EXPECT_EQ(d->profile_C->currentText(), QString());
        EXPECT_EQ(d->hostname_t->text(), QString());
    });
}

// A profile whose password was protected with another key shows its own host and
// user with the password box empty; saving it keeps them.
TEST_F(ProfileformTest, UnreadablePasswordShowsThatProfilesOwnDetails)
{
    // Protected with the key in use at this point; removing the key file next leaves this value
    // unreadable under the key used afterwards.
    const QString foreign = platform::protectSecret(QStringLiteral("old"));
    QFile::remove(platform::secretKeyPath());
    save_profile({QStringLiteral("Good"), host, QStringLiteral("gooduser"), QStringLiteral("secret"),
                  QStringLiteral("main site")});
    sql(QStringLiteral("insert into host_details (hostname,hostip,hostusername,hostpassword,hostcomment) values "
                       "('Site','site.example:2121','siteuser',?,'shop')"),
        {foreign});
    openDialog([&](profileform *d) {
        ASSERT_EQ(d->profile_C->count(), 2);
        ASSERT_EQ(d->profile_C->itemText(0), QStringLiteral("Good"));
        d->profile_C->setFocus();
        // Keyboard moves through the combo fire the same handler as a click: the first Down
        // selects Good, the second selects Site.
        QTest::keyClick(d->profile_C, Qt::Key_Down); // Good
        ASSERT_EQ(d->hostname_t->text(), host);
        ASSERT_EQ(d->password_t->text(), QStringLiteral("secret"));
        prompts.clear();
        QTest::keyClick(d->profile_C, Qt::Key_Down); // Site
        // Exactly one prompt appears, the message for an unreadable password.
        EXPECT_EQ(prompts.messages(), QStringList{unreadablePasswordText});
        EXPECT_EQ(d->hostname_t->text(), QStringLiteral("site.example:2121"));
        EXPECT_EQ(d->userid_t->text(), QStringLiteral("siteuser"));
        EXPECT_EQ(d->comment_t->text(), QStringLiteral("shop"));
        EXPECT_EQ(d->password_t->text(), QString());
        // Focus is moved to the empty password box so the user can type a new one.
        EXPECT_EQ(d->focusWidget(), d->password_t);
        // Writes a picture of this state only when LQ_SCREENSHOT_DIR is set.
        if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
            d->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/profileform_unreadable.png"));

        // Saving under the existing name "Site" asks to overwrite, and Ok is queued for that
        // question.
        QTest::keyClicks(d->password_t, QStringLiteral("new pw"));
        prompts.answer(core::MsgAnswer::Ok); // overwrite
        click(d->save);
    });
    // The stored profile keeps the host, user and comment that were shown and takes the new
    // password; Good is left as it was.
    const std::optional<Profile> site = load_profile(QStringLiteral("Site"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->host, QStringLiteral("site.example:2121"));
    EXPECT_EQ(site->user, QStringLiteral("siteuser"));
    EXPECT_EQ(site->password, QStringLiteral("new pw"));
    EXPECT_EQ(site->comment, QStringLiteral("shop"));
    const std::optional<Profile> good = load_profile(QStringLiteral("Good"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->host, host);
    EXPECT_EQ(good->user, QStringLiteral("gooduser"));
}

// Needs only the test home, no FTP peer.
class FrmproxyScreen : public TestHome {};

TEST_F(FrmproxyScreen, OkChecksTheTimeoutAndPort)
{
    // Empty, zero, above 300, non-numeric, beyond any port, exponent and hex inputs are all
    // refused with the same message, store nothing and keep the dialog open.
    for (const char *bad : {"", "0", "301", "abc", "70000", "1e2", "0x10"}) {
        frmproxy d;
        d.timeout_t->setText(QString::fromUtf8(bad));
        prompts.clear();
        QSignalSpy accepted(&d, &QDialog::accepted);
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter value between 1-300")) << bad;
        EXPECT_EQ(core::setting(QStringLiteral("timeout")), QString()) << bad;
        EXPECT_EQ(accepted.size(), 0) << bad;
    }
    frmproxy d;
    // "2.5" passes the check and is stored as "2", so the fraction is dropped.
    d.timeout_t->setText(QStringLiteral("2.5"));
    QTest::mouseClick(d.Check1, Qt::LeftButton);
    EXPECT_TRUE(d.Text1->isEnabled());
    d.Text1->setText(QStringLiteral("proxy.lan"));
    // Typed key by key so the port box's input handling applies; "10080" must come through whole.
    QTest::keyClicks(d.Text2, QStringLiteral("10080"));
    EXPECT_EQ(d.Text2->text(), QStringLiteral("10080"));
    QSignalSpy accepted(&d, &QDialog::accepted);
    QTest::mouseClick(d.Command1, Qt::LeftButton);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_EQ(core::setting(QStringLiteral("timeout")), QStringLiteral("2"));
    // Host and port are stored together as "host:port".
    EXPECT_EQ(core::setting(QStringLiteral("proxy")), QStringLiteral("proxy.lan:10080"));

    frmproxy again;
    EXPECT_TRUE(again.Check1->isChecked());
    EXPECT_EQ(again.Text2->text(), QStringLiteral("10080"));
    // Unchecking disables and empties the host box, yet Ok keeps the stored proxy and only sets
    // useproxy to "false".
    QTest::mouseClick(again.Check1, Qt::LeftButton);
    EXPECT_FALSE(again.Text1->isEnabled());
    EXPECT_EQ(again.Text1->text(), QString());
    QTest::mouseClick(again.Command1, Qt::LeftButton);
    EXPECT_EQ(core::setting(QStringLiteral("useproxy")), QStringLiteral("false"));
    EXPECT_EQ(core::setting(QStringLiteral("proxy")), QStringLiteral("proxy.lan:10080"));

    // "TRUE" in capitals still ticks the box, and a proxy value without a colon fills neither the
    // host nor the port box.
    core::save_setting(QStringLiteral("useproxy"), QStringLiteral("TRUE"));
    core::save_setting(QStringLiteral("proxy"), QStringLiteral("nocolon"));
    frmproxy third;
    EXPECT_TRUE(third.Check1->isChecked());
    EXPECT_EQ(third.Text1->text(), QString());
    EXPECT_EQ(third.Text2->text(), QString());
}

// The box shows the time-out the connection uses: 60 seconds while none usable is stored.
TEST_F(FrmproxyScreen, TheTimeoutBoxShowsTheTimeOutInForce)
{
    // Each stored value paired with what the box must show; stored values that are empty,
    // non-numeric or 0 fall back to 60.
    const struct {
        const char *stored; // nullptr: never stored
        const char *shown;
    } cases[] = {{nullptr, "60"}, {"45", "45"}, {"", "60"}, {"abc", "60"}, {"0", "60"}, {"300", "300"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(never stored)");
        if (c.stored)
            core::save_setting(QStringLiteral("timeout"), QString::fromLatin1(c.stored));
        frmproxy d;
        EXPECT_EQ(d.timeout_t->text(), QString::fromLatin1(c.shown));
        // The box and effective_timeout() must agree, e.g. "abc" stored gives 60 in both.
        EXPECT_EQ(effective_timeout(), QString::fromLatin1(c.shown).toInt());
        // Ok on the dialog as it opens stores that value and says nothing.
        prompts.clear();
        QSignalSpy accepted(&d, &QDialog::accepted);
        // Ok on the value as shown passes validation silently and writes it back, so a fallback 60
        // becomes stored.
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        EXPECT_EQ(accepted.size(), 1);
        EXPECT_TRUE(prompts.messages().isEmpty());
        EXPECT_EQ(core::setting(QStringLiteral("timeout")), QString::fromLatin1(c.shown));
    }
}

// Writes pictures of the three screens when LQ_SCREENSHOT_DIR is set and is skipped otherwise.
TEST_F(NewtranTest, ScreenshotForReview)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    QTemporaryDir local;
    QDir(local.path()).mkpath(QStringLiteral("site/img"));
    writeFile(QDir(local.path()).filePath(QStringLiteral("site/page.htm")), "x");
    core::save_setting(QStringLiteral("startup_dir"), QDir(local.path()).filePath(QStringLiteral("site")));
    save_profile(
        {QStringLiteral("Site"), host, QStringLiteral("user"), QStringLiteral("secret"), QStringLiteral("web host")});
    // Marks "Site" as last used so the dialog picture shows its details filled in.
    remember_used_profile(QStringLiteral("Site")); // the dialog opens on it
    onDialog([&](profileform *d) {
        EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/profileform.png")));
        click(d->connect_b);
    });
    window = std::make_unique<newtran>();
    window->show();
    window->Form_Load();
    // Taken after Form_Load returns, so the picture shows the connected window with both panes
    // listed.
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/newtran.png")));
    frmproxy options;
    options.show();
    EXPECT_TRUE(options.grab().save(dir + QStringLiteral("/frmproxy.png")));
}

// Opening the FTP item from the main menu shows the window inside the menu window; triggering it
// again only raises the open window and shows no second dialog.
TEST_F(NewtranTest, WebFormMenuOpensTheWindowOnce)
{
    // Starts from an empty screen registry and registers both core and FTP screens, so the menu
    // can load and find newtran by name.
    core::Screens::reset();
    core::register_screens();
    ftp::register_screens();
    auto *menu = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    menu->show();
    menu->refreshItems();
    QAction *item = menu->item(QStringLiteral("ftp"));
    ASSERT_TRUE(item->isEnabled());
    int dialogs = 0;
    onDialog([&](profileform *d) {
        ++dialogs;
        click(d->cancel);
    });
    // The dialog is modal, so its count is awaited below rather than read straight after
    // trigger().
    item->trigger();
    // Polls up to 30 seconds for the queued callback to have run once.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 30000);
    auto *w = core::Screens::find<newtran>(QStringLiteral("newtran"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->window(), menu); // a child window inside the main window
    EXPECT_EQ(lines(w->slist), QStringList{QStringLiteral("Loading")});
    item->trigger(); // already open: only brought to the front
    // A short wait gives a second dialog time to appear if the open window were opened again.
    QTest::qWait(50);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(core::Screens::find<newtran>(QStringLiteral("newtran")), w);
    click(w->Command17);
    // Exit from this window also unloads it from the registry.
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("newtran")));
    core::Screens::reset();
    // Deletes the objects queued for later deletion by the reset before TearDown runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
