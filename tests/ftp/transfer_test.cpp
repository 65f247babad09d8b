#include "core/aside.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/programend.h"
#include "core/settings.h"
#include "core/ui/chosenitem.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"
#include "ftp/ui/profileform.h"
#include "ftp/ui/register.h"
#include "ftpwindowtest.h"
#include "intake/intakestate.h"
#include "intake/ui/showdetails.h"
#include "platform/mailsender.h"
#include "platform/textfile.h"
#include "support/peers.h"
#include "support/programending.h"
#include "support/testfiles.h"
#include "support/testhome.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <utility>

using namespace ftp;

namespace {

using ftpwindowtest::click;
using ftpwindowtest::FtpWindowTest;
using ftpwindowtest::lines;
using ftpwindowtest::settle;
using ftpwindowtest::texts;
using testfiles::writeFile;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// The text with the random part of each upload's temporary name left out: ".lqpart-", 16 hex
// digits, "-" and the file's name reads ".lqpart-" and the file's name.
QString plain(QString text)
{
    static const QRegularExpression own(QStringLiteral("\\.lqpart-[0-9a-f]{16}-"));
    return text.replace(own, QStringLiteral(".lqpart-"));
}

QStringList plain(QStringList lines)
{
    for (QString &line : lines)
        line = plain(line);
    return lines;
}

// What the server saw, the temporary names plain.
QStringList plainEvents(const FtpPeer &server)
{
    return plain(server.events());
}

// The files of a server's folder with their bytes, the temporary names plain (two that read
// alike are both kept, one marked).
QMap<QString, QByteArray> serverFiles(const FtpPeer &server)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(server.root()).entryList(QDir::Files | QDir::Hidden)) {
        QString key = plain(name);
        while (out.contains(key))
            key += QStringLiteral(" (again)");
        out.insert(key, readFile(QDir(server.root()).filePath(name)));
    }
    return out;
}

// The names of a server folder's files that begin with ".lqpart-", as they are there.
QStringList temporaryFiles(const FtpPeer &server)
{
    return QDir(server.root()).entryList({QStringLiteral(".lqpart-*")}, QDir::Files | QDir::Hidden);
}

// The temporary files the server was given (STOR), in order.
QStringList storedTemporaries(const FtpPeer &server)
{
    QStringList out;
    for (const QString &e : server.events()) {
        if (e.startsWith(QStringLiteral("STOR .lqpart-")))
            out << e.section(QLatin1Char(' '), 1, 1);
    }
    return out;
}

// The program's error log; empty while nothing was logged.
QString errorLog()
{
    return plain(QFileInfo::exists(core::errorlog_path()) ? platform::readTextFile(core::errorlog_path()) : QString());
}

QByteArray bytes(int size, char seed)
{
    QByteArray out(size, 0);
    for (int i = 0; i < size; ++i)
        out[i] = char(seed + i * 7);
    return out;
}

// Selects the named entries as a user would: a click, then control-clicks.
void select(QTreeWidget *list, const QStringList &names)
{
    list->clearSelection();
    bool first = true;
    for (const QString &name : names) {
        QTreeWidgetItem *found = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == name)
                found = list->topLevelItem(i);
        }
        ASSERT_NE(found, nullptr) << name.toStdString();
        list->scrollToItem(found);
        const QPoint at = list->visualItemRect(found).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier, at);
        first = false;
    }
}

void doubleClick(QTreeWidget *list, const QString &name, bool settle = true)
{
    select(list, {name});
    QTreeWidgetItem *item = list->selectedItems().value(0);
    ASSERT_NE(item, nullptr);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (settle)
        ftpwindowtest::settle();
}

// The lines added to the log since a mark.
QStringList since(const QListWidget *list, int mark)
{
    return plain(lines(list).mid(mark));
}

int logins(const FtpPeer &peer)
{
    return countEvents(plainEvents(peer), QStringLiteral("LOGIN "));
}

// Once the server's log holds more than `after` lines starting with the event, starts its
// clock and acts, once. It looks every 50 ms while the screen thread waits on the work.
class OnServerEvent {
public:
    OnServerEvent(const FtpPeer &server, const QString &event, int after, std::function<void()> act)
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this, &server, event, after, act] {
            if (m_since.isValid() || countEvents(plainEvents(server), event) <= after)
                return;
            m_since.start();
            act();
        });
        m_watch.start(50);
    }
    // From the act until now; -1 while it has not come.
    qint64 elapsed() const { return m_since.isValid() ? m_since.elapsed() : -1; }
    void stop() { m_watch.stop(); }

private:
    QTimer m_watch;
    QElapsedTimer m_since;
};

// Clicks the middle of the widget with the pointer beside the program, without waiting
// for it: the click arrives while the screen thread waits on the work.
void pointerClick(QProcess &pointer, const QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    pointer.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// The window's ways to stop its work, each with the log lines it adds of its own
// and the state it leaves the window in.
enum class After { Unconnected, Exited, Closed };
struct StopAction {
    const char *name;
    std::function<void(newtran *)> press;
    QStringList lastLines;
    After after;
};

const QList<StopAction> &stopActions()
{
    static const QList<StopAction> actions{
        {"Disconnect", [](newtran *w) { click(w->Command15); }, {}, After::Unconnected},
        // Exit closes the window through the screen registry, which these tests leave out.
        {"Exit",
         [](newtran *w) { click(w->Command17); },
         {QStringLiteral("Disconnecting "), QStringLiteral("Bye ")},
         After::Exited},
        {"close box", [](newtran *w) { w->close(); }, {}, After::Closed},
    };
    return actions;
}

class TransferTest : public FtpWindowTest {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        QDir(local.path()).mkpath(QStringLiteral("site"));
        localDir = QDir(local.path()).filePath(QStringLiteral("site")) + QLatin1Char('/');
        core::save_setting(QStringLiteral("startup_dir"), localDir);
    }
    // Starts the peer (with www/ and index.htm) and opens the connected window.
    void open(const FtpPeerOptions &o = {})
    {
        ASSERT_TRUE(peer.start(o));
        QDir(peer.root()).mkpath(QStringLiteral("www"));
        writeFile(remote(QStringLiteral("index.htm")), "<p>old</p>");
        connectWindow();
    }
    // The profile dialog's boxes filled for the FTP server on this port.
    static void fillLogin(profileform *d, int port)
    {
        d->hostname_t->setText(QStringLiteral("127.0.0.1:%1").arg(port));
        d->userid_t->setText(QStringLiteral("user"));
        d->password_t->setText(QStringLiteral("secret"));
    }
    // The profile dialog, once shown, connects to the FTP server on this port.
    static void logInOnDialog(int port)
    {
        onDialog([port](profileform *d) {
            fillLogin(d, port);
            click(d->connect_b);
        });
    }
    // The window opened and logged in to the server through its profile dialog.
    void connectWindowTo(const FtpPeer &server)
    {
        logInOnDialog(server.port());
        window = std::make_unique<newtran>();
        window->show();
        window->Form_Load();
        ASSERT_EQ(window->flag, QStringLiteral("C"));
        ASSERT_EQ(window->Text2->text(), localDir);
    }
    void connectWindow() { connectWindowTo(peer); }

    // The window connected to a server that says nothing to CWD, with a folder "www" to change to.
    void openOnAServerSilentAtCwd()
    {
        core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
        FtpPeerOptions o;
        o.stalls = {QStringLiteral("CWD=600")};
        ASSERT_TRUE(peer.start(o));
        QDir(peer.root()).mkpath(QStringLiteral("www"));
        connectWindow();
    }

    // See DisconnectActsAtOnceWhileAnotherWindowWaitsInADialog; press clicks Disconnect.
    void disconnectWhileAnotherWindowWaitsInADialog(const std::function<void(newtran *)> &press)
    {
        openOnAServerSilentAtCwd();
        if (HasFatalFailure())
            return;
        // Beside the transfer window, so that neither it nor its dialog covers Disconnect.
        QWidget other;
        other.resize(300, 200);
        other.move(window->frameGeometry().right() + 40, window->y());
        other.show();
        bool disconnectedInTheDialog = false;
        qint64 took = -1;
        OnServerEvent opened(peer, QStringLiteral("CMD CWD"), 0, [&] {
            QDialog dialog(&other);
            dialog.setWindowModality(Qt::WindowModal);
            QTimer::singleShot(100, &dialog, [&] {
                QElapsedTimer clock;
                clock.start();
                press(window.get());
                disconnectedInTheDialog =
                    QTest::qWaitFor([&] { return window->Command15->text() == QLatin1String("Connect"); }, 20000);
                took = clock.elapsed();
                dialog.reject();
            });
            dialog.exec();
        });
        doubleClick(window->ListView1, QStringLiteral("www"), false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return took >= 0; }, 60000));
        opened.stop();
        EXPECT_TRUE(disconnectedInTheDialog);
        EXPECT_LT(took, 3000); // the time-out is 20 s
        EXPECT_FALSE(FtpSession::instance().ftp_connected());
    }

    // The server says nothing to the CWD of a double-clicked folder; meanwhile a reply is sent
    // from its window to a mail server that answers each mail 20 s late. Once that server holds
    // the reply, clickIt presses Disconnect: the folder change ends at once, not when the
    // reply's server answers.
    void disconnectWhileAReplyWaitsOnItsServer(const std::function<void(newtran *)> &clickIt,
                                               const std::function<bool(QWidget *reply)> &inSight = {})
    {
        SmtpPeer smtp;
        ASSERT_TRUE(smtp.start({}, {}, {}, {QStringLiteral("--slow-mail"), QStringLiteral("20")}));
        smtpConfig(smtp.port(), QStringLiteral("s@acme.com"), home()).save();
        platform::setDefaultSender(nullptr);
        QSqlQuery(core::db_conn())
            .exec(QStringLiteral(
                "INSERT INTO email_tbl (query, email, table_name) VALUES ('sales', 's@acme.com', 'sales')"));
        openOnAServerSilentAtCwd();
        if (HasFatalFailure())
            return;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QPointer<intake::Showdetails> reply;
        OnServerEvent send(peer, QStringLiteral("CMD CWD"), 0, [&] {
            intake::reply_handover() =
                intake::ReplyHandover{QStringLiteral("ann@x.com"), QStringLiteral("Offer"), QStringLiteral("Hello")};
            reply = new intake::Showdetails;
            reply->setAttribute(Qt::WA_DeleteOnClose);
            reply->show();
            reply->findChild<QComboBox *>(QStringLiteral("send_c"))->setCurrentIndex(1);
            reply->findChild<QPushButton *>(QStringLiteral("send_b"))->click();
            // The user goes back to the transfer window.
            window->raise();
            window->activateWindow();
        });
        QElapsedTimer sinceClick;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (sinceClick.isValid() || smtp.received(1, 0).isEmpty() || (inSight && reply && !inSight(reply)))
                return;
            sinceClick.start();
            clickIt(window.get());
        });
        press.start(50);
        const int mark = window->slist->count();
        doubleClick(window->ListView1, QStringLiteral("www"), false);
        // From the press until the window has acted on it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Command15->text() == QLatin1String("Connect"); }, 60000));
        const qint64 took = sinceClick.isValid() ? sinceClick.elapsed() : -1;
        press.stop();
        send.stop();
        EXPECT_TRUE(QTest::qWaitFor([] { return core::aside_underway() == 0; }, 60000));
        EXPECT_GE(took, 0) << "Disconnect was never pressed "
                           << prompts.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_LT(took, 3000); // the reply's server answers after 20 s
        EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
        EXPECT_FALSE(FtpSession::instance().ftp_connected());
        const QStringList log = since(window->slist, mark);
        EXPECT_TRUE(log.contains(QStringLiteral("Folder change stopped by the user"))) << log.join('|').toStdString();
        EXPECT_EQ(smtp.received(2, 500).size(), 1);
        delete reply.data();
    }

    QString remote(const QString &name) const { return QDir(peer.root()).filePath(name); }
    // Types a folder into the remote path box as a user would, then Enter if asked.
    void typeRemotePath(const QString &path, bool enter)
    {
        click(window->Text4);
        QTest::keyClick(window->Text4, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(window->Text4, path);
        if (enter)
            QTest::keyClick(window->Text4, Qt::Key_Return);
        settle();
    }
    // Opens the window; its profile dialog connects to the peer and, once the server's log
    // holds pressAt while the connection is still being made, beforeCancel runs and Cancel
    // is pressed.
    struct Cancelled {
        qint64 took = -1; // from the press until Connect's click returned; -1: never pressed
        bool closed = false;
    };
    Cancelled cancelWhileConnecting(const QString &pressAt, const std::function<void(profileform *)> &beforeCancel = {})
    {
        Cancelled out;
        onDialog([&](profileform *d) {
            fillLogin(d, peer.port());
            QElapsedTimer sincePress;
            OnServerEvent press(peer, pressAt, 0, [&] {
                if (beforeCancel)
                    beforeCancel(d);
                sincePress.start();
                click(d->cancel);
            });
            click(d->connect_b);
            press.stop();
            out.took = sincePress.isValid() ? sincePress.elapsed() : -1;
            out.closed = !d->isVisible();
        });
        window = std::make_unique<newtran>();
        window->show();
        window->Form_Load();
        return out;
    }
    QString staging() const { return homeFile(QStringLiteral("ftptemp")); }
    // The work stopped took ms after the press, within the bound, and left the window
    // unconnected, still shown unless its close box was the stop.
    void expectStopped(After after, qint64 took, qint64 boundMs)
    {
        EXPECT_GE(took, 0);
        EXPECT_LT(took, boundMs);
        EXPECT_FALSE(FtpSession::instance().ftp_connected());
        EXPECT_TRUE(window->flag.isEmpty());
        EXPECT_EQ(window->isVisible(), after != After::Closed);
    }
    // Work the program's end stops, with the log line that says it was stopped.
    struct EndCase {
        const char *name;
        std::function<void()> start;
        QString landed;
    };
    // A listing of the folder, opened by a double-click, and an upload of a.htm into the login
    // folder; each returns once its work has begun. landed: where the upload would put its file.
    QList<EndCase> listingAndUpload(const QString &folder)
    {
        return {
            {"listing", [this, folder] { doubleClick(window->ListView1, folder, false); }, {}},
            {"upload",
             [this] {
                 select(window->ListView4, {QStringLiteral("a.htm")});
                 QTest::mouseClick(window->upload_b, Qt::LeftButton);
             },
             remote(QStringLiteral("a.htm"))},
        };
    }
    // The program's end stopped the case's work and joined it within the bound (took: from
    // the end's ask until it was over), and nothing completed: the window is not taken up
    // again once the end is asked.
    void expectStoppedByTheEnd(const EndCase &c, int mark, qint64 took, qint64 boundMs)
    {
        EXPECT_GE(took, 0);
        EXPECT_LT(took, boundMs);
        const QStringList log = since(window->slist, mark);
        EXPECT_FALSE(log.contains(QStringLiteral("Files transfer - Completed"))) << log.join('|').toStdString();
        if (!c.landed.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.landed));
        }
    }
    // As at a new start of the program after an end: a window of its own, logged in anew. The
    // ended one's window is not taken up again, nor its connection.
    void openAnew()
    {
        window.reset();
        FtpSession::instance().disconnect();
        connectWindow();
        if (!HasFatalFailure())
            refreshLocal();
    }
    void refreshLocal() { click(window->Command13); }
    void refreshRemote() { click(window->Command6); }

    QTemporaryDir local;
    QString localDir;
};

} // namespace

TEST_F(TransferTest, UploadOfThreeFilesInBinary)
{
    open();
    const QStringList names{QStringLiteral("a.htm"), QStringLiteral("b.png"), QStringLiteral("c.txt")};
    for (int i = 0; i < names.size(); ++i)
        writeFile(localDir + names.at(i), bytes(70000 + i, char('a' + i)) + "\r\n\r");
    refreshLocal();
    click(window->Option2);
    select(window->ListView4, names);
    const int mark = window->slist->count();
    click(window->upload_b);

    QStringList expected;
    for (const QString &name : names)
        expected << QStringLiteral("Transferring file ") + localDir + name
                 << QStringLiteral("Files transfer - Completed");
    expected << QStringLiteral("Listing files in remote directory") << QStringLiteral("Done");
    EXPECT_EQ(since(window->slist, mark), expected);
    for (const QString &name : names)
        EXPECT_EQ(readFile(remote(name)), readFile(localDir + name)) << name.toStdString();
    QStringList listed = texts(window->ListView2);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("a.htm"), QStringLiteral("b.png"), QStringLiteral("c.txt"),
                                   QStringLiteral("index.htm")}));
    EXPECT_EQ(logins(peer), 1);
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_TRUE(window->Frame2->isEnabled());
    EXPECT_TRUE(window->upload_b->isEnabled());
}

// FTP carries no file modes: an uploaded processing script is made executable on the
// server; where the server refuses, the user is told which file and what to do.
class ScriptUploadTest : public TransferTest {
protected:
    void uploadScripts(bool refuse)
    {
        FtpPeerOptions o;
        o.noChmod = refuse;
        open(o);
        for (const char *n : {"cvprocess.pl", "form.cgi", "page.htm"})
            writeFile(localDir + QString::fromLatin1(n), "#!/usr/bin/perl\n");
        refreshLocal();
        select(window->ListView4,
               {QStringLiteral("cvprocess.pl"), QStringLiteral("form.cgi"), QStringLiteral("page.htm")});
        const int mark = window->slist->count();
        click(window->upload_b);
        const QStringList log = since(window->slist, mark);

        const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        for (const char *n : {"cvprocess.pl", "form.cgi"}) {
            const QString name = QString::fromLatin1(n);
            EXPECT_EQ(readFile(remote(name)), QByteArray("#!/usr/bin/perl\n")) << n;
            EXPECT_EQ(QFile::permissions(remote(name)) & exec, refuse ? QFile::Permissions() : exec) << n;
            EXPECT_EQ(log.contains(name + QStringLiteral(" is on the server but could not be made executable (SITE "
                                                         "CHMOD 755: 550 Not enough privileges.)")),
                      refuse)
                << log.join('|').toStdString();
        }
        EXPECT_EQ(QFile::permissions(remote(QStringLiteral("page.htm"))) & exec, QFile::Permissions());
        EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("CMD SITE CHMOD 755 ")), 2);
        EXPECT_EQ(log.count(QStringLiteral("Files transfer - Completed")), refuse ? 1 : 3);
        EXPECT_TRUE(window->upload_b->isEnabled());
    }
};

TEST_F(ScriptUploadTest, ScriptsBecomeExecutable)
{
    uploadScripts(false);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
}

TEST_F(ScriptUploadTest, ScreenshotForReview)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    uploadScripts(true);
    EXPECT_TRUE(window->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/newtran_chmod.png")));
}

TEST_F(ScriptUploadTest, ARefusedModeIsToldNamingTheFiles)
{
    uploadScripts(true);
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("cvprocess.pl, form.cgi were uploaded, but the server would not make them "
                                         "executable, so the form cannot send its mails. Set their permissions to 755 "
                                         "(rwxr-xr-x) in your host's control panel.")});
}

TEST_F(TransferTest, StatusLinesShowWhileTheTransferRuns)
{
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("STOR logo=2")};
    open(o);
    writeFile(localDir + QStringLiteral("contact.htm"), "<p>c</p>");
    writeFile(localDir + QStringLiteral("logo.png"), bytes(5000, 'l'));
    refreshLocal();
    select(window->ListView4, {QStringLiteral("contact.htm"), QStringLiteral("logo.png")});
    const int mark = window->slist->count();
    // A while into the second file's wait, the first file's lines are on screen.
    QStringList seen;
    QElapsedTimer waiting;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!window->progress_l->text().startsWith(QStringLiteral("Files done: 1 of 2")) || !seen.isEmpty())
            return;
        if (!waiting.isValid())
            waiting.start();
        else if (waiting.elapsed() > 500)
            seen = since(window->slist, mark);
    });
    probe.start(20);
    click(window->upload_b);
    probe.stop();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("contact.htm"),
                                 QStringLiteral("Files transfer - Completed")}));
    EXPECT_EQ(since(window->slist, mark).mid(2, 2),
              (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("logo.png"),
                           QStringLiteral("Files transfer - Completed")}));
}

TEST_F(TransferTest, AsciiSendsOnlyTextFilesAsText)
{
    open();
    writeFile(localDir + QStringLiteral("page.htm"), "<p>a</p>\r\n<p>b</p>\r\n");
    const QByteArray logo = QByteArray("\x89PNG\r\n\x1a\n", 8) + bytes(5000, 'x') + "\n\r\n\r";
    writeFile(localDir + QStringLiteral("logo.png"), logo);
    refreshLocal();
    ASSERT_TRUE(window->Option1->isChecked());
    select(window->ListView4, {QStringLiteral("logo.png"), QStringLiteral("page.htm")});
    click(window->upload_b);
    EXPECT_EQ(readFile(remote(QStringLiteral("page.htm"))), QByteArray("<p>a</p>\n<p>b</p>\n"));
    EXPECT_EQ(readFile(remote(QStringLiteral("logo.png"))), logo);
    const QStringList events = plainEvents(peer);
    EXPECT_TRUE(events.contains(QStringLiteral("STOR .lqpart-page.htm TYPE A"))) << events.join('|').toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("STOR .lqpart-logo.png TYPE I"))) << events.join('|').toStdString();
}

TEST_F(TransferTest, RefusedSecondFileStopsTheUpload)
{
    open();
    for (const char *name : {"a.htm", "deny2.htm", "f.htm"})
        writeFile(localDir + QString::fromLatin1(name), "text");
    refreshLocal();
    select(window->ListView4, {QStringLiteral("a.htm"), QStringLiteral("deny2.htm"), QStringLiteral("f.htm")});
    const int mark = window->slist->count();
    click(window->upload_b);
    const QStringList log = since(window->slist, mark);
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log.mid(0, 5),
              (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.htm"),
                           QStringLiteral("Files transfer - Completed"),
                           QStringLiteral("Transferring file ") + localDir + QStringLiteral("deny2.htm"),
                           QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted")}));
    EXPECT_FALSE(log.contains(QStringLiteral("Listing files in remote directory")));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("a.htm"))));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("f.htm"))));
    EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.htm"), QStringLiteral("index.htm")}));
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_TRUE(window->Frame2->isEnabled());
    EXPECT_TRUE(window->download_b->isEnabled());
}

TEST_F(TransferTest, DroppedUploadLeavesTheServersFileWhole)
{
    FtpPeerOptions o;
    o.dropAfter = 20000;
    o.dropFile = QStringLiteral("index.htm");
    open(o);
    writeFile(localDir + QStringLiteral("index.htm"), bytes(300000, 'q'));
    refreshLocal();
    click(window->Option2);
    select(window->ListView4, {QStringLiteral("index.htm")});
    const int mark = window->slist->count();
    click(window->upload_b);
    const QStringList log = since(window->slist, mark);
    EXPECT_TRUE(log.contains(QStringLiteral("transfer of files aborted"))) << log.join('|').toStdString();
    EXPECT_EQ(readFile(remote(QStringLiteral("index.htm"))), QByteArray("<p>old</p>"));
    EXPECT_EQ(QDir(peer.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("index.htm")});
    EXPECT_FALSE(QFileInfo::exists(staging()));
}

TEST_F(TransferTest, DownloadReplacesTheLocalFile)
{
    open();
    writeFile(remote(QStringLiteral("a.htm")), "A-remote");
    writeFile(remote(QStringLiteral("b.htm")), "B-remote");
    writeFile(localDir + QStringLiteral("b.htm"), "B-local-old");
    refreshRemote();
    refreshLocal();
    click(window->Option1); // downloads are binary whatever is chosen
    select(window->ListView2, {QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    const int mark = window->slist->count();
    click(window->download_b);
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("File transferring a.htm"),
                           QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.htm"),
                           QStringLiteral("File transferring b.htm"),
                           QStringLiteral("Transferring file ") + localDir + QStringLiteral("b.htm"),
                           QStringLiteral("Files transferred")}));
    EXPECT_EQ(readFile(localDir + QStringLiteral("a.htm")), QByteArray("A-remote"));
    EXPECT_EQ(readFile(localDir + QStringLiteral("b.htm")), QByteArray("B-remote"));
    EXPECT_EQ(texts(window->ListView4), (QStringList{QStringLiteral("a.htm"), QStringLiteral("b.htm")}));
    EXPECT_TRUE(plainEvents(peer).contains(QStringLiteral("RETR a.htm TYPE I")));
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_EQ(QDir(localDir).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.htm"), QStringLiteral("b.htm")}));
}

TEST_F(TransferTest, DroppedDownloadKeepsWhatArrivedWholeAndTheOldFile)
{
    FtpPeerOptions o;
    o.dropAfter = 10000;
    o.dropFile = QStringLiteral("b.htm");
    open(o);
    writeFile(remote(QStringLiteral("a.htm")), bytes(50000, 'a'));
    writeFile(remote(QStringLiteral("b.htm")), bytes(50000, 'b'));
    writeFile(localDir + QStringLiteral("b.htm"), "B-local-old");
    refreshRemote();
    refreshLocal();
    select(window->ListView2, {QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    const int mark = window->slist->count();
    click(window->download_b);
    const QStringList log = since(window->slist, mark);
    EXPECT_TRUE(log.contains(QStringLiteral("transfer of files aborted"))) << log.join('|').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Files transferred")));
    EXPECT_EQ(readFile(localDir + QStringLiteral("a.htm")), bytes(50000, 'a'));
    EXPECT_EQ(readFile(localDir + QStringLiteral("b.htm")), QByteArray("B-local-old"));
    EXPECT_TRUE(texts(window->ListView4).contains(QStringLiteral("a.htm")));
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_TRUE(window->Frame2->isEnabled());
}

TEST_F(TransferTest, NothingSelectedDoesNothing)
{
    open();
    writeFile(localDir + QStringLiteral("a.htm"), "x");
    refreshLocal();
    window->ListView4->clearSelection();
    window->ListView2->clearSelection();
    const QStringList before = lines(window->slist);
    click(window->upload_b);
    click(window->download_b);
    EXPECT_EQ(lines(window->slist), before);
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("a.htm"))));
}

TEST_F(TransferTest, HostileNamesAreNeitherOfferedNorWrittenOutside)
{
    FtpPeerOptions o;
    o.extraEntries = {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("tab\tname")};
    o.rawLines = {QStringLiteral("this is no listing line"), QStringLiteral("-rw-r--r-- 1 a")};
    o.noMlsd = true;
    open(o);
    writeFile(remote(QStringLiteral("ok.htm")), "ok");
    QFile::remove(remote(QStringLiteral("index.htm")));
    QDir(peer.root()).rmdir(QStringLiteral("www"));
    refreshRemote();
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("ok.htm")});
    window->ListView2->selectAll();
    click(window->download_b);
    EXPECT_EQ(QDir(localDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ok.htm")});
    EXPECT_EQ(QDir(local.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("site")});
}

TEST_F(TransferTest, LocalNameWithLineBreakIsNotSent)
{
    open();
    const QString bad = QStringLiteral("x\r\nDELE index.htm");
    for (const QString &name : {QStringLiteral("a.htm"), bad, QStringLiteral("c.htm")})
        writeFile(localDir + name, "text");
    refreshLocal();
    window->ListView4->selectAll();
    ASSERT_EQ(window->ListView4->selectedItems().size(), 3);
    const int mark = window->slist->count();
    click(window->upload_b);
    const QStringList log = since(window->slist, mark);
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot send x\\r\\nDELE index.htm: unsupported characters in the name")))
        << log.join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("a.htm"))));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("c.htm"))));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("index.htm"))));
    for (const QString &e : plainEvents(peer))
        EXPECT_FALSE(e.startsWith(QLatin1String("CMD DELE /index.htm")) || e.contains(QLatin1String("\r")))
            << e.toStdString();
}

TEST_F(TransferTest, DisconnectDuringATransferStopsIt)
{
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("STOR=30")};
    open(o);
    writeFile(localDir + QStringLiteral("a.htm"), "text");
    writeFile(localDir + QStringLiteral("b.htm"), "text");
    refreshLocal();
    window->ListView4->selectAll();
    bool busyDuring = false;
    QString progress;
    // Once the server holds the STOR and the window shows the file it is on.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!progress.isEmpty() || countEvents(plainEvents(peer), QStringLiteral("CMD STOR")) == 0 ||
            !window->progress_l->text().contains(QStringLiteral("a.htm")))
            return;
        busyDuring = window->transferring() && !window->Frame2->isEnabled();
        progress = window->progress_l->text();
        click(window->Command15);
    });
    press.start(50);
    QElapsedTimer clock;
    clock.start();
    const int mark = window->slist->count();
    click(window->upload_b);
    press.stop();
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(busyDuring);
    // The server holds back its reply to STOR: nothing has moved yet.
    EXPECT_EQ(progress, QStringLiteral("Files done: 0 of 2   a.htm: 0 of 4 bytes"));
    EXPECT_TRUE(window->progress_l->text().isEmpty());
    const QStringList log = since(window->slist, mark);
    EXPECT_TRUE(log.contains(QStringLiteral("Transfer stopped by the user"))) << log.join('|').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("transfer of files aborted")));
    EXPECT_FALSE(log.contains(QStringLiteral("Files transfer - Completed")));
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(window->Frame2->isEnabled());
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_TRUE(window->Frame1->isEnabled());
}

using RemotePaneTest = TransferTest;

TEST_F(RemotePaneTest, ChgdirDownAndUp)
{
    open();
    select(window->ListView1, {QStringLiteral("www")});
    int mark = window->slist->count();
    click(window->Command11);
    QStringList log = since(window->slist, mark);
    EXPECT_EQ(log.first(), QStringLiteral("Changing to /www directory"));
    EXPECT_EQ(log.last(), QStringLiteral("Done"));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    EXPECT_EQ(texts(window->ListView1).value(0), QStringLiteral(".."));

    // Nothing selected: up to the start folder, which has no "..".
    window->ListView1->clearSelection();
    click(window->Command11);
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/"));
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("www")});

    // At "/" with nothing selected: no line at all.
    window->ListView1->clearSelection();
    mark = window->slist->count();
    click(window->Command11);
    EXPECT_EQ(window->slist->count(), mark);

    doubleClick(window->ListView1, QStringLiteral("www"));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    EXPECT_TRUE(window->Frame2->isEnabled());
}

TEST_F(RemotePaneTest, TypedPathsMissingAndEmptyFolders)
{
    open();
    QDir(peer.root()).mkpath(QStringLiteral("cgi-bin"));
    writeFile(remote(QStringLiteral("cgi-bin/form.pl")), "#!");
    window->Text4->setText(QStringLiteral("/cgi-bin"));
    refreshRemote();
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/cgi-bin/"));
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("..")});
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("form.pl")});

    window->Text4->setText(QStringLiteral("/cgi-bin/missing"));
    int mark = window->slist->count();
    refreshRemote();
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("Listing files in remote directory"),
                           QStringLiteral("Unable to change to directory"),
                           QStringLiteral("Unable to change to requested dir"), QStringLiteral("Done")}));
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("..")});
    EXPECT_TRUE(texts(window->ListView2).isEmpty());
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/cgi-bin/"));

    // A typed path holding a line break never reaches the server.
    window->Text4->setText(QStringLiteral("/www\r\nDELE /index.htm"));
    refreshRemote();
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("index.htm"))));
    for (const QString &e : plainEvents(peer))
        EXPECT_FALSE(e.startsWith(QLatin1String("CMD DELE"))) << e.toStdString();

    window->Text4->setText(QStringLiteral("/www/"));
    for (int i = 0; i < 2; ++i) {
        mark = window->slist->count();
        refreshRemote();
        EXPECT_TRUE(since(window->slist, mark).contains(QStringLiteral("This directory is empty!")));
        EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    }
}

TEST_F(RemotePaneTest, MkdirChecksTheName)
{
    open();
    // The folder the publisher sends its scripts to, and a dotted name.
    for (const QString &good : {QStringLiteral("img.old"), QStringLiteral("cgi-bin")}) {
        prompts.clear();
        prompts.answerInput(good);
        const int mark = window->slist->count();
        click(window->Command3);
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
        EXPECT_TRUE(QFileInfo(remote(good)).isDir()) << good.toStdString();
        EXPECT_TRUE(texts(window->ListView1).contains(good)) << good.toStdString();
        EXPECT_EQ(since(window->slist, mark).mid(0, 3),
                  (QStringList{QStringLiteral("Making directory ") + good, QStringLiteral("Directory created: ") + good,
                               QStringLiteral("Listing files in remote directory")}));
    }
    // The log says what was done, also when the server refuses.
    prompts.answerInput(QStringLiteral("denyme"));
    int mark = window->slist->count();
    click(window->Command3);
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("Making directory denyme"), QStringLiteral("Directory not created: denyme"),
                           QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted")}));

    for (const QString &bad : {QStringLiteral("my~dir"), QStringLiteral(".."), QStringLiteral("...")}) {
        prompts.clear();
        prompts.answerInput(bad);
        prompts.answerInput(std::nullopt); // the dialog again: cancelled
        click(window->Command3);
        EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Do not enter any special characters.")})
            << bad.toStdString();
        EXPECT_FALSE(prompts.pending());
        EXPECT_EQ(prompts.shown().back().kind, QStringLiteral("input")); // asked again, empty
        EXPECT_EQ(prompts.shown().back().text, QStringLiteral("Enter the name of directory"));
    }
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("my~dir"))));

    // An empty name: asked whether to try again; No ends it with a status line.
    prompts.clear();
    prompts.answerInput(QStringLiteral("  "));
    prompts.answer(core::MsgAnswer::No);
    click(window->Command3);
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("The name you have entered is not valid. Do you want to give a new name?")});
    EXPECT_EQ(lines(window->slist).last(), QStringLiteral("Invalid name"));
    EXPECT_TRUE(window->Frame2->isEnabled());
}

TEST_F(RemotePaneTest, DelAsksPerFileAndStopsAtARefusal)
{
    open();
    for (const char *n : {"x1.htm", "x2.htm", "x3.htm"})
        writeFile(remote(QString::fromLatin1(n)), "x");
    refreshRemote();
    // The server's order is the list's order; the first of them is answered No.
    QStringList order;
    for (const QString &t : texts(window->ListView2)) {
        if (t.startsWith(QLatin1String("x")))
            order << t;
    }
    ASSERT_EQ(order.size(), 3);
    select(window->ListView2, order);
    prompts.answer(core::MsgAnswer::No);
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answer(core::MsgAnswer::Yes);
    int mark = window->slist->count();
    click(window->Command5);
    EXPECT_TRUE(QFileInfo::exists(remote(order.at(0))));
    EXPECT_FALSE(QFileInfo::exists(remote(order.at(1))));
    EXPECT_FALSE(QFileInfo::exists(remote(order.at(2))));
    EXPECT_EQ(since(window->slist, mark).count(QStringLiteral("Listing files in remote directory")), 1);
    EXPECT_EQ(prompts.titles().value(0), QStringLiteral("Confirm.."));

    writeFile(remote(QStringLiteral("deny.htm")), "x");
    writeFile(remote(QStringLiteral("z.htm")), "x");
    refreshRemote();
    // Every file selected: each is asked about up to deny.htm, none after it.
    const QStringList all = texts(window->ListView2);
    const qsizetype denyAt = all.indexOf(QStringLiteral("deny.htm"));
    ASSERT_GE(denyAt, 0);
    select(window->ListView2, all);
    prompts.clear();
    for (qsizetype i = 0; i <= denyAt; ++i)
        prompts.answer(core::MsgAnswer::Yes);
    mark = window->slist->count();
    click(window->Command5);
    const QStringList log = since(window->slist, mark);
    EXPECT_EQ(log.mid(log.size() - 2),
              (QStringList{QStringLiteral("Access denied"), QStringLiteral("Deletion of files aborted")}));
    EXPECT_EQ(qsizetype(prompts.shown().size()), denyAt + 1); // the later files are not asked about
    EXPECT_FALSE(log.contains(QStringLiteral("Listing files in remote directory")));
    for (qsizetype i = denyAt; i < all.size(); ++i)
        EXPECT_TRUE(QFileInfo::exists(remote(all.at(i)))) << all.at(i).toStdString();
    EXPECT_TRUE(window->Frame2->isEnabled());
}

TEST_F(RemotePaneTest, RenamesAndDeldirFailures)
{
    open();
    writeFile(remote(QStringLiteral("a.htm")), "a");
    writeFile(remote(QStringLiteral("b.htm")), "b");
    QDir(peer.root()).mkpath(QStringLiteral("denyold"));
    QDir(peer.root()).mkpath(QStringLiteral("full"));
    writeFile(remote(QStringLiteral("full/f.htm")), "f");
    refreshRemote();

    select(window->ListView2, {QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    int mark = window->slist->count();
    click(window->Command21);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You can not rename for more than one file"));
    EXPECT_EQ(since(window->slist, mark), QStringList{QStringLiteral("You can not rename for more than one file")});
    EXPECT_TRUE(window->Frame2->isEnabled());

    // A listed name is never renamed onto.
    select(window->ListView2, {QStringLiteral("a.htm")});
    prompts.answerInput(QStringLiteral("b.htm"));
    click(window->Command21);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("File already exists. No two files can have the same name"));
    EXPECT_EQ(readFile(remote(QStringLiteral("b.htm"))), QByteArray("b"));

    select(window->ListView2, {QStringLiteral("a.htm")});
    prompts.answerInput(QStringLiteral("page2.htm"));
    click(window->Command21);
    EXPECT_EQ(readFile(remote(QStringLiteral("page2.htm"))), QByteArray("a"));

    select(window->ListView1, {QStringLiteral("denyold")});
    prompts.answerInput(QStringLiteral("newname"));
    mark = window->slist->count();
    click(window->Command4);
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("Renaming folderdenyold"), QStringLiteral("Access denied"),
                           QStringLiteral("Renaming of folder aborted")}));
    EXPECT_EQ(prompts.shown().back().text, QStringLiteral("Enter new name for Folder"));

    select(window->ListView1, {QStringLiteral("full")});
    prompts.answer(core::MsgAnswer::Yes);
    mark = window->slist->count();
    click(window->Command7);
    const QStringList log = since(window->slist, mark);
    EXPECT_EQ(log.mid(0, 5),
              (QStringList{QStringLiteral("Deleting folder full"), QStringLiteral("Check whether directory is empty"),
                           QStringLiteral("Access denied"), QStringLiteral("transfer of files aborted"),
                           QStringLiteral("Listing files in remote directory")}));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("full/f.htm"))));
}

TEST_F(RemotePaneTest, StalledListingGivesItsReasonAndThePaneGoesOn)
{
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("MLSD /www=30")};
    // Not 1 s: loopback transfers here now and then wait about a second at their end.
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("4"));
    open(o);
    select(window->ListView1, {QStringLiteral("www")});
    QElapsedTimer clock;
    clock.start();
    const int mark = window->slist->count();
    click(window->Command11);
    EXPECT_LT(clock.elapsed(), 15000);
    const QStringList log = since(window->slist, mark);
    EXPECT_FALSE(log.contains(QStringLiteral("This directory is empty!"))) << log.join('|').toStdString();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
        return l.startsWith(QLatin1String("The folder could not be listed: "));
    })) << log.join('|').toStdString();
    EXPECT_TRUE(window->Frame2->isEnabled());

    // The next action works.
    prompts.answerInput(QStringLiteral("after"));
    click(window->Command3);
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("after"))).isDir() ||
                QFileInfo(remote(QStringLiteral("www/after"))).isDir());
}

using LocalPaneTest = TransferTest;

TEST_F(LocalPaneTest, NavigationRule)
{
    QDir(localDir).mkpath(QStringLiteral("img"));
    open();
    EXPECT_TRUE(texts(window->ListView3).contains(QStringLiteral(".")));
    EXPECT_TRUE(texts(window->ListView3).contains(QStringLiteral("..")));
    doubleClick(window->ListView3, QStringLiteral("img"));
    EXPECT_EQ(window->Text2->text(), localDir + QStringLiteral("img/"));
    window->ListView3->clearSelection();
    click(window->Command12); // nothing selected: the parent
    EXPECT_EQ(window->Text2->text(), localDir);
    doubleClick(window->ListView3, QStringLiteral(".."));
    EXPECT_EQ(window->Text2->text(), local.path() + QLatin1Char('/'));
    doubleClick(window->ListView3, QStringLiteral("."));
    EXPECT_EQ(window->Text2->text(), QStringLiteral("/"));    // the root of the place "/"
    EXPECT_EQ(core::chosen_item(window->ListView3), nullptr); // no folder chosen after the drive change
    EXPECT_FALSE(texts(window->ListView3).contains(QStringLiteral(".")));
    EXPECT_FALSE(texts(window->ListView3).contains(QStringLiteral("..")));
    window->ListView3->clearSelection();
    click(window->Command12);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("/"));
    EXPECT_EQ(window->drv->itemData(0).toString(), QStringLiteral("/"));
}

TEST_F(LocalPaneTest, DotFilesAreLeftOutAndACommaNameIsOneEntry)
{
    writeFile(localDir + QStringLiteral(".hidden"), "x");
    writeFile(localDir + QStringLiteral("a,b.txt"), "x");
    open();
    EXPECT_EQ(texts(window->ListView4), QStringList{QStringLiteral("a,b.txt")});
}

TEST_F(LocalPaneTest, MkdirAndRenames)
{
    writeFile(localDir + QStringLiteral("a.htm"), "a");
    writeFile(localDir + QStringLiteral("b.htm"), "b");
    QDir(localDir).mkpath(QStringLiteral("old"));
    open();
    prompts.answerInput(QStringLiteral("img~old"));
    prompts.answerInput(QStringLiteral("newdir"));
    click(window->Command10);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Do not enter any special characters. Enter (A to Z), "
                                                             "(0 to 9), _, blank space")});
    EXPECT_TRUE(QFileInfo(localDir + QStringLiteral("newdir")).isDir());
    EXPECT_FALSE(QFileInfo::exists(localDir + QStringLiteral("img~old")));
    prompts.clear();
    prompts.answerInput(QStringLiteral("img.old"));
    click(window->Command10);
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_TRUE(QFileInfo(localDir + QStringLiteral("img.old")).isDir());
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("newdir folder created")));
    EXPECT_TRUE(texts(window->ListView3).contains(QStringLiteral("newdir")));

    prompts.clear();
    select(window->ListView4, {QStringLiteral("a.htm")});
    prompts.answerInput(QStringLiteral("b.htm"));
    click(window->Command20);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("File already exists. No two files can have the same name"));
    EXPECT_EQ(lines(window->slist).last(), QStringLiteral("File already exists. No two files can have the same name"));
    EXPECT_EQ(readFile(localDir + QStringLiteral("b.htm")), QByteArray("b"));

    // A name taken since the listing is never replaced.
    writeFile(localDir + QStringLiteral("c.htm"), "c");
    select(window->ListView4, {QStringLiteral("a.htm")});
    prompts.answerInput(QStringLiteral("c.htm"));
    click(window->Command20);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Permission denied"));
    EXPECT_EQ(readFile(localDir + QStringLiteral("c.htm")), QByteArray("c"));
    EXPECT_EQ(readFile(localDir + QStringLiteral("a.htm")), QByteArray("a"));

    select(window->ListView4, {QStringLiteral("a.htm")});
    prompts.answerInput(QStringLiteral("page2.htm"));
    click(window->Command20);
    EXPECT_EQ(readFile(localDir + QStringLiteral("page2.htm")), QByteArray("a"));
    EXPECT_TRUE(texts(window->ListView4).contains(QStringLiteral("page2.htm")));

    select(window->ListView3, {QStringLiteral("..")});
    prompts.clear();
    click(window->Command9);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please select a folder other than . or ..")});

    select(window->ListView3, {QStringLiteral("old")});
    prompts.answerInput(QStringLiteral("newdir"));
    click(window->Command9);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Folder already exists. No two folders can have the same name"));
    select(window->ListView3, {QStringLiteral("old")});
    prompts.answerInput(QStringLiteral("older"));
    click(window->Command9);
    EXPECT_TRUE(QFileInfo(localDir + QStringLiteral("older")).isDir());
}

TEST_F(LocalPaneTest, DeldirRemovesLinksNotWhatTheyPointTo)
{
    QTemporaryDir outside;
    writeFile(QDir(outside.path()).filePath(QStringLiteral("keep.txt")), "keep");
    QDir(localDir).mkpath(QStringLiteral("tree/sub"));
    writeFile(localDir + QStringLiteral("tree/sub/f.htm"), "f");
    ASSERT_TRUE(QFile::link(outside.path(), localDir + QStringLiteral("tree/link")));
    open();
    select(window->ListView3, {QStringLiteral("..")});
    click(window->Command14);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a folder other than . or .."));
    EXPECT_TRUE(QFileInfo(local.path()).isDir());

    select(window->ListView3, {QStringLiteral("tree")});
    prompts.answer(core::MsgAnswer::Yes);
    click(window->Command14);
    EXPECT_FALSE(QFileInfo::exists(localDir + QStringLiteral("tree")));
    EXPECT_EQ(readFile(QDir(outside.path()).filePath(QStringLiteral("keep.txt"))), QByteArray("keep"));
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("tree folder deleted")));
    EXPECT_FALSE(texts(window->ListView3).contains(QStringLiteral("tree")));
}

TEST_F(LocalPaneTest, DelStopsAtAVanishedFileAndRefreshOfAVanishedFolder)
{
    writeFile(localDir + QStringLiteral("a.htm"), "a");
    writeFile(localDir + QStringLiteral("b.htm"), "b");
    open();
    QFile::remove(localDir + QStringLiteral("a.htm"));
    select(window->ListView4, {QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    prompts.answer(core::MsgAnswer::Yes);
    click(window->Command8);
    EXPECT_EQ(prompts.messages().count(QStringLiteral("Permission denied or it may be in use")), 1);
    EXPECT_EQ(prompts.shown().size(), 2u); // one question, one message
    EXPECT_EQ(prompts.titles().value(0), QStringLiteral("Delete?."));
    EXPECT_TRUE(QFileInfo::exists(localDir + QStringLiteral("b.htm")));

    QDir(localDir).removeRecursively();
    prompts.clear();
    refreshLocal();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Drive is not ready")});
    EXPECT_FALSE(window->ListView3->isEnabled());
    EXPECT_FALSE(window->ListView4->isEnabled());
    EXPECT_EQ(window->Text2->text(), localDir);
}

TEST_F(TransferTest, ScreenshotForReview)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    QDir(localDir).mkpath(QStringLiteral("img"));
    for (const char *n : {"index.htm", "contact.htm", "logo.png", "style.css"})
        writeFile(localDir + QString::fromLatin1(n), bytes(200000, 'p'));
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("STOR logo=3")};
    open(o);
    select(window->ListView4, {QStringLiteral("contact.htm"), QStringLiteral("logo.png")});
    QTimer::singleShot(1500, [&] { EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/newtran_transfer.png"))); });
    click(window->upload_b);
    select(window->ListView1, {QStringLiteral("www")});
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/newtran_panes.png")));
    window->resize(1100, 700);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/newtran_wide.png")));
}

TEST_F(TransferTest, ThroughTheScreens)
{
    ASSERT_TRUE(peer.start());
    writeFile(localDir + QStringLiteral("one.htm"), "<p>1</p>\n");
    writeFile(localDir + QStringLiteral("two.png"), bytes(30000, 't'));
    core::Screens::reset();
    core::register_screens();
    ftp::register_screens();
    auto *menu = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(menu);
    menu->show();
    menu->refreshItems();
    const QString host = QStringLiteral("127.0.0.1:%1").arg(peer.port());
    onDialog([host](profileform *d) {
        QTest::keyClicks(d->hostname_t, host);
        QTest::keyClicks(d->userid_t, QStringLiteral("user"));
        QTest::keyClicks(d->password_t, QStringLiteral("secret"));
        click(d->connect_b);
    });
    menu->item(QStringLiteral("ftp"))->trigger();
    newtran *w = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((w = core::Screens::find<newtran>(QStringLiteral("newtran"))) && w->flag == "C", 30000);
    ASSERT_EQ(w->Text2->text(), localDir);

    prompts.answerInput(QStringLiteral("site"));
    click(w->Command3);
    doubleClick(w->ListView1, QStringLiteral("site"));
    ASSERT_EQ(w->Text4->text(), QStringLiteral("/site/"));

    click(w->Option2);
    w->ListView4->setFocus();
    w->ListView4->selectAll();
    click(w->upload_b);
    EXPECT_EQ(readFile(remote(QStringLiteral("site/two.png"))), bytes(30000, 't'));

    select(w->ListView2, {QStringLiteral("one.htm")});
    prompts.answerInput(QStringLiteral("page2.htm"));
    click(w->Command21);
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("site/page2.htm"))));

    select(w->ListView2, {QStringLiteral("page2.htm")});
    click(w->download_b);
    EXPECT_EQ(readFile(localDir + QStringLiteral("page2.htm")), QByteArray("<p>1</p>\n"));

    select(w->ListView2, {QStringLiteral("two.png")});
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Command5);
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("site/two.png"))));
    EXPECT_EQ(texts(w->ListView2), QStringList{QStringLiteral("page2.htm")});

    click(w->Command17);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("newtran")));
    EXPECT_EQ(peer.eventsEndingWith(QStringLiteral("CMD QUIT")).last(), QStringLiteral("CMD QUIT"));
    EXPECT_EQ(logins(peer), 1);
    EXPECT_FALSE(QFileInfo::exists(staging()));
    core::Screens::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(LocalPaneTest, KeyboardOpensFoldersAndPicksAPlace)
{
    QDir(localDir).mkpath(QStringLiteral("img"));
    open();
    select(window->ListView3, {QStringLiteral("img")});
    QTest::keyClick(window->ListView3, Qt::Key_Return);
    EXPECT_EQ(window->Text2->text(), localDir + QStringLiteral("img/"));

    const int home = window->drv->findData(QDir::homePath());
    ASSERT_GE(home, 0);
    window->drv->setFocus();
    window->drv->setCurrentIndex(0);
    for (int i = 0; i < home; ++i)
        QTest::keyClick(window->drv, Qt::Key_Down);
    EXPECT_EQ(window->Text2->text(), QDir::homePath() + QLatin1Char('/'));
    EXPECT_EQ(core::chosen_item(window->ListView3), nullptr); // no folder chosen after the drive change
}

namespace {

// The highlight moved from the clicked folder by a key, as a user would.
void moveHighlight(QTreeWidget *list, const QString &keys)
{
    if (keys == QLatin1String("Down"))
        QTest::keyClick(list, Qt::Key_Down);
    else if (keys == QLatin1String("End"))
        QTest::keyClick(list, Qt::Key_End);
    else
        QTest::keyClicks(list, keys);
}

struct FolderMove {
    const char *name;
    QString keys; // a key's name, or letters typed
    QString reached;
};

void PrintTo(const FolderMove &m, std::ostream *os)
{
    *os << m.name;
}

class RemoteFolderChosenByKeyTest : public TransferTest, public ::testing::WithParamInterface<FolderMove> {};

// alpha clicked, the highlight moved on by a key: the name box proposes the folder the
// highlight reached, and that folder is the one renamed on the server.
TEST_P(RemoteFolderChosenByKeyTest, RenameProposesAndRenamesTheFolderTheHighlightReached)
{
    const FolderMove &m = GetParam();
    open();
    QDir(peer.root()).mkpath(QStringLiteral("alpha"));
    QDir(peer.root()).mkpath(QStringLiteral("beta"));
    refreshRemote();
    ASSERT_EQ(texts(window->ListView1), (QStringList{"alpha", "beta", "www"}));
    select(window->ListView1, {QStringLiteral("alpha")});
    moveHighlight(window->ListView1, m.keys);
    ASSERT_EQ(window->ListView1->currentItem()->text(0), m.reached);

    prompts.answerInput(QStringLiteral("renamed"));
    click(window->Command4);
    EXPECT_EQ(prompts.inputProposals(), QStringList{m.reached});
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("renamed"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(remote(m.reached)));
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("alpha"))).isDir());
    EXPECT_EQ(texts(window->ListView1).contains(QStringLiteral("renamed")), true);
}

INSTANTIATE_TEST_SUITE_P(Keys, RemoteFolderChosenByKeyTest,
                         ::testing::Values(FolderMove{"Down", "Down", "beta"}, FolderMove{"End", "End", "www"},
                                           FolderMove{"TypedLetter", "b", "beta"}),
                         [](const ::testing::TestParamInfo<FolderMove> &info) { return std::string(info.param.name); });

class LocalFolderChosenByKeyTest : public TransferTest, public ::testing::WithParamInterface<FolderMove> {};

// alpha clicked, the highlight moved on by a key: Rename proposes and renames the folder
// the highlight reached, and Deldir deletes it.
TEST_P(LocalFolderChosenByKeyTest, RenameAndDeldirActOnTheFolderTheHighlightReached)
{
    const FolderMove &m = GetParam();
    QDir(localDir).mkpath(QStringLiteral("alpha"));
    QDir(localDir).mkpath(QStringLiteral("beta"));
    open();
    ASSERT_EQ(texts(window->ListView3), (QStringList{".", "..", "alpha", "beta"}));
    select(window->ListView3, {QStringLiteral("alpha")});
    moveHighlight(window->ListView3, m.keys);
    ASSERT_EQ(window->ListView3->currentItem()->text(0), m.reached);
    prompts.answerInput(QStringLiteral("renamed"));
    click(window->Command9);
    EXPECT_EQ(prompts.inputProposals(), QStringList{m.reached});
    EXPECT_TRUE(QFileInfo(localDir + QStringLiteral("renamed")).isDir());
    EXPECT_FALSE(QFileInfo::exists(localDir + m.reached));

    // Listed again: alpha, renamed.
    select(window->ListView3, {QStringLiteral("alpha")});
    QTest::keyClick(window->ListView3, Qt::Key_Down);
    ASSERT_EQ(window->ListView3->currentItem()->text(0), QStringLiteral("renamed"));
    prompts.answer(core::MsgAnswer::Yes);
    click(window->Command14);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Do you want to delete renamed folder?"));
    EXPECT_FALSE(QFileInfo::exists(localDir + QStringLiteral("renamed")));
    EXPECT_TRUE(QFileInfo(localDir + QStringLiteral("alpha")).isDir());
}

INSTANTIATE_TEST_SUITE_P(Keys, LocalFolderChosenByKeyTest,
                         ::testing::Values(FolderMove{"Down", "Down", "beta"}, FolderMove{"End", "End", "beta"},
                                           FolderMove{"TypedLetter", "b", "beta"}),
                         [](const ::testing::TestParamInfo<FolderMove> &info) { return std::string(info.param.name); });

} // namespace

TEST_F(RemotePaneTest, EnterOpensTheRemoteFolder)
{
    open();
    select(window->ListView1, {QStringLiteral("www")});
    QTest::keyClick(window->ListView1, Qt::Key_Return);
    settle();
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
}

TEST_F(RemotePaneTest, EnterInThePathBoxGoesThereAndFilesLandThere)
{
    open();
    QDir(peer.root()).mkpath(QStringLiteral("cgi-bin"));
    writeFile(remote(QStringLiteral("cgi-bin/old.pl")), "#!");
    for (const char *n : {"form.pl", "b.htm", "c.htm"})
        writeFile(localDir + QString::fromLatin1(n), "x");
    refreshLocal();

    int mark = window->slist->count();
    typeRemotePath(QStringLiteral("/cgi-bin"), true);
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("Changing to /cgi-bin directory"), QStringLiteral("Done")}));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/cgi-bin/"));
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("..")});
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("old.pl")});
    select(window->ListView4, {QStringLiteral("form.pl")});
    click(window->upload_b);
    EXPECT_EQ(readFile(remote(QStringLiteral("cgi-bin/form.pl"))), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("form.pl"))));

    // A folder that does not exist: the change is refused, the box goes back.
    const QStringList refused{QStringLiteral("Changing to /missing directory"),
                              QStringLiteral("Unable to change to directory"),
                              QStringLiteral("Unable to change to requested dir"), QStringLiteral("Done")};
    mark = window->slist->count();
    typeRemotePath(QStringLiteral("/missing"), true);
    EXPECT_EQ(since(window->slist, mark), refused);
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/cgi-bin/"));
    EXPECT_TRUE(window->Frame2->isEnabled());

    // Typed but not entered: the upload goes there first, and sends nothing when it cannot.
    typeRemotePath(QStringLiteral("/missing"), false);
    select(window->ListView4, {QStringLiteral("b.htm")});
    mark = window->slist->count();
    click(window->upload_b);
    EXPECT_EQ(since(window->slist, mark), refused + QStringList{QStringLiteral("transfer of files aborted")});
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("STOR .lqpart-b.htm")), 0);
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("b.htm"))));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("cgi-bin/b.htm"))));
    EXPECT_TRUE(window->upload_b->isEnabled());

    typeRemotePath(QStringLiteral("/www"), false);
    select(window->ListView4, {QStringLiteral("c.htm")});
    click(window->upload_b);
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/www/"));
    EXPECT_EQ(readFile(remote(QStringLiteral("www/c.htm"))), QByteArray("x"));
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("c.htm")});
}

// A connection lost since the folder was shown: the new login starts in the login
// folder, yet files still go to (and come from) the folder the pane shows.
TEST_F(TransferTest, AfterANewLoginFilesStillLandInTheFolderShown)
{
    FtpPeerOptions o;
    o.dropAfter = 10000;
    o.dropFile = QStringLiteral("big.bin");
    ASSERT_TRUE(peer.start(o));
    QDir(peer.root()).mkpath(QStringLiteral("site"));
    writeFile(remote(QStringLiteral("site/big.bin")), bytes(50000, 'g'));
    writeFile(remote(QStringLiteral("site/page.htm")), "remote page");
    connectWindow();
    if (HasFatalFailure())
        return;
    writeFile(localDir + QStringLiteral("a.htm"), "local a");
    refreshLocal();
    doubleClick(window->ListView1, QStringLiteral("site"));
    ASSERT_EQ(window->Text4->text(), QStringLiteral("/site/"));

    select(window->ListView2, {QStringLiteral("big.bin")});
    click(window->download_b);
    ASSERT_FALSE(FtpSession::instance().ftp_connected());
    ASSERT_EQ(window->Text4->text(), QStringLiteral("/site/"));

    select(window->ListView4, {QStringLiteral("a.htm")});
    click(window->upload_b);
    EXPECT_EQ(logins(peer), 2);
    EXPECT_EQ(readFile(remote(QStringLiteral("site/a.htm"))), QByteArray("local a"));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("a.htm"))));

    select(window->ListView2, {QStringLiteral("page.htm")});
    click(window->download_b);
    EXPECT_EQ(readFile(localDir + QStringLiteral("page.htm")), QByteArray("remote page"));
}

// The same after a new login for the pane's own commands: Del, the file Rename and
// Mkdir act in the folder shown, never on the login folder's entries of that name.
TEST_F(TransferTest, AfterANewLoginRemoteCommandsActInTheFolderShown)
{
    FtpPeerOptions o;
    o.dropAfter = 10000;
    o.dropFile = QStringLiteral("big.bin");
    ASSERT_TRUE(peer.start(o));
    QDir(peer.root()).mkpath(QStringLiteral("site"));
    writeFile(remote(QStringLiteral("site/big.bin")), bytes(50000, 'g'));
    for (const char *n : {"old.htm", "page.htm"}) {
        writeFile(remote(QStringLiteral("site/") + QString::fromLatin1(n)), "in site");
        writeFile(remote(QString::fromLatin1(n)), "at the top");
    }
    connectWindow();
    if (HasFatalFailure())
        return;
    doubleClick(window->ListView1, QStringLiteral("site"));
    ASSERT_EQ(window->Text4->text(), QStringLiteral("/site/"));
    // Each command below is the first one on a new login.
    int expectedLogins = 1;
    const auto dropConnection = [&] {
        select(window->ListView2, {QStringLiteral("big.bin")});
        click(window->download_b);
        ASSERT_FALSE(FtpSession::instance().ftp_connected());
        ASSERT_EQ(window->Text4->text(), QStringLiteral("/site/"));
        ++expectedLogins; // the command after it logs in afresh
    };

    dropConnection();
    select(window->ListView2, {QStringLiteral("old.htm")});
    prompts.answer(core::MsgAnswer::Yes);
    click(window->Command5);
    EXPECT_EQ(logins(peer), expectedLogins);
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("site/old.htm"))));
    EXPECT_EQ(readFile(remote(QStringLiteral("old.htm"))), QByteArray("at the top"));

    dropConnection();
    select(window->ListView2, {QStringLiteral("page.htm")});
    prompts.answerInput(QStringLiteral("page2.htm"));
    click(window->Command21);
    EXPECT_EQ(logins(peer), expectedLogins);
    EXPECT_EQ(readFile(remote(QStringLiteral("site/page2.htm"))), QByteArray("in site"));
    EXPECT_EQ(readFile(remote(QStringLiteral("page.htm"))), QByteArray("at the top"));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("page2.htm"))));

    dropConnection();
    prompts.answerInput(QStringLiteral("cgi-bin"));
    click(window->Command3);
    EXPECT_EQ(logins(peer), expectedLogins);
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("site/cgi-bin"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("cgi-bin"))));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/site/"));
    QStringList files = texts(window->ListView2);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("big.bin"), QStringLiteral("page2.htm")}));
}

TEST_F(TransferTest, ExitDuringATransferStopsItThenCloses)
{
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("RETR=30")};
    open(o);
    writeFile(remote(QStringLiteral("a.htm")), "a");
    refreshRemote();
    select(window->ListView2, {QStringLiteral("a.htm")});
    // Exit once the server holds the RETR.
    OnServerEvent exit(peer, QStringLiteral("CMD RETR"), 0, [&] { click(window->Command17); });
    QElapsedTimer clock;
    clock.start();
    const int mark = window->slist->count();
    click(window->download_b);
    exit.stop();
    EXPECT_GE(exit.elapsed(), 0) << "the download never reached the server";
    EXPECT_LT(clock.elapsed(), 15000);
    const QStringList log = since(window->slist, mark);
    EXPECT_EQ(log.mid(log.size() - 4),
              (QStringList{QStringLiteral("Transfer stopped by the user"), QStringLiteral("transfer of files aborted"),
                           QStringLiteral("Disconnecting "), QStringLiteral("Bye ")}));
    EXPECT_FALSE(QFileInfo::exists(localDir + QStringLiteral("a.htm")));
    EXPECT_FALSE(QFileInfo::exists(staging()));
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
}

// Every delete asks first, naming the entry and its kind; Yes removes it.
TEST_F(TransferTest, DeletesAskByNameAndKind)
{
    open();
    writeFile(localDir + QStringLiteral("old.txt"), "x");
    QDir(localDir).mkpath(QStringLiteral("tmp"));
    refreshLocal();
    struct Case {
        QTreeWidget *list;
        QPushButton *button;
        QString name, question, title, path;
    };
    const Case cases[] = {
        {window->ListView4, window->Command8, QStringLiteral("old.txt"),
         QStringLiteral("Do you want to delete old.txt file?"), QStringLiteral("Delete?."), localDir + "old.txt"},
        {window->ListView3, window->Command14, QStringLiteral("tmp"),
         QStringLiteral("Do you want to delete tmp folder?"), QStringLiteral("Delete?."), localDir + "tmp"},
        {window->ListView2, window->Command5, QStringLiteral("index.htm"),
         QStringLiteral("Do you want to delete index.htm file?"), QStringLiteral("Confirm.."),
         remote(QStringLiteral("index.htm"))},
        {window->ListView1, window->Command7, QStringLiteral("www"),
         QStringLiteral("Do you want to delete www folder?"), QStringLiteral("Confirm.."),
         remote(QStringLiteral("www"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes);
        select(c.list, {c.name});
        click(c.button);
        ASSERT_FALSE(prompts.shown().empty());
        EXPECT_EQ(prompts.shown().front().text, c.question);
        EXPECT_EQ(prompts.shown().front().title, c.title);
        EXPECT_EQ(prompts.shown().front().buttons, core::MsgButtons::YesNo);
        EXPECT_FALSE(prompts.pending());
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
}

// A folder whose listing trickles, one name every half second (and ends by itself
// after 40 s, so that a window that cannot stop it still comes back): Disconnect,
// Exit and the close box each end it within a second.
TEST_F(RemotePaneTest, DisconnectExitOrCloseEndATricklingListingWithinASecond)
{
    FtpPeerOptions o;
    o.trickleListing = QStringLiteral("slow=0.5,80");
    ASSERT_TRUE(peer.start(o));
    QDir(peer.root()).mkpath(QStringLiteral("slow"));
    for (const StopAction &c : stopActions()) {
        SCOPED_TRACE(c.name);
        connectWindow();
        if (HasFatalFailure())
            return;
        const int mark = window->slist->count();
        QElapsedTimer sincePress;
        bool busyWhenPressed = false;
        // Pressed once the folder's listing has begun to arrive.
        const int listings = countEvents(plainEvents(peer), QStringLiteral("CMD MLSD"));
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (sincePress.isValid() || countEvents(plainEvents(peer), QStringLiteral("CMD MLSD")) == listings ||
                FtpSession::instance().transferredBytes() == 0)
                return;
            busyWhenPressed = !window->Frame2->isEnabled() && window->Command15->isEnabled();
            sincePress.start();
            c.press(window.get());
        });
        press.start(50);
        doubleClick(window->ListView1, QStringLiteral("slow"));
        press.stop();
        const qint64 took = sincePress.isValid() ? sincePress.elapsed() : -1;
        EXPECT_TRUE(busyWhenPressed);
        expectStopped(c.after, took, 1000);
        const QStringList log = since(window->slist, mark);
        EXPECT_EQ(log.mid(0, 3), (QStringList{QStringLiteral("Changing to /slow directory"),
                                              QStringLiteral("Listing stopped by the user"), QStringLiteral("Done")}))
            << log.join('|').toStdString();
        EXPECT_EQ(log.mid(3), c.lastLines) << log.join('|').toStdString();
        // What had arrived is shown, in the folder it came from.
        EXPECT_EQ(window->Text4->text(), QStringLiteral("/slow/"));
        EXPECT_TRUE(texts(window->ListView2).contains(QStringLiteral("t000001.htm")));
        if (c.after == After::Unconnected) {
            EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
            EXPECT_FALSE(window->Frame2->isEnabled());
            EXPECT_TRUE(window->Frame1->isEnabled());
            EXPECT_TRUE(window->Command15->isEnabled());
        }
    }
}

// Every command of the remote pane, and the new login it makes first when the
// connection was lost, is stopped at once by Disconnect, Exit and the close box
// while the server says nothing to it; the server does nothing more.
TEST_F(RemotePaneTest, DisconnectExitOrCloseStopACommandTheServerDoesNotAnswer)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    const auto press = [](const char *name) {
        for (const StopAction &a : stopActions()) {
            if (QLatin1String(a.name) == QLatin1String(name))
                return a;
        }
        return stopActions().first();
    };
    struct Case {
        const char *name;
        QString stall;   // the command the server does not answer
        QString trigger; // the server's log line after which the stop is pressed
        StopAction action;
        std::function<void()> click;
        QString stoppedLine;
        std::function<void(const FtpPeer &)> serverKept;
    };
    const auto exists = [](const QString &name) {
        return [name](const FtpPeer &p) { EXPECT_TRUE(QFileInfo::exists(QDir(p.root()).filePath(name))); };
    };
    const auto openWww = [this] { doubleClick(window->ListView1, QStringLiteral("www")); };
    const QString folderStopped = QStringLiteral("Folder change stopped by the user");
    const QString stopped = QStringLiteral("Stopped by the user");
    const Case cases[] = {
        {"double-click on a folder", QStringLiteral("CWD=600"), QStringLiteral("CMD CWD"), press("Disconnect"), openWww,
         folderStopped, nullptr},
        {"double-click on a folder", QStringLiteral("CWD=600"), QStringLiteral("CMD CWD"), press("Exit"), openWww,
         folderStopped, nullptr},
        {"double-click on a folder", QStringLiteral("CWD=600"), QStringLiteral("CMD CWD"), press("close box"), openWww,
         folderStopped, nullptr},
        {"path box", QStringLiteral("CWD=600"), QStringLiteral("CMD CWD"), press("Disconnect"),
         [this] { typeRemotePath(QStringLiteral("/www"), true); }, folderStopped, nullptr},
        {"Mkdir", QStringLiteral("MKD=600"), QStringLiteral("CMD MKD"), press("Exit"),
         [this] {
             prompts.answerInput(QStringLiteral("made"));
             click(window->Command3);
         },
         stopped, [](const FtpPeer &p) { EXPECT_FALSE(QDir(p.root()).exists(QStringLiteral("made"))); }},
        {"Rename file", QStringLiteral("RNFR=600"), QStringLiteral("CMD RNFR"), press("close box"),
         [this] {
             select(window->ListView2, {QStringLiteral("index.htm")});
             prompts.answerInput(QStringLiteral("moved.htm"));
             click(window->Command21);
         },
         stopped, exists(QStringLiteral("index.htm"))},
        {"Del", QStringLiteral("DELE=600"), QStringLiteral("CMD DELE"), press("Disconnect"),
         [this] {
             select(window->ListView2, {QStringLiteral("index.htm")});
             prompts.answer(core::MsgAnswer::Yes);
             click(window->Command5);
         },
         stopped, exists(QStringLiteral("index.htm"))},
        {"Deldir", QStringLiteral("RMD=600"), QStringLiteral("CMD RMD"), press("Exit"),
         [this] {
             select(window->ListView1, {QStringLiteral("www")});
             prompts.answer(core::MsgAnswer::Yes);
             click(window->Command7);
         },
         stopped, exists(QStringLiteral("www"))},
        // The connection was lost: Refresh logs in again first, and the server does
        // not answer that login.
        {"Refresh's new login", QStringLiteral("USER=600@2"), QStringLiteral("CMD USER"), press("close box"),
         [this] {
             FtpSession::instance().disconnect();
             refreshRemote();
         },
         QStringLiteral("Listing stopped by the user"), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.action.name);
        FtpPeer server;
        FtpPeerOptions o;
        o.stalls = {c.stall};
        ASSERT_TRUE(server.start(o));
        QDir(server.root()).mkpath(QStringLiteral("www"));
        writeFile(QDir(server.root()).filePath(QStringLiteral("index.htm")), "x");
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        prompts.clear();
        bool busyWhenPressed = false;
        OnServerEvent press(server, c.trigger, countEvents(plainEvents(server), c.trigger), [&] {
            busyWhenPressed = !window->Frame2->isEnabled() && window->Command15->isEnabled();
            c.action.press(window.get());
        });
        const int mark = window->slist->count();
        c.click();
        press.stop();
        EXPECT_TRUE(busyWhenPressed);
        expectStopped(c.action.after, press.elapsed(), 3000); // the time-out is 20 s
        const QStringList log = since(window->slist, mark);
        EXPECT_TRUE(log.contains(c.stoppedLine)) << log.join('|').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Access denied"))) << log.join('|').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Connection failed"))) << log.join('|').toStdString();
        EXPECT_EQ(log.mid(log.size() - c.action.lastLines.size()), c.action.lastLines) << log.join('|').toStdString();
        // Nothing asked after the stop.
        EXPECT_FALSE(prompts.pending());
        if (c.serverKept)
            c.serverKept(server);
        window.reset();
    }
}

// Left alone, a trickling listing is cut after five times the time-out, with a status
// line; the pane then goes on.
TEST_F(RemotePaneTest, ATricklingListingIsCutAtItsTimeBound)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("3"));
    FtpPeerOptions o;
    o.trickleListing = QStringLiteral("slow=0.5,80");
    open(o);
    QDir(peer.root()).mkpath(QStringLiteral("slow"));
    refreshRemote();
    const int mark = window->slist->count();
    QElapsedTimer clock;
    clock.start();
    doubleClick(window->ListView1, QStringLiteral("slow"));
    EXPECT_LT(clock.elapsed(), 30000);
    const QStringList files = texts(window->ListView2);
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.first(), QStringLiteral("t000001.htm"));
    EXPECT_LT(files.size(), 40);
    const QStringList log = since(window->slist, mark);
    EXPECT_TRUE(log.contains(QStringLiteral("The listing took longer than 15 seconds and was cut: only the first %1 "
                                            "entries are listed")
                                 .arg(files.size())))
        << log.join('|').toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Done"));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        window->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/newtran_listing_cut.png"));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/slow/"));
    EXPECT_TRUE(window->Frame2->isEnabled());
    EXPECT_TRUE(window->Frame1->isEnabled());

    window->ListView1->clearSelection();
    click(window->Command11); // up again
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/"));
    EXPECT_TRUE(texts(window->ListView1).contains(QStringLiteral("slow")));
}

// The login folder trickles: Cancel in the profile dialog ends the connection
// within a second and leaves the window unconnected.
TEST_F(RemotePaneTest, CancelWhileTheLoginFolderTricklesLeavesTheWindowUnconnected)
{
    FtpPeerOptions o;
    o.trickleListing = QStringLiteral("=0.5,80");
    ASSERT_TRUE(peer.start(o));
    QStringList usableWhileListing;
    const Cancelled cancelled = cancelWhileConnecting(QStringLiteral("CMD MLSD"), [&](profileform *d) {
        if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
            d->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/profileform_listing.png"));
        for (const QWidget *w : d->findChildren<QWidget *>()) {
            if (w->isEnabled() && (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPushButton *>(w) ||
                                   qobject_cast<const QComboBox *>(w)))
                usableWhileListing << w->objectName();
        }
    });
    EXPECT_EQ(usableWhileListing, QStringList{QStringLiteral("cancel")});
    EXPECT_GE(cancelled.took, 0);
    EXPECT_LT(cancelled.took, 1000);
    EXPECT_TRUE(cancelled.closed);
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_FALSE(window->Frame2->isEnabled());
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    EXPECT_EQ(window->Text4->text(), QString()); // the next connection starts in the login folder
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("Listing stopped by the user")));
}

// A server that says nothing to USER: Cancel in the profile dialog stops the login
// at once, not at the end of the time-out, and the window stays unconnected.
TEST_F(RemotePaneTest, CancelStopsALoginTheServerDoesNotAnswer)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("USER=600")};
    ASSERT_TRUE(peer.start(o));
    const QString shots = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    const Cancelled cancelled = cancelWhileConnecting(QStringLiteral("CMD USER"), [&](profileform *d) {
        if (!shots.isEmpty())
            d->grab().save(shots + QStringLiteral("/profileform_login.png"));
    });
    if (!shots.isEmpty())
        window->grab().save(shots + QStringLiteral("/newtran_login_stopped.png"));
    EXPECT_GE(cancelled.took, 0);
    EXPECT_LT(cancelled.took, 2000); // the time-out is 20 s
    EXPECT_TRUE(cancelled.closed);
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("CMD USER")), 1);
    EXPECT_EQ(logins(peer), 0);
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_FALSE(window->Frame2->isEnabled());
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    // Stopped, not failed: no "Connection Failed" box after the user's own Cancel.
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
    EXPECT_EQ(lines(window->slist),
              (QStringList{QStringLiteral("Login stopped by the user"), QStringLiteral("Loading")}));
}

// The server answers AUTH with 234 and then leaves the TLS handshake unanswered: the
// profile dialog's Cancel stops the login at once, not at the 20 s time-out.
TEST_F(RemotePaneTest, CancelStopsALoginWhoseTlsHandshakeTheServerLeavesUndone)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    FtpPeerOptions o;
    o.silentAuth = true;
    ASSERT_TRUE(peer.start(o));
    const Cancelled cancelled = cancelWhileConnecting(QStringLiteral("SILENT AUTH"));
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("SILENT AUTH")), 1);
    EXPECT_GE(cancelled.took, 0);
    EXPECT_LT(cancelled.took, 2000);
    EXPECT_TRUE(cancelled.closed);
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("CMD USER")), 0);
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join('|').toStdString();
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("Login stopped by the user")));
}

// The connection breaks during an upload and the new login that would clear the
// partial copy meets a server that says nothing to USER: Disconnect, Exit and the
// close box act at once instead of after two time-outs. The partial copy is tried once
// more on a connection of its own, which the server does not answer either: once that
// attempt's bound has passed, the copy is named.
TEST_F(TransferTest, DisconnectExitOrCloseStopALoginInsideATransfer)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("10"));
    const QString named = QStringLiteral(
        "/.lqpart-a.htm is left on the server: the unfinished upload could not be deleted (it did not end in time)");
    for (const StopAction &c : stopActions()) {
        SCOPED_TRACE(c.name);
        // A server of its own each time: only its second login goes unanswered.
        FtpPeer server;
        FtpPeerOptions o;
        o.dropAfter = 20000;
        o.dropFile = QStringLiteral("a.htm");
        o.stalls = {QStringLiteral("USER=600@2")};
        ASSERT_TRUE(server.start(o));
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        writeFile(localDir + QStringLiteral("a.htm"), bytes(300000, 'a'));
        refreshLocal();
        select(window->ListView4, {QStringLiteral("a.htm")});
        // Pressed at the second login.
        OnServerEvent press(server, QStringLiteral("CMD USER"), 1, [&] { c.press(window.get()); });
        // From the press until the window has ended the transfer (the click below waits for
        // the named copy too).
        qint64 took = -1;
        QTimer acted;
        QObject::connect(&acted, &QTimer::timeout, [&] {
            if (took < 0 && press.elapsed() >= 0 && !window->transferring())
                took = press.elapsed();
        });
        acted.start(10);
        const int mark = window->slist->count();
        click(window->upload_b);
        press.stop();
        acted.stop();
        EXPECT_FALSE(window->transferring());
        expectStopped(c.after, took, 2000); // the time-out is 10 s, and the rule would try twice
        const QStringList log = since(window->slist, mark);
        ASSERT_GE(log.size(), 4) << log.join('|').toStdString();
        EXPECT_EQ(log.mid(1, 2),
                  (QStringList{QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted")}));
        EXPECT_EQ(log.mid(4), c.lastLines + QStringList{named}) << log.join('|').toStdString();
        EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("CMD USER")), 3);
        EXPECT_FALSE(QFileInfo::exists(staging()));
        window.reset();
    }
}

// The program's end asked while a listing trickles or an upload waits on the server:
// the work is stopped and waited for, and the screen thread sleeps meanwhile instead
// of turning its loop, which returns at once from then on.
TEST_F(TransferTest, TheProgramsEndStopsAListingOrAnUploadWithoutSpinning)
{
    FtpPeerOptions o;
    o.trickleListing = QStringLiteral("slow=0.5,30"); // ends by itself after 15 s
    o.stalls = {QStringLiteral("STOR=15")};
    open(o);
    if (HasFatalFailure())
        return;
    QDir(peer.root()).mkpath(QStringLiteral("slow"));
    writeFile(localDir + QStringLiteral("a.htm"), "text");
    refreshLocal();
    refreshRemote();
    bool first = true;
    for (const EndCase &c : listingAndUpload(QStringLiteral("slow"))) {
        SCOPED_TRACE(c.name);
        if (!std::exchange(first, false)) {
            openAnew();
            if (HasFatalFailure())
                return;
        }
        const int mark = window->slist->count();
        QElapsedTimer sinceEnd;
        qint64 cpuAtEnd = 0;
        // Asked once the server holds the work's command.
        const QString held =
            QLatin1String(c.name) == QLatin1String("listing") ? QStringLiteral("CMD MLSD") : QStringLiteral("CMD STOR");
        OnServerEvent end(peer, held, countEvents(plainEvents(peer), held), [&] {
            cpuAtEnd = programending::threadCpuMs();
            sinceEnd.start();
            core::end_program(0); // as File > Exit and the main window's close box end it
        });
        programending::runUntilTheEnd(c.start);
        end.stop();
        const qint64 took = sinceEnd.isValid() ? sinceEnd.elapsed() : -1;
        const qint64 cpu = programending::threadCpuMs() - cpuAtEnd;
        expectStoppedByTheEnd(c, mark, took, 3000); // not when the server ends it (15 s)
        EXPECT_LT(cpu, 1000);
    }
}

// The server took the whole file but never sends its final reply: Disconnect, Exit
// and the close box stop the upload at once, not at the 20 s time-out, and its temporary
// copy is deleted; on a server that will not delete it, it is named in the status (once
// the window has acted on the stop) and in the error log.
TEST_F(TransferTest, DisconnectExitOrCloseStopAnUploadWhoseFinalReplyNeverComes)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    const QByteArray content = bytes(200000, 'u');
    writeFile(localDir + QStringLiteral("pic.bin"), content);
    const QString named = QStringLiteral(
        "/.lqpart-pic.bin is left on the server: the unfinished upload could not be deleted (550 Not allowed.)");
    for (const bool serverKeeps : {false, true}) {
        for (const StopAction &c : stopActions()) {
            SCOPED_TRACE(std::string(c.name) + (serverKeeps ? ", on a server that keeps the copy" : ""));
            FtpPeer server;
            FtpPeerOptions o;
            o.noFinalReply = {QStringLiteral("STOR")};
            if (serverKeeps)
                o.refuse = {QStringLiteral("DELE .lqpart-")};
            ASSERT_TRUE(server.start(o));
            connectWindowTo(server);
            if (HasFatalFailure())
                return;
            select(window->ListView4, {QStringLiteral("pic.bin")});
            OnServerEvent press(server, QStringLiteral("HELD 226"), 0, [&] { c.press(window.get()); });
            const int mark = window->slist->count();
            const int logged = errorLog().count(named);
            click(window->upload_b);
            press.stop();
            EXPECT_FALSE(window->transferring());
            expectStopped(c.after, press.elapsed(), 3000); // the time-out is 20 s
            const QStringList log = since(window->slist, mark);
            EXPECT_TRUE(log.contains(QStringLiteral("Transfer stopped by the user"))) << log.join('|').toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("Files transfer - Completed"))) << log.join('|').toStdString();
            // The server got it all, under the temporary name: an upload it never confirmed
            // does not take the file's own name, and its temporary copy is deleted.
            EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("CMD DELE /.lqpart-pic.bin")), 1);
            if (serverKeeps) {
                EXPECT_EQ(serverFiles(server).value(QStringLiteral(".lqpart-pic.bin")), content);
                if (c.after != After::Closed) {
                    EXPECT_EQ(log.last(), named) << log.join('|').toStdString();
                }
                EXPECT_EQ(errorLog().count(named), logged + 1);
            } else {
                EXPECT_EQ(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), QStringList{});
                EXPECT_EQ(log.mid(log.size() - c.lastLines.size()), c.lastLines) << log.join('|').toStdString();
                EXPECT_EQ(errorLog().count(named), logged);
            }
            EXPECT_FALSE(QFileInfo::exists(staging()));
            window.reset();
        }
    }
}

// An upload whose rename the server refuses deletes its temporary copy on the same
// connection; where the server keeps that too, the status and the error log name it. Where the
// server's listing shows no name beginning with a dot and SIZE answers 550, it cannot be seen
// whether the refused deletion left the copy: it is told so, never as gone.
TEST_F(TransferTest, ARefusedRenameNamesTheTemporaryCopyTheServerKeeps)
{
    struct Case {
        const char *name;
        bool hidden;     // LIST only, without names beginning with a dot; SIZE answered 550
        bool shownWithA; // ...but "LIST -a" shows them
        QString told;
    } cases[] = {
        {"a server that lists it", false, false,
         QStringLiteral("/%1 is left on the server: the unfinished upload could not be deleted (550 Not allowed.)")},
        {"a server whose LIST shows dot names only with -a", true, true,
         QStringLiteral("/%1 is left on the server: the unfinished upload could not be deleted (550 Not allowed.)")},
        {"a server whose listing shows no dot names", true, false,
         QStringLiteral("It is not known whether /%1 is left on the server: the unfinished upload's deletion was "
                        "refused (550 Not allowed.), and what the server holds could not be told (The server's "
                        "listing does not show names beginning with a dot)")},
    };
    writeFile(localDir + QStringLiteral("deny.htm"), "text"); // the server refuses RNTO to it
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeerOptions o;
        o.refuse = {QStringLiteral("DELE .lqpart-")};
        if (c.hidden) {
            o.noMlsd = true;
            o.hideDotFiles = true;
            o.dotsWithA = c.shownWithA;
            o.refuse << QStringLiteral("SIZE");
        }
        FtpPeer server;
        ASSERT_TRUE(server.start(o));
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        select(window->ListView4, {QStringLiteral("deny.htm")});
        const int mark = window->slist->count();
        click(window->upload_b);
        const QStringList temp = storedTemporaries(server);
        ASSERT_EQ(temp.size(), 1);
        const QString named = c.told.arg(plain(temp.first()));
        EXPECT_EQ(since(window->slist, mark),
                  (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("deny.htm"),
                               QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted"),
                               QStringLiteral("Reason: 550 Access denied."), named}));
        EXPECT_TRUE(QFileInfo::exists(QDir(server.root()).filePath(temp.first())));
        EXPECT_TRUE(errorLog().contains(named));
        EXPECT_TRUE(FtpSession::instance().ftp_connected());
        window.reset();
    }
}

// A server that refuses the rename onto the page's name alone (a rule on that name; it renames
// onto other files): the page stays as it was, the user is told so, and nothing of the upload is
// left on the server.
TEST_F(TransferTest, ARenameRefusedOntoThePagesNameAloneKeepsThePage)
{
    FtpPeerOptions o;
    o.refuse = {QStringLiteral("RNTO /index.htm")};
    open(o);
    if (HasFatalFailure())
        return;
    writeFile(localDir + QStringLiteral("index.htm"), "<p>new</p>");
    refreshLocal();
    select(window->ListView4, {QStringLiteral("index.htm")});
    const int mark = window->slist->count();
    click(window->upload_b);
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("index.htm"),
                           QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted"),
                           QStringLiteral("Reason: The server refuses the rename onto index.htm (550 Not allowed.): "
                                          "index.htm on the server was not replaced and stays as it was")}));
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("CMD DELE /index.htm")), 0);
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("CMD RNFR /index.htm")), 0);
    EXPECT_EQ(serverFiles(peer), (QMap<QString, QByteArray>{{QStringLiteral("index.htm"), "<p>old</p>"}}));
    EXPECT_FALSE(errorLog().contains(QStringLiteral(".lqpart-")));
}

// A refused rename deletes nothing of the site: on a server that refuses every rename (at RNFR,
// or at RNTO whatever the new name), the live page stays whole and the temporary copy goes;
// where another upload took the temporary file and renamed it onto the name first, its new file
// stays. Neither is told as held under a temporary name.
TEST_F(TransferTest, ARefusedRenameLeavesTheSiteWhole)
{
    struct Case {
        const char *name;
        FtpPeerOptions options;
        QString file;
        QMap<QString, QByteArray> onDisk; // the server's folder afterwards
        QString reason;                   // how the reason line begins
    };
    FtpPeerOptions noRenames;
    noRenames.refuse = {QStringLiteral("RNFR")};
    FtpPeerOptions noRenameTo;
    noRenameTo.refuse = {QStringLiteral("RNTO")};
    FtpPeerOptions taken;
    taken.takenByAnother = QStringLiteral("a.bin");
    const QList<Case> cases{
        {"a server refusing every rename",
         noRenames,
         QStringLiteral("contact.htm"),
         {{QStringLiteral("contact.htm"), QByteArray("<p>live</p>")}},
         QStringLiteral("Reason: 550 ")},
        {"a server refusing every rename at its new name",
         noRenameTo,
         QStringLiteral("contact.htm"),
         {{QStringLiteral("contact.htm"), QByteArray("<p>live</p>")}},
         QStringLiteral("Reason: The server refuses renames (550 Not allowed.): contact.htm on the server was not "
                        "replaced and stays as it was")},
        {"the temporary file taken by another upload",
         taken,
         QStringLiteral("a.bin"),
         {{QStringLiteral("a.bin"), QByteArray("another upload's a.bin")}},
         QStringLiteral("Reason: 550 ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(localDir + c.file, bytes(5000, 'c'));
        FtpPeer server;
        ASSERT_TRUE(server.start(c.options));
        const QString onServer = QDir(server.root()).filePath(c.file);
        writeFile(onServer, c.file == QLatin1String("contact.htm") ? QByteArray("<p>live</p>") : QByteArray("old"));
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        refreshLocal();
        select(window->ListView4, {c.file});
        const int mark = window->slist->count();
        click(window->upload_b);
        EXPECT_FALSE(window->transferring());
        EXPECT_EQ(serverFiles(server), c.onDisk);
        EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("CMD DELE /") + c.file), 0);
        const QStringList log = since(window->slist, mark);
        EXPECT_EQ(log.mid(0, 3),
                  (QStringList{QStringLiteral("Transferring file ") + localDir + c.file,
                               QStringLiteral("Connection failed"), QStringLiteral("transfer of files aborted")}));
        EXPECT_TRUE(log.size() == 4 && log.at(3).startsWith(c.reason)) << log.join('|').toStdString();
        EXPECT_FALSE(errorLog().contains(QStringLiteral(".lqpart-") + c.file));
        window.reset();
    }
}

// The user stops the upload just after the server answered its rename, before the window
// has taken up the answer: the file is on the server under its own name and is told so.
TEST_F(TransferTest, AStopAfterTheServerAnsweredTheRenameIsToldAsArrived)
{
    open();
    if (HasFatalFailure())
        return;
    writeFile(localDir + QStringLiteral("a.htm"), "text");
    refreshLocal();
    select(window->ListView4, {QStringLiteral("a.htm")});
    const int mark = window->slist->count();
    QTest::mouseClick(window->upload_b, Qt::LeftButton); // returns once the upload has begun
    // The screen thread is held, as a busy machine holds it, until the server has the rename...
    const QDeadlineTimer deadline(30000);
    while (countEvents(plainEvents(peer), QStringLiteral("CMD RNTO")) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(countEvents(plainEvents(peer), QStringLiteral("CMD RNTO /a.htm")), 1) << "the rename never came";
    // ...and the upload has its answer: a call made now on the session's one connection runs
    // only once the upload's own calls have ended.
    ASSERT_TRUE(FtpSession::instance().list());
    click(window->Command15); // Disconnect
    EXPECT_EQ(since(window->slist, mark),
              (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.htm"),
                           QStringLiteral("Files transfer - Completed")}));
    EXPECT_EQ(readFile(remote(QStringLiteral("a.htm"))), QByteArray("text"));
    EXPECT_EQ(temporaryFiles(peer), QStringList());
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
}

// Disconnect, Exit and the close box pressed while the server holds the rename of the first
// of two files unanswered act at once; what became of the file is told once a connection of
// its own has asked the server: whole under its own name it is told as arrived, with nothing
// named as left; a rename the server never carried out is told as stopped, its temporary copy
// deleted; and where the server cannot be asked within the clean-up's bound, it says so.
TEST_F(TransferTest, AStopWhileTheServerRenamesIsToldAsTheServerHasIt)
{
    const QString stopped = QStringLiteral("Transfer stopped by the user");
    const QString aborted = QStringLiteral("transfer of files aborted");
    const QString unknown = QStringLiteral(
        "It is not known whether /a.htm arrived: the server did not answer its rename from /.lqpart-a.htm, and what "
        "it holds could not be told (it did not end in time)");
    // Sent as text: the server keeps its lines ended in LF.
    writeFile(localDir + QStringLiteral("a.htm"), "<p>a</p>\r\n<p>b</p>\n");
    writeFile(localDir + QStringLiteral("b.htm"), "<p>c</p>");
    struct ServerCase {
        const char *name;
        FtpPeerOptions options;
        QString pressAt; // the server's event the press waits for
        QStringList told;
        QStringList onDisk; // the server's folder afterwards
    };
    FtpPeerOptions carriedOut;
    carriedOut.noFinalReply = {QStringLiteral("RNTO")};
    FtpPeerOptions notCarriedOut;
    notCarriedOut.stalls = {QStringLiteral("RNTO=600")};
    FtpPeerOptions silentAfter = carriedOut;
    silentAfter.stalls = {QStringLiteral("USER=600@2")}; // the clean-up's login is not answered
    const QList<ServerCase> servers{
        {"the server carried the rename out",
         carriedOut,
         QStringLiteral("HELD 250"),
         {QStringLiteral("Files transfer - Completed"), stopped, aborted},
         {QStringLiteral("a.htm")}},
        {"the server had not carried it out", notCarriedOut, QStringLiteral("CMD RNTO"), {stopped, aborted}, {}},
        {"the server cannot be asked",
         silentAfter,
         QStringLiteral("HELD 250"),
         {stopped, aborted, unknown},
         {QStringLiteral("a.htm")}},
    };
    for (const ServerCase &sc : servers) {
        for (const StopAction &c : stopActions()) {
            SCOPED_TRACE(std::string(c.name) + ", " + sc.name);
            FtpPeer server;
            ASSERT_TRUE(server.start(sc.options));
            connectWindowTo(server);
            if (HasFatalFailure())
                return;
            select(window->ListView4, {QStringLiteral("a.htm"), QStringLiteral("b.htm")});
            OnServerEvent press(server, sc.pressAt, 0, [&] { c.press(window.get()); });
            // From the press until the window has ended the transfer (the click below waits for
            // what the server was found to hold too), looked at every 10 ms.
            qint64 took = -1;
            QTimer acted;
            QObject::connect(&acted, &QTimer::timeout, [&] {
                if (took < 0 && press.elapsed() >= 0 && !window->transferring())
                    took = press.elapsed();
            });
            acted.start(10);
            const int mark = window->slist->count();
            // Only what could not be told is logged, once.
            const qsizetype logged = errorLog().count(QStringLiteral(".lqpart-a.htm"));
            const qsizetype loggedUnknown = errorLog().count(unknown);
            click(window->upload_b);
            press.stop();
            acted.stop();
            // Where all of it ended between two looks, the click's return bounds it.
            if (took < 0 && press.elapsed() >= 0 && !window->transferring())
                took = press.elapsed();
            expectStopped(c.after, took, 3000); // the server never answers the rename
            EXPECT_EQ(since(window->slist, mark),
                      QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.htm")} +
                          c.lastLines + sc.told);
            EXPECT_EQ(errorLog().count(QStringLiteral(".lqpart-a.htm")), logged + sc.told.count(unknown));
            EXPECT_EQ(errorLog().count(unknown), loggedUnknown + sc.told.count(unknown));
            EXPECT_EQ(QDir(server.root()).entryList(QDir::Files | QDir::Hidden), sc.onDisk);
            if (!sc.onDisk.isEmpty()) {
                EXPECT_EQ(readFile(QDir(server.root()).filePath(QStringLiteral("a.htm"))),
                          QByteArray("<p>a</p>\n<p>b</p>\n"));
            }
            EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("STOR .lqpart-b.htm")), 0);
            EXPECT_FALSE(QFileInfo::exists(staging()));
            window.reset();
        }
    }
}

// The server carries out the rename of the first of two files but its answer never comes: once
// the time-out has passed, the server is asked what it holds, the file is told as arrived and
// the upload goes on.
TEST_F(TransferTest, ARenameLeftUnansweredIsLookedUpBeforeItIsTold)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("2"));
    FtpPeerOptions o;
    o.noFinalReply = {QStringLiteral("RNTO /a.bin")};
    open(o);
    if (HasFatalFailure())
        return;
    const QByteArray content = bytes(100000, 'r');
    writeFile(localDir + QStringLiteral("a.bin"), content);
    writeFile(localDir + QStringLiteral("b.htm"), "<p>b</p>");
    refreshLocal();
    select(window->ListView4, {QStringLiteral("a.bin"), QStringLiteral("b.htm")});
    const int mark = window->slist->count();
    click(window->upload_b);
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("HELD 250")), 1);
    // Then the remote folder is listed anew, as after any upload that completed.
    const QStringList log = since(window->slist, mark);
    EXPECT_EQ(log.mid(0, 4), (QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.bin"),
                                          QStringLiteral("Files transfer - Completed"),
                                          QStringLiteral("Transferring file ") + localDir + QStringLiteral("b.htm"),
                                          QStringLiteral("Files transfer - Completed")}))
        << log.join('|').toStdString();
    EXPECT_FALSE(log.join('|').contains(QStringLiteral(".lqpart-"))) << log.join('|').toStdString();
    EXPECT_EQ(readFile(remote(QStringLiteral("a.bin"))), content);
    EXPECT_EQ(readFile(remote(QStringLiteral("b.htm"))), QByteArray("<p>b</p>"));
    // The look asked in binary type; the next file still goes as text.
    EXPECT_EQ(countEvents(plainEvents(peer), QStringLiteral("STOR .lqpart-b.htm TYPE A")), 1);
    EXPECT_EQ(temporaryFiles(peer), QStringList());
    EXPECT_FALSE(errorLog().contains(QStringLiteral(".lqpart-")));
}

// On a server that renames onto no file, the upload replacing a.bin moves the old one aside and
// renames again; that second rename is carried out but its answer never comes. Once a time-out
// or a stop has ended the wait, the server is asked what it holds: the new a.bin is told as
// arrived, with no temporary copy named, and the old one goes. A rename the server had not carried
// out has the old a.bin put back; a server that cannot be asked is told as such, the old a.bin
// kept aside for the next login.
TEST_F(TransferTest, ASecondRenameLeftUnansweredIsLookedUpBeforeItIsTold)
{
    const QString completed = QStringLiteral("Files transfer - Completed");
    const QString stopped = QStringLiteral("Transfer stopped by the user");
    const QString aborted = QStringLiteral("transfer of files aborted");
    const QString unknown = QStringLiteral(
        "It is not known whether /a.bin arrived: the server did not answer its rename from /.lqpart-a.bin, and what "
        "it holds could not be told (it did not end in time)");
    const QString asideTillNextLogin = QStringLiteral(
        "The old /a.bin stays on the server as /.lqpart-a.bin: the next login puts it back where the new one did not "
        "take its name");
    const QByteArray content = bytes(100000, 'n');
    writeFile(localDir + QStringLiteral("a.bin"), content);
    FtpPeerOptions carriedOut;
    carriedOut.noRenameOver = true;
    carriedOut.noFinalReply = {QStringLiteral("RNTO /a.bin")};
    FtpPeerOptions notCarriedOut;
    notCarriedOut.noRenameOver = true;
    notCarriedOut.holds = {QStringLiteral("RNTO /a.bin@1")}; // the rename that puts the old one back goes through
    FtpPeerOptions silentAfter = carriedOut;
    silentAfter.stalls = {QStringLiteral("USER=600@2")}; // the look-up's login is not answered
    const StopAction &disconnect = stopActions().at(0);
    struct Case {
        std::string name;
        FtpPeerOptions options;
        const StopAction *stop;           // none: the time-out ends the wait
        QStringList told;                 // after the stop's own lines
        QMap<QString, QByteArray> onDisk; // the server's folder at the end
    };
    const QMap<QString, QByteArray> arrived{{QStringLiteral("a.bin"), content}};
    QList<Case> cases{{"a time-out", carriedOut, nullptr, {completed}, arrived}};
    for (const StopAction &c : stopActions())
        cases.append({c.name, carriedOut, &c, {completed}, arrived});
    cases.append({"Disconnect, the server had not carried it out",
                  notCarriedOut,
                  &disconnect,
                  {stopped, aborted},
                  {{QStringLiteral("a.bin"), QByteArray("old")}}});
    cases.append({"Disconnect, the server cannot be asked",
                  silentAfter,
                  &disconnect,
                  {stopped, aborted, unknown, asideTillNextLogin},
                  {{QStringLiteral("a.bin"), content}, {QStringLiteral(".lqpart-a.bin"), QByteArray("old")}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the stops end the wait in the stop cases.
        core::save_setting(QStringLiteral("timeout"), c.stop ? QStringLiteral("20") : QStringLiteral("2"));
        FtpPeer server;
        ASSERT_TRUE(server.start(c.options));
        writeFile(QDir(server.root()).filePath(QStringLiteral("a.bin")), "old");
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        select(window->ListView4, {QStringLiteral("a.bin")});
        // The second rename: the first, onto the old file, is refused.
        OnServerEvent press(server, QStringLiteral("CMD RNTO /a.bin"), 1, [&] {
            if (c.stop)
                c.stop->press(window.get());
        });
        const int mark = window->slist->count();
        const qsizetype logged = errorLog().count(QStringLiteral(".lqpart-a.bin"));
        click(window->upload_b);
        press.stop();
        EXPECT_FALSE(window->transferring());
        EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("CMD DELE /a.bin")), 0);
        const QStringList expected =
            QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.bin")} +
            (c.stop ? c.stop->lastLines : QStringList{}) + c.told;
        // After a time-out the remote folder is listed anew, as after any upload that completed.
        const QStringList log = since(window->slist, mark);
        EXPECT_EQ(log.mid(0, expected.size()), expected) << log.join('|').toStdString();
        EXPECT_EQ(log.join('|').count(QStringLiteral(".lqpart-")), expected.join('|').count(QStringLiteral(".lqpart-")))
            << log.join('|').toStdString();
        // What is named goes to the error log as well, once.
        EXPECT_EQ(errorLog().count(QStringLiteral(".lqpart-a.bin")),
                  logged + expected.join('|').count(QStringLiteral(".lqpart-a.bin")));
        EXPECT_EQ(serverFiles(server), c.onDisk);
        EXPECT_FALSE(QFileInfo::exists(staging()));
        window.reset();
    }
}

// On a server that renames onto no file, the upload replacing a.bin moves the old one aside, and
// the server leaves that move unanswered. Once a time-out or a stop has ended the wait, the old
// a.bin is put back under its name (where the server had not carried the move out, nothing needs
// to be), and the new copy goes. A server that cannot be asked is told as such: the old a.bin
// stays noted for the next login, which puts it back.
TEST_F(TransferTest, AMoveOfTheReplacedFileAsideLeftUnansweredPutsItBack)
{
    const QString stopped = QStringLiteral("Transfer stopped by the user");
    const QString aborted = QStringLiteral("transfer of files aborted");
    const QString timedOut = QStringLiteral("Reason: No answer within 2 seconds");
    const QByteArray content = bytes(100000, 'd');
    writeFile(localDir + QStringLiteral("a.bin"), content);
    // The first RNTO onto a temporary name is refused as one onto a file (the empty file the copy
    // is tried onto); the second is the move aside.
    FtpPeerOptions carriedOut;
    carriedOut.noRenameOver = true;
    carriedOut.noFinalReply = {QStringLiteral("RNTO /.lqpart-")};
    FtpPeerOptions notCarriedOut;
    notCarriedOut.noRenameOver = true;
    notCarriedOut.stalls = {QStringLiteral("RNTO /.lqpart-=600")};
    FtpPeerOptions silentAfter = carriedOut;
    silentAfter.stalls = {QStringLiteral("USER=600@2")}; // the look-up's login is not answered
    const StopAction &disconnect = stopActions().at(0);
    const QStringList listed{QStringLiteral("Listing files in remote directory"), QStringLiteral("Done")};
    const QList<QByteArray> old{QByteArray("old")};
    struct Case {
        std::string name;
        FtpPeerOptions options;
        const StopAction *stop; // none: the time-out ends the wait
        QString pressAt;
        QStringList told;         // after the "Transferring file" line
        QList<QByteArray> onDisk; // the bytes of the server's files at the end
    };
    QList<Case> cases{{"a time-out",
                       carriedOut,
                       nullptr,
                       {},
                       QStringList{QStringLiteral("Connection failed"), aborted, timedOut} + listed,
                       old}};
    for (const StopAction &c : stopActions())
        cases.append(
            {c.name, carriedOut, &c, QStringLiteral("HELD 250"), QStringList{stopped, aborted} + c.lastLines, old});
    cases.append({"Disconnect, the server had not moved the old file",
                  notCarriedOut,
                  &disconnect,
                  QStringLiteral("CMD RNFR /a.bin"),
                  {stopped, aborted},
                  old});
    cases.append(
        {"Disconnect, the server cannot be asked",
         silentAfter,
         &disconnect,
         QStringLiteral("HELD 250"),
         {stopped, aborted,
          QStringLiteral("/.lqpart-a.bin is left on the server: the unfinished upload could not be deleted (it did "
                         "not end in time)"),
          QStringLiteral("It is not known whether the old /a.bin is on the server under its name or as "
                         "/.lqpart-a.bin (it did not end in time): the next login puts it back where the new one did "
                         "not take its name")},
         {content, QByteArray("old")}}); // the next login puts it back, as SiteCopiesTest shows
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the stops end the wait in the stop cases.
        core::save_setting(QStringLiteral("timeout"), c.stop ? QStringLiteral("20") : QStringLiteral("2"));
        FtpPeer server;
        ASSERT_TRUE(server.start(c.options));
        writeFile(QDir(server.root()).filePath(QStringLiteral("a.bin")), "old");
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        select(window->ListView4, {QStringLiteral("a.bin")});
        OnServerEvent press(server, c.pressAt, 0, [&] {
            if (c.stop)
                c.stop->press(window.get());
        });
        const int mark = window->slist->count();
        click(window->upload_b);
        press.stop();
        EXPECT_FALSE(window->transferring());
        EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("CMD DELE /a.bin")), 0);
        const QStringList expected =
            QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.bin")} + c.told;
        QStringList log = since(window->slist, mark);
        for (QString &line : log) {
            if (line.startsWith(timedOut))
                line = timedOut; // the library's own words follow
        }
        EXPECT_EQ(log, expected) << log.join('|').toStdString();
        const QMap<QString, QByteArray> files = serverFiles(server);
        QList<QByteArray> onDisk = files.values();
        std::sort(onDisk.begin(), onDisk.end());
        QList<QByteArray> want = c.onDisk;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(onDisk, want);
        if (c.onDisk == old) {
            EXPECT_EQ(files.keys(), QStringList{QStringLiteral("a.bin")});
        }
        window.reset();
    }
}

// On a server that renames onto no file and refuses any rename onto a.bin, an upload replacing
// a.bin moves the old one aside, and the server will not give it its name back: it is kept under
// its temporary name, told so, and the remote pane lists what the server then holds. The next
// upload of a.bin, cut off, writes into a temporary file of its own and clears only that: the
// server keeps the copy the user was told of, whole, and nothing told says otherwise.
TEST_F(TransferTest, AKeptCopyOutlivesTheNextUploadOfItsFileCutOff)
{
    const QString failed = QStringLiteral("Connection failed");
    const QString stopped = QStringLiteral("Transfer stopped by the user");
    const QString aborted = QStringLiteral("transfer of files aborted");
    const QString kept = QStringLiteral("The old /a.bin is on the server as /.lqpart-a.bin: the server would not "
                                        "give it its name back (550 Not allowed.)");
    const QByteArray content = bytes(200000, 'k');
    writeFile(localDir + QStringLiteral("a.bin"), content);
    const QMap<QString, QByteArray> keptCopy{{QStringLiteral(".lqpart-a.bin"), QByteArray("old")}};
    FtpPeerOptions base;
    base.noRenameOver = true;
    base.refuse = {QStringLiteral("RNTO /a.bin")};
    FtpPeerOptions dropped = base;
    dropped.dropAfter = 50000;
    dropped.dropFile = QStringLiteral("a.bin@3"); // the second upload's data only (after the empty test file)
    FtpPeerOptions silent = base;
    silent.noFinalReply << QStringLiteral("STOR@3");
    struct Case {
        const char *name;
        FtpPeerOptions options;
        QString timeout;        // of the second upload's connection
        const StopAction *stop; // pressed once the second upload's data are all on the server
        QStringList told;       // after its "Transferring file" line, a reason aside
        bool sizeRefused = false;
    };
    QList<Case> cases{
        {"the connection dropped", dropped, QStringLiteral("20"), nullptr, {failed, aborted}},
        {"its final reply never comes", silent, QStringLiteral("2"), nullptr, {failed, aborted}},
        {"Disconnect while it is awaited", silent, QStringLiteral("20"), &stopActions().at(0), {stopped, aborted}},
    };
    // A server that answers 550 to SIZE for a file it has: its listing tells what it holds.
    for (qsizetype i = 0, n = cases.size(); i < n; ++i) {
        Case c = cases.at(i);
        c.options.refuse << QStringLiteral("SIZE");
        c.sizeRefused = true;
        cases.append(c);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.sizeRefused ? ", SIZE answered 550" : ""));
        core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
        FtpPeer server;
        ASSERT_TRUE(server.start(c.options));
        writeFile(QDir(server.root()).filePath(QStringLiteral("a.bin")), "old");
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        select(window->ListView4, {QStringLiteral("a.bin")});
        int mark = window->slist->count();
        click(window->upload_b);
        QStringList log = since(window->slist, mark);
        EXPECT_TRUE(log.contains(kept)) << log.join('|').toStdString();
        ASSERT_EQ(serverFiles(server), keptCopy);
        EXPECT_EQ(plain(texts(window->ListView2)), QStringList{QStringLiteral(".lqpart-a.bin")});

        // Later the user sends a.bin again, over a connection made anew.
        click(window->Command15); // Disconnect
        core::save_setting(QStringLiteral("timeout"), c.timeout);
        logInOnDialog(server.port());
        click(window->Command15); // Connect
        ASSERT_EQ(window->flag, QStringLiteral("C"));
        select(window->ListView4, {QStringLiteral("a.bin")});
        OnServerEvent press(server, QStringLiteral("HELD 226"), 0, [&] {
            if (c.stop)
                c.stop->press(window.get());
        });
        mark = window->slist->count();
        click(window->upload_b);
        press.stop();
        EXPECT_FALSE(window->transferring());
        if (c.stop) {
            EXPECT_GE(press.elapsed(), 0) << "the second upload's data never arrived whole";
        }
        // Its data went to a file of its own, which it cleared again.
        const QStringList stored = storedTemporaries(server);
        ASSERT_EQ(stored.size(), 3); // the first upload's copy and empty test file, and its own
        EXPECT_FALSE(temporaryFiles(server).contains(stored.at(2)));
        EXPECT_EQ(serverFiles(server), keptCopy);
        log = since(window->slist, mark);
        const QStringList expected =
            QStringList{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.bin")} + c.told;
        EXPECT_EQ(log.mid(0, expected.size()), expected) << log.join('|').toStdString();
        const QStringList rest = log.mid(expected.size());
        EXPECT_TRUE(rest.isEmpty() || (rest.size() == 1 && rest.first().startsWith(QStringLiteral("Reason: "))))
            << log.join('|').toStdString();
        if (!c.stop) {
            EXPECT_EQ(plain(texts(window->ListView2)), QStringList{QStringLiteral(".lqpart-a.bin")});
        }
        window.reset();
    }
}

// As hosts run their servers: LIST shows no name beginning with a dot, there is no MLSD, and SIZE
// answers 550. A copy the user was told holds the old a.bin (moved aside by an upload on a server
// that renames onto no file and then refused it its name back), or an earlier release's
// ".lqpart-a.bin", cannot be seen there; the next upload
// of a.bin, stopped once its data are on the server, writes into a file of its own and clears only
// that: the kept copy stays whole, and nothing told says otherwise.
TEST_F(TransferTest, AKeptCopyTheServerDoesNotListOutlivesTheNextUploadStopped)
{
    const QByteArray content = bytes(200000, 'v');
    writeFile(localDir + QStringLiteral("a.bin"), content);
    FtpPeerOptions o;
    o.noMlsd = true;
    o.hideDotFiles = true;
    o.noRenameOver = true;
    o.refuse = {QStringLiteral("SIZE"), QStringLiteral("RNTO /a.bin")}; // renames, but onto no a.bin
    // The second upload's data only, after the first upload's copy and empty test file.
    o.noFinalReply = {QStringLiteral("STOR .lqpart-@3")};
    struct Case {
        const char *name;
        bool earlierRelease; // the kept copy is an earlier release's, put there before
        const StopAction *stop;
    } cases[] = {{"kept by the first upload, Disconnect", false, &stopActions().at(0)},
                 {"kept by the first upload, close box", false, &stopActions().at(2)},
                 {"an earlier release's, Disconnect", true, &stopActions().at(0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
        FtpPeer server;
        FtpPeerOptions options = o;
        if (c.earlierRelease)
            options.noFinalReply = {QStringLiteral("STOR .lqpart-")};
        ASSERT_TRUE(server.start(options));
        writeFile(QDir(server.root()).filePath(QStringLiteral("a.bin")), "old");
        const QByteArray keptBytes = c.earlierRelease ? QByteArray("the new a.bin of an earlier upload") : "old";
        if (c.earlierRelease)
            writeFile(QDir(server.root()).filePath(QStringLiteral(".lqpart-a.bin")), keptBytes);
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        if (!c.earlierRelease) {
            select(window->ListView4, {QStringLiteral("a.bin")});
            const int mark = window->slist->count();
            click(window->upload_b);
            ASSERT_EQ(temporaryFiles(server).size(), 1);
            const QString told = QStringLiteral("The old /a.bin is on the server as /%1: the server would not give "
                                                "it its name back (550 Not allowed.)")
                                     .arg(plain(temporaryFiles(server).first()));
            const QStringList log = since(window->slist, mark);
            EXPECT_TRUE(log.contains(told)) << log.join('|').toStdString();
            // The server's listing cannot show it: the line names where it lies.
            EXPECT_EQ(texts(window->ListView2), QStringList());
        }
        ASSERT_EQ(temporaryFiles(server).size(), 1);
        const QString keptName = temporaryFiles(server).first();
        const QMap<QString, QByteArray> before = serverFiles(server);
        ASSERT_EQ(before.value(plain(keptName)), keptBytes);

        // Later the user sends a.bin again, and stops it once its data are on the server.
        select(window->ListView4, {QStringLiteral("a.bin")});
        OnServerEvent press(server, QStringLiteral("HELD 226"), 0, [&] { c.stop->press(window.get()); });
        const int mark = window->slist->count();
        click(window->upload_b);
        press.stop();
        EXPECT_GE(press.elapsed(), 0) << "the second upload's data never arrived whole";
        EXPECT_FALSE(window->transferring());
        // Its data went to a file of its own, which it cleared again.
        const QStringList stored = storedTemporaries(server);
        ASSERT_EQ(stored.size(), c.earlierRelease ? 1 : 3);
        EXPECT_NE(stored.last(), keptName);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !QFileInfo::exists(QDir(server.root()).filePath(stored.last())); }, 20000));
        EXPECT_EQ(serverFiles(server), before);
        if (c.stop->after != After::Closed) {
            const QStringList log = since(window->slist, mark);
            const QStringList expected{QStringLiteral("Transferring file ") + localDir + QStringLiteral("a.bin"),
                                       QStringLiteral("Transfer stopped by the user"),
                                       QStringLiteral("transfer of files aborted")};
            EXPECT_EQ(log.mid(0, expected.size()), expected) << log.join('|').toStdString();
            EXPECT_FALSE(log.join('|').contains(QStringLiteral(".lqpart-"))) << log.join('|').toStdString();
        }
        window.reset();
    }
}

// The program's end asked while an upload or a listing waits for a final reply the
// server never sends: the work ends at once, and the program with it.
TEST_F(TransferTest, TheProgramsEndStopsAWaitForAFinalReply)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    FtpPeerOptions o;
    o.noFinalReply = {QStringLiteral("STOR"), QStringLiteral("MLSD /www")};
    open(o);
    if (HasFatalFailure())
        return;
    writeFile(localDir + QStringLiteral("a.htm"), "text");
    writeFile(remote(QStringLiteral("www/in.htm")), "x");
    refreshLocal();
    for (const EndCase &c : listingAndUpload(QStringLiteral("www"))) {
        SCOPED_TRACE(c.name);
        const int mark = window->slist->count();
        const QString held = QStringLiteral("HELD 226");
        OnServerEvent end(peer, held, countEvents(plainEvents(peer), held), [] { core::end_program(0); });
        programending::runUntilTheEnd(c.start);
        const qint64 took = end.elapsed();
        end.stop();
        expectStoppedByTheEnd(c, mark, took, 3000); // the time-out is 20 s
        openAnew();
        if (HasFatalFailure())
            return;
    }
}

// The program's end asked while an upload waits for its final reply: the temporary copy
// the server holds is deleted within the end's bound, or, where the server keeps it,
// named in the error log.
TEST_F(TransferTest, TheProgramsEndLeavesNoTemporaryCopyOfAnUploadOrNamesIt)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    writeFile(localDir + QStringLiteral("a.htm"), "text");
    const QString named = QStringLiteral(
        "/.lqpart-a.htm is left on the server: the unfinished upload could not be deleted (550 Not allowed.)");
    for (const bool serverKeepsIt : {false, true}) {
        SCOPED_TRACE(serverKeepsIt ? "the server keeps it" : "the server deletes it");
        FtpPeer server;
        FtpPeerOptions o;
        o.noFinalReply = {QStringLiteral("STOR")};
        if (serverKeepsIt)
            o.refuse = {QStringLiteral("DELE .lqpart-")};
        ASSERT_TRUE(server.start(o));
        window.reset();
        FtpSession::instance().disconnect();
        connectWindowTo(server);
        if (HasFatalFailure())
            return;
        const int logged = errorLog().count(named);
        const int mark = window->slist->count();
        OnServerEvent end(server, QStringLiteral("HELD 226"), 0, [] { core::end_program(0); });
        programending::runUntilTheEnd([this] {
            select(window->ListView4, {QStringLiteral("a.htm")});
            QTest::mouseClick(window->upload_b, Qt::LeftButton);
        });
        const qint64 took = end.elapsed();
        end.stop();
        expectStoppedByTheEnd({"upload", {}, QDir(server.root()).filePath(QStringLiteral("a.htm"))}, mark, took,
                              3000); // the time-out is 20 s
        EXPECT_EQ(countEvents(plainEvents(server), QStringLiteral("CMD DELE /.lqpart-a.htm")), 1);
        EXPECT_EQ(serverFiles(server).contains(QStringLiteral(".lqpart-a.htm")), serverKeepsIt);
        EXPECT_EQ(errorLog().count(named), logged + (serverKeepsIt ? 1 : 0));
        // Nothing more on the window once the end is asked.
        EXPECT_FALSE(since(window->slist, mark).contains(named));
    }
}

// The folder shown belongs to the server it was shown for: a login to another
// host lists that host's own login folder.
TEST_F(RemotePaneTest, ANewLoginToAnotherHostListsItsLoginFolder)
{
    ASSERT_TRUE(peer.start());
    QDir(peer.root()).mkpath(QStringLiteral("cgi-bin"));
    connectWindow();
    if (HasFatalFailure())
        return;
    doubleClick(window->ListView1, QStringLiteral("cgi-bin"));
    ASSERT_EQ(window->Text4->text(), QStringLiteral("/cgi-bin/"));
    click(window->Command15); // Disconnect

    FtpPeer other;
    ASSERT_TRUE(other.start());
    QDir(other.root()).mkpath(QStringLiteral("site"));
    writeFile(QDir(other.root()).filePath(QStringLiteral("home.htm")), "x");
    logInOnDialog(other.port());
    const int mark = window->slist->count();
    click(window->Command15); // Connect
    ASSERT_EQ(window->flag, QStringLiteral("C"));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("/"));
    EXPECT_EQ(texts(window->ListView1), QStringList{QStringLiteral("site")});
    EXPECT_EQ(texts(window->ListView2), QStringList{QStringLiteral("home.htm")});
    EXPECT_FALSE(since(window->slist, mark).contains(QStringLiteral("Unable to change to requested dir")));
    EXPECT_EQ(countEvents(other.events(), QStringLiteral("CMD CWD")), 0);
}

// The progress line counts the files of the transfer running, not of the one before.
TEST_F(TransferTest, TheProgressLineCountsThisTransfersFiles)
{
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("STOR solo=1"), QStringLiteral("RETR solo=1")};
    open(o);
    for (const char *n : {"a.htm", "b.htm", "c.htm", "solo.htm"})
        writeFile(localDir + QString::fromLatin1(n), "x");
    refreshLocal();

    struct Case {
        const char *name;
        QTreeWidget *list;
        QPushButton *button;
    } cases[] = {{"upload", window->ListView4, window->upload_b}, {"download", window->ListView2, window->download_b}};
    // Each after a transfer of three files; the upload leaves solo.htm for the download.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        select(window->ListView4, {QStringLiteral("a.htm"), QStringLiteral("b.htm"), QStringLiteral("c.htm")});
        click(window->upload_b);
        ASSERT_TRUE(QFileInfo::exists(remote(QStringLiteral("c.htm"))));
        select(c.list, {QStringLiteral("solo.htm")});
        // Read at the first turn of the event loop once the transfer has begun.
        QString shown;
        QTimer::singleShot(0, [&] { shown = window->progress_l->text(); });
        click(c.button);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Files done: 0 of 1"))) << shown.toStdString();
    }
}

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh): the
// pointer's clicks as the window system delivers them.
TEST_F(TransferTest, DisconnectActsAtOnceWhileAReplySentDuringAFolderChangeWaitsOnItsServer)
{
    disconnectWhileAReplyWaitsOnItsServer([](newtran *w) { QTest::mouseClick(w->Command15, Qt::LeftButton); });
}

// The server says nothing to the CWD of a double-clicked folder; meanwhile another window
// opens a dialog of its own, modal to it alone, and waits in it for its answer; Disconnect,
// pressed then, acts at once, not once that dialog is answered.
TEST_F(TransferTest, DisconnectActsAtOnceWhileAnotherWindowWaitsInADialog)
{
    disconnectWhileAnotherWindowWaitsInADialog([](newtran *w) { QTest::mouseClick(w->Command15, Qt::LeftButton); });
}

class UnderWindowManagerFtp : public TransferTest {};

TEST_F(UnderWindowManagerFtp, ThePointersDisconnectActsAtOnceWhileAReplySentDuringAFolderChangeWaitsOnItsServer)
{
    QProcess pointer;
    disconnectWhileAReplyWaitsOnItsServer(
        [&](newtran *w) { pointerClick(pointer, w->Command15); },
        [this](QWidget *reply) { return bool(windowsystem::stacked_above(window.get(), reply)); });
    pointer.waitForFinished(10000);
}

TEST_F(UnderWindowManagerFtp, ThePointersDisconnectActsAtOnceWhileAnotherWindowWaitsInADialog)
{
    QProcess pointer;
    disconnectWhileAnotherWindowWaitsInADialog([&](newtran *w) { pointerClick(pointer, w->Command15); });
    pointer.waitForFinished(10000);
}

// While a listing trickles the window takes the pointer's clicks, and its Disconnect
// ends the listing within a second.
TEST_F(UnderWindowManagerFtp, ThePointersDisconnectEndsATricklingListing)
{
    FtpPeerOptions o;
    o.trickleListing = QStringLiteral("slow=0.5,80");
    ASSERT_TRUE(peer.start(o));
    QDir(peer.root()).mkpath(QStringLiteral("slow"));
    connectWindow();
    if (HasFatalFailure())
        return;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // xdotool runs beside the program: its click arrives while the listing waits.
    QProcess pointer;
    const auto click = [&](const QWidget *w) { pointerClick(pointer, w); };
    QElapsedTimer sinceClick;
    bool binaryWhileListing = false;
    QString progressWhileListing;
    QTimer::singleShot(1000, [&] { click(window->Option2); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (binaryWhileListing || window->transfer_type != 2 || window->Frame2->isEnabled())
            return;
        binaryWhileListing = true;
        progressWhileListing = window->progress_l->text();
        if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
            window->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/newtran_listing.png"));
        pointer.waitForFinished(10000);
        sinceClick.start();
        click(window->Command15);
    });
    watch.start(20);
    doubleClick(window->ListView1, QStringLiteral("slow"));
    const qint64 took = sinceClick.isValid() ? sinceClick.elapsed() : -1;
    watch.stop();
    pointer.waitForFinished(10000);
    EXPECT_TRUE(binaryWhileListing);
    EXPECT_TRUE(progressWhileListing.startsWith(QStringLiteral("Listing the remote folder: ")))
        << progressWhileListing.toStdString();
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("Listing stopped by the user")));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        window->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/newtran_stopped.png"));
}

// The server says nothing to USER: the pointer's click on Cancel reaches the profile
// dialog during the login and stops it at once, not at the end of the time-out.
TEST_F(UnderWindowManagerFtp, ThePointersCancelStopsALoginTheServerDoesNotAnswer)
{
    core::save_setting(QStringLiteral("timeout"), QStringLiteral("20"));
    FtpPeerOptions o;
    o.stalls = {QStringLiteral("USER=600")};
    ASSERT_TRUE(peer.start(o));
    QProcess pointer;
    qint64 took = -1;
    bool closed = false;
    bool connectingWhenClicked = false;
    onDialog([&](profileform *d) {
        fillLogin(d, peer.port());
        d->activateWindow();
        if (!QTest::qWaitForWindowActive(d)) {
            ADD_FAILURE() << "the profile dialog is not active";
            return;
        }
        // xdotool runs beside the program: its click arrives while the login waits.
        OnServerEvent onUser(peer, QStringLiteral("CMD USER"), 0, [&] {
            connectingWhenClicked = !d->connect_b->isEnabled() && d->cancel->isEnabled();
            pointerClick(pointer, d->cancel);
        });
        click(d->connect_b);
        onUser.stop();
        took = onUser.elapsed();
        closed = !d->isVisible();
    });
    window = std::make_unique<newtran>();
    window->show();
    window->Form_Load();
    pointer.waitForFinished(10000);
    EXPECT_TRUE(connectingWhenClicked);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 3000); // the time-out is 20 s
    EXPECT_TRUE(closed);
    EXPECT_EQ(logins(peer), 0);
    EXPECT_TRUE(window->flag.isEmpty());
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    EXPECT_TRUE(lines(window->slist).contains(QStringLiteral("Login stopped by the user")));
}

// The server says nothing to the CWD of a double-clicked folder: the pointer's click
// on Disconnect reaches the window meanwhile and stops the change at once, not at
// the end of the time-out.
TEST_F(UnderWindowManagerFtp, ThePointersDisconnectStopsAFolderChangeTheServerDoesNotAnswer)
{
    openOnAServerSilentAtCwd();
    if (HasFatalFailure())
        return;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QProcess pointer;
    bool busyWhenClicked = false;
    OnServerEvent click(peer, QStringLiteral("CMD CWD"), 0, [&] {
        busyWhenClicked = !window->Frame2->isEnabled() && window->Command15->isEnabled();
        pointerClick(pointer, window->Command15);
    });
    const int mark = window->slist->count();
    doubleClick(window->ListView1, QStringLiteral("www"));
    click.stop();
    const qint64 took = click.elapsed();
    pointer.waitForFinished(10000);
    EXPECT_TRUE(busyWhenClicked);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 3000); // the time-out is 20 s
    EXPECT_EQ(window->Command15->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
    const QStringList log = since(window->slist, mark);
    EXPECT_EQ(log, (QStringList{QStringLiteral("Changing to /www directory"),
                                QStringLiteral("Folder change stopped by the user"), QStringLiteral("Done")}))
        << log.join('|').toStdString();
}

// The server says nothing to the CWD of a double-clicked folder: the pointer's click
// on a button that ends the program, as File > Exit does, is taken meanwhile, and the
// program's end stops the change at once.
TEST_F(UnderWindowManagerFtp, ThePointersExitOfTheProgramStopsAFolderChangeTheServerDoesNotAnswer)
{
    openOnAServerSilentAtCwd();
    if (HasFatalFailure())
        return;
    QPushButton exit(QStringLiteral("Exit"));
    QObject::connect(&exit, &QPushButton::clicked, [] { core::end_program(0); });
    ASSERT_TRUE(windowsystem::framed(window.get()));
    exit.move(windowsystem::frame_of(window.get()).right() + 40, window->y());
    exit.show();
    exit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&exit));
    QProcess pointer;
    OnServerEvent click(peer, QStringLiteral("CMD CWD"), 0, [&] { pointerClick(pointer, &exit); });
    const int mark = window->slist->count();
    programending::runUntilTheEnd([&] { doubleClick(window->ListView1, QStringLiteral("www"), false); });
    // From the click until the end has stopped the change and joined it.
    const qint64 took = click.elapsed();
    click.stop();
    pointer.waitForFinished(10000);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 3000); // the time-out is 20 s
    // The window is not taken up again once the end is asked.
    EXPECT_EQ(since(window->slist, mark), QStringList{QStringLiteral("Changing to /www directory")});
    EXPECT_FALSE(FtpSession::instance().ftp_connected());
}

// The pointer clicks alpha, the Down key moves on to beta, the pointer clicks Rename: the
// box proposes beta and beta is renamed on the server.
TEST_F(UnderWindowManagerFtp, TheDownKeyMovesOnToTheRemoteFolderRenameProposesAndRenames)
{
    open();
    QDir(peer.root()).mkpath(QStringLiteral("alpha"));
    QDir(peer.root()).mkpath(QStringLiteral("beta"));
    refreshRemote();
    ASSERT_TRUE(windowsystem::framed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTreeWidget *folders = window->ListView1;
    QTreeWidgetItem *alpha = folders->findItems(QStringLiteral("alpha"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(alpha);
    windowsystem::clickAt(folders->viewport()->mapToGlobal(folders->visualItemRect(alpha).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::chosen_item(folders) == alpha; }, 30000));
    windowsystem::keys({QStringLiteral("Down")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return core::chosen_item(folders) && core::chosen_item(folders)->text(0) == QLatin1String("beta"); },
        30000));
    prompts.answerInput(QStringLiteral("renamed"));
    windowsystem::click(window->Command4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts(folders).contains(QStringLiteral("renamed")); }, 60000));
    settle();
    EXPECT_EQ(prompts.inputProposals(), QStringList{QStringLiteral("beta")});
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("renamed"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("beta"))));
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("alpha"))).isDir());
}
