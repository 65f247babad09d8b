/*
 * Runs a proftpd server for tests from a config written into the object's temporary directory,
 * where anonymous logins are rooted at root and may write only in root/up. start() looks up the
 * ftp user, prepares the upload folder, builds the config and hands the process to
 * ftpserverprocess, which fills m_port and m_why. Because the directory lasts as long as the
 * object, a second start() keeps the uploaded files.
 */
#include "proftpdpeer.h"

#include "ftpserverprocess.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

ProftpdPeer::~ProftpdPeer()
{
    // Killing the server here keeps it from outliving the temporary directory that holds its
    // config, pid and scoreboard files.
    stop();
}

void ProftpdPeer::stop()
{
    ftpserverprocess::killAll(m_process);
}

QString ProftpdPeer::folder() const
{
    // The config roots the anonymous login at base/root, so this folder is what a login sees as
    // /up.
    return m_dir.filePath(QStringLiteral("root/up"));
}

bool ProftpdPeer::start(const Options &options)
{
    // Unpacked by scripts/install-deps.sh, not installed: its package would stand in vsftpd's place.
    const QByteArray unpacked = qgetenv("LQ_PROFTPD");
    const QString program =
        (unpacked.isEmpty() ? QStringLiteral("/opt/lumenquill-fixtures/proftpd") : QString::fromLocal8Bit(unpacked)) +
        QStringLiteral("/usr/sbin/proftpd");
    // A null result ends start() before any earlier server is stopped, with m_why as the reason.
    const passwd *ftpUser = ftpserverprocess::ftpUser(program, &m_why);
    if (!ftpUser)
        return false;
    // A server left from an earlier start() is killed first, so a restart with other rules
    // replaces it over the same folder.
    stop();
    const QString base = m_dir.path();
    QDir().mkpath(folder());
    // The anonymous login works as the user ftp, so the upload folder has to belong to that user
    // before writes can land in it.
    if (::chown(QFile::encodeName(folder()).constData(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
        m_why = QStringLiteral("cannot hand the upload folder to the user ftp");
        return false;
    }
    // Opening read and search on the base to group and others lets the server's unprivileged users
    // reach root/up beneath it.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QString configFile = base + QStringLiteral("/proftpd.conf");
    // Only what the tests need: no modules of the system's config, no logs of the system's.
    const auto config = [&](int port) {
        // %2 is the base and %3 the upload folder. The caller's rules, with %UP% replaced, are
        // placed just before the closing </Anonymous>, so they apply inside the anonymous section.
        return QStringLiteral("ServerType standalone\nPort %1\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
                              "UseIPv6 off\nUser nobody\nGroup nogroup\nScoreboardFile %2/scoreboard\n"
                              "PidFile %2/pid\nDelayTable none\nWtmpLog off\nUseReverseDNS off\nTransferLog none\n"
                              "SystemLog %2/system.log\nRequireValidShell off\nAllowOverwrite on\nUmask 022\n"
                              "MaxInstances 100\n<Anonymous %2/root>\n  User ftp\n  Group nogroup\n"
                              "  UserAlias anonymous ftp\n  RequireValidShell off\n  <Directory %3>\n"
                              "    <Limit WRITE>\n      AllowAll\n    </Limit>\n  </Directory>\n")
                   .arg(port)
                   .arg(base, folder())
                   .toUtf8() +
               QString(options.rules).replace(QStringLiteral("%UP%"), folder()).toUtf8() + "</Anonymous>\n";
    };
    // -n keeps proftpd in the foreground under the QProcess, -q quiets it, and -c names the file
    // that startListening writes from the lambda for each port it hands in.
    return ftpserverprocess::startListening(
        m_process, program, {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), configFile}, configFile,
        config, &m_port, &m_why);
}
