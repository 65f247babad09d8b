#pragma once

#include <QProcess>
#include <QString>

#include <functional>

struct passwd;

// What the FTP servers the tests start on loopback ports (vsftpd, proftpd) share.
namespace ftpserverprocess {

// A port nothing listens on just now.
int freePort();
// Whether something accepts a connection on 127.0.0.1:port.
bool accepts(int port);
// Kills process and every process below it (a server's process of each login lives in a session
// of its own), and waits until none of them lives on (they may hold a mount).
void killAll(QProcess &process);
// The system user "ftp" the server serves, where program is installed and this runs as root
// (which the server needs); none, with why set, where not.
const passwd *ftpUser(const QString &program, QString *why);
// Starts program with args on a free loopback port, the config text for that port written to
// configFile first, until it accepts connections; a port another took meanwhile is tried again
// with another. False with why set.
bool startListening(QProcess &process, const QString &program, const QStringList &args, const QString &configFile,
                    const std::function<QByteArray(int port)> &config, int *port, QString *why);

} // namespace ftpserverprocess
