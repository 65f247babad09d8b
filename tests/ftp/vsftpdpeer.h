#pragma once

#include "support/smallmount.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <thread>

// vsftpd on 127.0.0.1 as Debian ships it (require_ssl_reuse, one process per login), in the
// foreground with a config of its own: anonymous logins write in /up, which lies at folder()
// on disk. Needs root for its chroot and the system user "ftp".
class VsftpdPeer {
public:
    struct Options {
        bool tls = false;         // a self-signed certificate (certificateFile()); TLS required for login and data
        qint64 diskBytes = 0;     // >0: /up is a file system of its own of this size (it fills)
        bool protocolLog = false; // every command and reply logged, read by protocolLog()
        QString config = {};      // lines added to its config, e.g. "cmds_denied=RNTO\n"
    };
    ~VsftpdPeer();
    // False with why() set when vsftpd cannot run here.
    bool start(const Options &options);
    QString why() const { return m_why; }
    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString folder() const; // /up on disk
    QString certificateFile() const;
    QByteArray protocolLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    std::unique_ptr<SmallMount> m_disk;
    int m_port = 0;
    QString m_why;
};

// On 127.0.0.1 between the program and a control port: passes every byte both ways, but holds
// a close of the server until the program sends something more (then ends the pair) or closes
// too, as a slow network may deliver it. Data connections go to the server directly.
class LateCloseRelay {
public:
    ~LateCloseRelay();
    bool start(int targetPort);
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    void loop();

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    int m_target = 0;
    std::thread m_thread;
};
