// Uploads a batch of small files and one large file through the FTP window's upload
// (connect, select, », as a user runs it) and through lftp (mirror -R), alternating,
// against two loopback FTP servers: pyftpdlib (tests/peers/ftp_server.py) and vsftpd
// (started here with a config of its own). Reports every run, then min and median.
// Usage: bench_ftp [runs [small-files [small-KB [large-MB]]]]   (defaults 5 200 100 200)
#include "common/loopback.h"
#include "common/runfigures.h"
#include "core/database.h"
#include "core/settings.h"
#include "ftp/ftpsession.h"
#include "ftp/ui/newtran.h"
#include "ftp/ui/profileform.h"
#include "platform/schema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// One FTP server on 127.0.0.1: where its files lie on disk and how to log in.
struct Peer {
    QString name;
    QProcess process;
    int port = 0;
    QString user;
    QString password;
    // diskRoot and remoteBase are one folder seen from two sides; a batch folder's name is
    // appended to each. With pyftpdlib remoteBase is empty, so a batch lands at "/name"; with
    // vsftpd it lands at "/up/name".
    QString diskRoot;   // the folder that remoteBase names, on disk
    QString remoteBase; // a folder the user may write in, as the server names it
    // Left at -1 for pyftpdlib, which makes makeFolder skip the chown; vsftpd sets them to the
    // system user ftp.
    uid_t owner = uid_t(-1);
    gid_t group = gid_t(-1);

    // A fresh remote folder (made on disk, owned by the server's writing user).
    QString makeFolder(const QString &name) const
    {
        const QString path = QDir(diskRoot).filePath(name);
        // Removes whatever an earlier run left under the name before the folder is made again.
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        // A failed chown is only printed; the folder is still returned.
        if (owner != uid_t(-1) && ::chown(QFile::encodeName(path).constData(), owner, group) != 0)
            std::printf("cannot hand %s to the server's user\n", qPrintable(path));
        return remoteBase + QLatin1Char('/') + name;
    }

    void removeFolder(const QString &name) const { QDir(QDir(diskRoot).filePath(name)).removeRecursively(); }

    // Closes the server's stdin, sends SIGTERM, waits up to 3 s, then kills it; the last wait lets
    // the process be reaped.
    ~Peer()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
};

bool startPyftpdlib(Peer &peer, const QString &work)
{
    peer.name = QStringLiteral("pyftpdlib");
    peer.user = QStringLiteral("user");
    peer.password = QStringLiteral("secret");
    peer.diskRoot = QDir(work).filePath(QStringLiteral("pyftpdlib"));
    // Empty, so makeFolder returns "/" followed by the name.
    peer.remoteBase = QString();
    QDir().mkpath(peer.diskRoot);
    peer.process.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(LQ_PEERS_DIR "/ftp_server.py"), QStringLiteral("--root"), peer.diskRoot});
    if (!peer.process.waitForStarted(5000))
        return false;
    // Reads output until a "PORT n" line names the port. It gives up with false if 10 s pass with
    // no output or the process ends first.
    while (peer.process.waitForReadyRead(10000)) {
        const QByteArray line = peer.process.readLine().trimmed();
        if (line.startsWith("PORT "))
            peer.port = line.mid(5).toInt();
        // A PORT line whose number does not parse leaves the port at 0, and reading goes on.
        if (peer.port)
            return true;
    }
    return false;
}

// vsftpd in the foreground with anonymous writing below /up; its chroot needs root.
bool startVsftpd(Peer &peer, const QString &work, QString *why)
{
    peer.name = QStringLiteral("vsftpd");
    const QString program = QStringLiteral("/usr/sbin/vsftpd");
    // The checks run in order: the program, root, then the ftp user. The first one that fails sets
    // why and stops.
    if (!QFile::exists(program)) {
        *why = QStringLiteral("vsftpd is not installed (scripts/install-deps.sh --bench)");
        return false;
    }
    if (::geteuid() != 0) {
        *why = QStringLiteral("vsftpd needs root for its chroot");
        return false;
    }
    const passwd *ftpUser = ::getpwnam("ftp");
    if (!ftpUser) {
        *why = QStringLiteral("no system user \"ftp\" (made by the vsftpd package)");
        return false;
    }
    const QString base = QDir(work).filePath(QStringLiteral("vsftpd"));
    const QString root = base + QStringLiteral("/root");
    const QString empty = base + QStringLiteral("/empty");
    QDir().mkpath(root + QStringLiteral("/up"));
    QDir().mkpath(empty);
    // The anonymous root must not be writable by the anonymous user; its /up is.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    // root and empty take base's mode (755), so the anonymous user can enter them but not write
    // there; only /up is handed to ftp below.
    QFile::setPermissions(root, QFile::permissions(base));
    QFile::setPermissions(empty, QFile::permissions(base));
    peer.owner = ftpUser->pw_uid;
    peer.group = ftpUser->pw_gid;
    peer.diskRoot = root + QStringLiteral("/up");
    if (::chown(QFile::encodeName(peer.diskRoot).constData(), peer.owner, peer.group) != 0) {
        *why = QStringLiteral("cannot hand the upload folder to the user ftp");
        return false;
    }
    peer.remoteBase = QStringLiteral("/up");
    peer.user = QStringLiteral("anonymous");
    peer.password = QStringLiteral("bench@localhost");
    // The port is picked before the config is written, because the config names it.
    peer.port = freePort();
    const QString config = base + QStringLiteral("/vsftpd.conf");
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                           "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=%2\n"
                           "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\npasv_enable=YES\npasv_address=127.0.0.1\n"
                           "seccomp_sandbox=NO\nisolate_network=NO\nssl_enable=NO\nxferlog_enable=NO\n"
                           "vsftpd_log_file=%3\nsecure_chroot_dir=%4\nmax_per_ip=0\nmax_clients=0\n")
                .arg(peer.port)
                .arg(root, base + QStringLiteral("/vsftpd.log"), empty)
                .toUtf8());
    f.close();
    // Succeeds only once the server answers with 220 on the port, within 10 s.
    return startServer(peer.process, program, {config}, peer.port, why);
}

// Writes count files named prefix plus a four-digit index (f0000.bin, f0001.bin, …). Each file is
// size bytes of one repeating 64 KiB pattern; 100 KB is 102400 bytes, written as 65536 then 36864.
void writeFiles(const QString &dir, int count, qint64 size, const QString &prefix)
{
    QDir().mkpath(dir);
    QByteArray block(64 * 1024, 0);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 31 + 7) & 0xff);
    for (int n = 0; n < count; ++n) {
        QFile f(QDir(dir).filePath(QStringLiteral("%1%2.bin").arg(prefix).arg(n, 4, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
        for (qint64 left = size; left > 0; left -= block.size())
            f.write(block.constData(), qMin<qint64>(left, block.size()));
    }
}

// Counts only plain files directly in a folder, with their total size; subfolders are not entered.
struct Tally {
    int files = 0;
    qint64 bytes = 0;
};

Tally tally(const QString &dir)
{
    Tally t;
    for (const QFileInfo &i : QDir(dir).entryInfoList(QDir::Files)) {
        ++t.files;
        t.bytes += i.size();
    }
    return t;
}

void selectAll(QTreeWidget *list)
{
    // Clears the selection first, then selects every top-level item.
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(true);
}

// One batch as a user sends it: connect to the remote folder, select every local file, ».
qint64 windowRun(const Peer &peer, const QString &local, const QString &remote, int *logins)
{
    // The session is one shared instance across all runs, while each run builds a new window.
    ftp::FtpSession &session = ftp::FtpSession::instance();
    auto window = std::make_unique<ftp::newtran>();
    // The window asks for a profile when it shows: the bench connects by itself.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<ftp::profileform *>(QApplication::activeModalWidget()))
            d->cancel->click();
    });
    window->show(); // painted as the user sees it
    window->Form_Load();
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(peer.port), peer.user, peer.password);
    core::save_setting(QStringLiteral("startup_dir"), local);
    window->Option2->setChecked(true);
    window->Option2_Click();
    // The login count before the run is kept so that only the logins made during the timed steps
    // are reported.
    const int loginsBefore = session.logins();
    QElapsedTimer clock;
    // The time covers the connect, the change of folder, the selection and the upload. Closing
    // with Command17_Click and disconnecting come after it.
    clock.start();
    window->start_tran();
    // The login lists its own folder; the user types the batch's folder and presses Enter.
    window->Text4->setText(remote);
    window->Text4_Enter();
    selectAll(window->ListView4);
    window->upload_b_Click();
    const qint64 ms = clock.elapsed();
    *logins = session.logins() - loginsBefore;
    window->Command17_Click();
    session.disconnect();
    return ms;
}

qint64 lftpRun(const Peer &peer, const QString &local, const QString &remote)
{
    // lftp's time includes starting the process; mirror -R sends the local folder to the remote
    // path. A failure is printed, but its time is still returned and counted.
    QElapsedTimer clock;
    clock.start();
    QProcess lftp;
    lftp.start(QStringLiteral("lftp"),
               {QStringLiteral("-u"), peer.user + QLatin1Char(',') + peer.password, QStringLiteral("-p"),
                QString::number(peer.port), QStringLiteral("-e"),
                QStringLiteral("set net:max-retries 1; mirror -R --no-perms %1 %2; bye").arg(local, remote),
                QStringLiteral("127.0.0.1")});
    lftp.waitForFinished(-1);
    const qint64 ms = clock.elapsed();
    if (lftp.exitCode() != 0)
        std::printf("lftp failed: %s\n", lftp.readAllStandardError().constData());
    return ms;
}

// Alternating runs of the window and lftp on one data set; each run into a new folder.
void compare(Peer &peer, const QString &label, const QString &local, const QString &tag, int runs)
{
    // The local folder's file count and bytes are what every run must land.
    const Tally want = tally(local);
    RunFigures window;
    RunFigures lftp;
    for (int run = 1; run <= runs; ++run) {
        // In each run the window goes first and lftp second, each into its own folder, for example
        // "w-small-3" and "l-small-3".
        for (const bool viaWindow : {true, false}) {
            const QString folder = QStringLiteral("%1-%2-%3").arg(viaWindow ? "w" : "l", tag).arg(run);
            // The window needs the folder to exist so it can enter it, so makeFolder creates it.
            // For lftp the folder is removed and left for mirror to create.
            const QString remote = viaWindow ? peer.makeFolder(folder) : peer.remoteBase + QLatin1Char('/') + folder;
            if (!viaWindow)
                peer.removeFolder(folder);
            int logins = 0;
            const qint64 ms = viaWindow ? windowRun(peer, local, remote, &logins) : lftpRun(peer, local, remote);
            const Tally got = tally(QDir(peer.diskRoot).filePath(folder));
            // A run is "ok" only when the landed file count and bytes both match. An incomplete
            // run's time is still added to the figures.
            const bool whole = got.files == want.files && got.bytes == want.bytes;
            std::printf("  %-9s %-14s run %d %-6s %8.3f s %s", qPrintable(peer.name), qPrintable(label), run,
                        viaWindow ? "window" : "lftp", ms / 1000.0, whole ? "ok" : "INCOMPLETE");
            if (viaWindow)
                std::printf(" (%d login%s)", logins, logins == 1 ? "" : "s");
            std::printf("\n");
            std::fflush(stdout);
            (viaWindow ? window : lftp).add(ms / 1000.0);
            // Each landed folder is deleted after its check, so the runs do not pile up on disk.
            peer.removeFolder(folder);
        }
    }
    const double mb = want.bytes / 1e6;
    // Throughput is MB over the median, with the median held at no less than 0.001 s; 200 MB at a
    // 2.5 s median prints 80.0 MB/s.
    std::printf("%-9s %-14s window min %7.3f s median %7.3f s (%7.1f MB/s) | lftp min %7.3f s median %7.3f s "
                "(%7.1f MB/s) | window/lftp median %.2fx\n",
                qPrintable(peer.name), qPrintable(label), window.min(), window.median(),
                mb / qMax(window.median(), 0.001), lftp.min(), lftp.median(), mb / qMax(lftp.median(), 0.001),
                window.median() / qMax(lftp.median(), 0.001));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is used only when the caller has not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    // vsftpd's user must be able to reach its folders.
    QFile::setPermissions(work.path(), QFile::permissions(work.path()) | QFile::ExeOther | QFile::ExeGroup);
    // Both variables are set before QApplication and the database are made, so settings and data
    // go under the temporary folder.
    qputenv("LUMENQUILL_HOME", QDir(work.path()).filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(work.path()).filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QDir().mkpath(qEnvironmentVariable("LUMENQUILL_HOME"));
    platform::createDatabase(core::database_path());
    // Arguments are read with atoi/atoll, so one that is not a number counts as 0.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int smallFiles = argc > 2 ? std::atoi(argv[2]) : 200;
    const qint64 smallKb = argc > 3 ? std::atoll(argv[3]) : 100;
    const qint64 largeMb = argc > 4 ? std::atoll(argv[4]) : 200;
    // lftp is required, while each server is optional; a missing server is reported and skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty()) {
        std::printf("lftp is not installed (scripts/install-deps.sh --bench)\n");
        return 1;
    }

    const QString small = QDir(work.path()).filePath(QStringLiteral("small"));
    const QString large = QDir(work.path()).filePath(QStringLiteral("large"));
    writeFiles(small, smallFiles, smallKb * 1024, QStringLiteral("f"));
    writeFiles(large, 1, largeMb * 1024 * 1024, QStringLiteral("big"));
    const QString smallLabel = QStringLiteral("%1 x %2 KB").arg(smallFiles).arg(smallKb);
    const QString largeLabel = QStringLiteral("1 x %1 MB").arg(largeMb);

    // Each Peer's destructor stops its server when the vector goes at the end of main. A peer that
    // failed to start is destroyed with its own pointer.
    std::vector<std::unique_ptr<Peer>> peers;
    auto py = std::make_unique<Peer>();
    if (startPyftpdlib(*py, work.path()))
        peers.push_back(std::move(py));
    else
        std::printf("pyftpdlib: the server did not start\n");
    auto vs = std::make_unique<Peer>();
    QString why;
    if (startVsftpd(*vs, work.path(), &why))
        peers.push_back(std::move(vs));
    else
        std::printf("vsftpd: skipped (%s)\n", qPrintable(why));

    for (auto &peer : peers) {
        compare(*peer, smallLabel, small, QStringLiteral("small"), runs);
        compare(*peer, largeLabel, large, QStringLiteral("large"), runs);
    }
    // Exits with 1 unless both servers ran, though the figures for any server that did run are
    // already printed.
    return peers.size() == 2 ? 0 : 1;
}
