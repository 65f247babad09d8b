#pragma once

// Servers the benches start on 127.0.0.1: a free port for one, and whether it answers yet.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// True once the server greets on its port (FTP and SMTP both open with 220).
inline bool greets(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    char reply[4] = {};
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    ::recv(s, reply, 3, MSG_WAITALL) == 3 && QByteArray(reply, 3) == "220";
    ::close(s);
    return ok;
}

// Starts a server program that listens on port and waits (10 s at most) until it greets
// there; otherwise false, and why says what it printed.
inline bool startServer(QProcess &process, const QString &program, const QStringList &args, int port, QString *why)
{
    const QString name = program.section(QLatin1Char('/'), -1);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        *why = name + QStringLiteral(" did not start");
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        if (greets(port))
            return true;
        if (process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    *why = name + QStringLiteral(" did not answer: ") + QString::fromUtf8(process.readAll()).trimmed();
    return false;
}
