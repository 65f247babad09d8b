/*
 * Starts an FTP server program under QProcess on a free loopback port, and stops it along with
 * every process it spawned, found by scanning /proc. startListening writes the config for a
 * candidate port, starts the program and polls the port until it accepts. On failure it kills the
 * whole process tree and retries with a new port, up to five times. ftpUser checks the program,
 * root rights and the system user the server needs before any start is tried.
 */
#include "ftpserverprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <pwd.h>
#include <unistd.h>

namespace ftpserverprocess {

namespace {

// The processes below pid, from /proc.
QList<pid_t> descendants(pid_t pid)
{
    // Builds a map from parent pid to child pids by reading the stat file of every numeric /proc
    // entry.
    QMap<pid_t, QList<pid_t>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t p = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children[pid_t(rest.at(1).toInt())] << p;
    }
    QList<pid_t> out;
    QList<pid_t> todo{pid};
    // Goes through the tree level by level, so grandchildren and further levels are included.
    while (!todo.isEmpty()) {
        for (const pid_t child : children.value(todo.takeFirst())) {
            out << child;
            todo << child;
        }
    }
    return out;
}

// Running, not yet a zombie (which holds no mount).
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The first character after ") " is the state; "Z" counts as dead, and so does a process whose
    // stat file cannot be opened.
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

int freePort()
{
    QTcpServer probe;
    // Listening on port 0 lets the system pick a free port. The probe closes on return, so another
    // process may take the port before it is used. Returns 0 if listen fails.
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(1000);
}

void killAll(QProcess &process)
{
    // A pid of 0 or 1 is never signalled: kill with pid 0 would reach the whole process group.
    if (process.state() == QProcess::NotRunning || process.processId() <= 1)
        return;
    // Descendants are collected before any kill, while they are still linked under the parent.
    const QList<pid_t> all = descendants(pid_t(process.processId())) << pid_t(process.processId());
    for (const pid_t pid : all)
        ::kill(pid, SIGKILL);
    process.waitForFinished(5000);
    const QDeadlineTimer deadline(10000);
    // Polls every 5 ms, for up to 10 s, until none of the processes is alive.
    while (std::any_of(all.cbegin(), all.cend(), alive) && !deadline.hasExpired())
        QThread::msleep(5);
}

const passwd *ftpUser(const QString &program, QString *why)
{
    const QString name = QFileInfo(program).fileName();
    if (!QFile::exists(program)) {
        *why = QStringLiteral("%1 is not installed (scripts/install-deps.sh)").arg(name);
        return nullptr;
    }
    if (::geteuid() != 0) {
        *why = QStringLiteral("%1 needs root to serve the user ftp").arg(name);
        return nullptr;
    }
    const passwd *user = ::getpwnam("ftp");
    if (!user)
        *why = QStringLiteral("no system user \"ftp\" (made by the vsftpd package)");
    return user;
}

bool startListening(QProcess &process, const QString &program, const QStringList &args, const QString &configFile,
                    const std::function<QByteArray(int port)> &config, int *port, QString *why)
{
    const QString name = QFileInfo(program).fileName();
    for (int attempt = 0; attempt < 5; ++attempt) {
        *port = freePort();
        QFile f(configFile);
        // The config is rewritten on every attempt with that attempt's port.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(config(*port)) < 0) {
            *why = f.errorString();
            return false;
        }
        f.close();
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, args);
        if (!process.waitForStarted(5000)) {
            *why = QStringLiteral("%1 could not be started").arg(name);
            return false;
        }
        // Listening once it accepts; a port another took meanwhile ends it at once.
        const QDeadlineTimer deadline(20000);
        // Returns as soon as the port accepts. If the program exits first, for instance because
        // the port was taken, the loop ends early and the next attempt begins.
        while (process.state() == QProcess::Running && !deadline.hasExpired()) {
            if (accepts(*port))
                return true;
            process.waitForFinished(20);
        }
        // The whole process tree is killed before the next port is tried.
        killAll(process);
    }
    *why = QStringLiteral("%1 did not listen").arg(name);
    return false;
}

} // namespace ftpserverprocess
