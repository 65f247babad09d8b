// Uploads and downloads many small files and one large file through the FTP window's
// transfers (as a click runs them) and through the curl tool (one process per batch),
// against a loopback FTP server. Reports MB/s, files/s and logins side by side.
// Usage: bench_ftp [small-files [small-KB [large-MB]]]   (defaults 200 100 200)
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
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

struct Server {
    QProcess process;
    int port = 0;
    QString log;

    bool start(const QString &root, const QString &logFile)
    {
        log = logFile;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(LQ_PEERS_DIR "/ftp_server.py"), QStringLiteral("--root"), root,
                       QStringLiteral("--log"), logFile});
        if (!process.waitForStarted(5000))
            return false;
        while (process.waitForReadyRead(10000)) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("PORT "))
                port = line.mid(5).toInt();
            if (port)
                return true;
        }
        return false;
    }

    int logins() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(f.readAll().count("LOGIN "));
    }

    ~Server()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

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

qint64 folderBytes(const QString &dir)
{
    qint64 total = 0;
    for (const QFileInfo &i : QDir(dir).entryInfoList(QDir::Files))
        total += i.size();
    return total;
}

void report(const char *what, int files, qint64 bytes, qint64 ms, int logins, const QString &extra = {})
{
    const double s = qMax<qint64>(ms, 1) / 1000.0;
    std::printf("%-34s %5d files %9.1f MB %7.2f s %8.1f MB/s %8.1f files/s %3d logins %s\n", what, files, bytes / 1e6,
                s, bytes / 1e6 / s, files / s, logins, qPrintable(extra));
    std::fflush(stdout);
}

void selectAll(QTreeWidget *list)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(true);
}

// One batch through the window: upload the local folder's files, then download them back.
void windowRound(const char *label, Server &server, const QString &local, const QString &remoteDir)
{
    ftp::FtpSession &session = ftp::FtpSession::instance();
    int before = server.logins();
    auto window = std::make_unique<ftp::newtran>();
    // The window asks for a profile when it shows: the bench connects by itself.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<ftp::profileform *>(QApplication::activeModalWidget()))
            d->cancel->click();
    });
    window->Form_Load();
    session.setCredentials(QStringLiteral("127.0.0.1:%1").arg(server.port), QStringLiteral("user"),
                           QStringLiteral("secret"));
    core::save_setting(QStringLiteral("startup_dir"), local);
    window->Text4->setText(remoteDir);
    window->start_tran();
    window->Option2->setChecked(true);
    window->Option2_Click();
    const int files = window->ListView4->topLevelItemCount();
    const qint64 bytes = folderBytes(local);

    selectAll(window->ListView4);
    QElapsedTimer clock;
    clock.start();
    window->upload_b_Click();
    const qint64 upMs = clock.elapsed();
    report((QByteArray(label) + " connect+upload (window)").constData(), files, bytes, upMs, server.logins() - before,
           QStringLiteral("(staging %1 ms)").arg(window->staging_ms()));

    for (const QFileInfo &i : QDir(local).entryInfoList(QDir::Files))
        QFile::remove(i.filePath());
    window->getlocal(local.endsWith(QLatin1Char('/')) ? local : local + QLatin1Char('/'));
    before = server.logins();
    selectAll(window->ListView2);
    clock.restart();
    window->download_b_Click();
    report((QByteArray(label) + " download (window, copy)").constData(), files, folderBytes(local), clock.elapsed(),
           server.logins() - before);
    window->Command17_Click();
    session.disconnect();
}

// The same batch through curl: one process per batch, so it keeps its connection.
void curlRound(const char *label, Server &server, const QString &local, const QString &remoteDir, const QString &work)
{
    const QString netrc = QDir(work).filePath(QStringLiteral("netrc"));
    {
        QFile f(netrc);
        f.open(QIODevice::WriteOnly);
        f.write("machine 127.0.0.1 login user password secret\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString base = QStringLiteral("ftp://127.0.0.1:%1%2").arg(server.port).arg(remoteDir);
    const QFileInfoList infos = QDir(local).entryInfoList(QDir::Files, QDir::Name);
    const QString upConfig = QDir(work).filePath(QStringLiteral("up.conf"));
    const QString downConfig = QDir(work).filePath(QStringLiteral("down.conf"));
    const QString downDir = QDir(work).filePath(QStringLiteral("curl-down"));
    QDir().mkpath(downDir);
    {
        QFile up(upConfig);
        QFile down(downConfig);
        up.open(QIODevice::WriteOnly);
        down.open(QIODevice::WriteOnly);
        for (const QFileInfo &i : infos) {
            up.write(QStringLiteral("url = \"%1curl-%2\"\nupload-file = \"%3\"\n")
                         .arg(base, i.fileName(), i.filePath())
                         .toUtf8());
            down.write(
                QStringLiteral("url = \"%1curl-%2\"\noutput = \"%3/%2\"\n").arg(base, i.fileName(), downDir).toUtf8());
        }
    }
    const qint64 bytes = folderBytes(local);
    for (const auto &[what, config] :
         {std::pair{"upload (curl)", upConfig}, std::pair{"download (curl)", downConfig}}) {
        const int before = server.logins();
        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--netrc-file"),
                                            netrc, QStringLiteral("-K"), config});
        curl.waitForFinished(-1);
        const qint64 ms = clock.elapsed();
        if (curl.exitCode() != 0)
            std::printf("curl failed: %s\n", curl.readAllStandardError().constData());
        report((QByteArray(label) + " " + what).constData(), int(infos.size()), bytes, ms, server.logins() - before);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    qputenv("LUMENQUILL_HOME", QDir(work.path()).filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(work.path()).filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QDir().mkpath(qEnvironmentVariable("LUMENQUILL_HOME"));
    platform::createDatabase(core::database_path());
    const int smallFiles = argc > 1 ? std::atoi(argv[1]) : 200;
    const qint64 smallKb = argc > 2 ? std::atoll(argv[2]) : 100;
    const qint64 largeMb = argc > 3 ? std::atoll(argv[3]) : 200;

    const QString root = QDir(work.path()).filePath(QStringLiteral("server"));
    QDir().mkpath(root + QStringLiteral("/small"));
    QDir().mkpath(root + QStringLiteral("/large"));
    QDir().mkpath(root + QStringLiteral("/small-w"));
    QDir().mkpath(root + QStringLiteral("/large-w"));
    Server server;
    if (!server.start(root, QDir(work.path()).filePath(QStringLiteral("events.log")))) {
        std::printf("the FTP server did not start\n");
        return 1;
    }
    const QString small = QDir(work.path()).filePath(QStringLiteral("small"));
    const QString large = QDir(work.path()).filePath(QStringLiteral("large"));
    writeFiles(small, smallFiles, smallKb * 1024, QStringLiteral("f"));
    writeFiles(large, 1, largeMb * 1024 * 1024, QStringLiteral("big"));

    const QString smallLabel = QStringLiteral("%1 x %2 KB").arg(smallFiles).arg(smallKb);
    const QString largeLabel = QStringLiteral("1 x %1 MB").arg(largeMb);
    curlRound(smallLabel.toUtf8().constData(), server, small, QStringLiteral("/small/"), work.path());
    windowRound(smallLabel.toUtf8().constData(), server, small, QStringLiteral("/small-w"));
    QDir(QDir(work.path()).filePath(QStringLiteral("curl-down"))).removeRecursively();
    curlRound(largeLabel.toUtf8().constData(), server, large, QStringLiteral("/large/"), work.path());
    windowRound(largeLabel.toUtf8().constData(), server, large, QStringLiteral("/large-w"));
    return 0;
}
