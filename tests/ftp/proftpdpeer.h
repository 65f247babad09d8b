#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// proftpd on 127.0.0.1 in the foreground with a config of its own: anonymous logins write in /up,
// which lies at folder() on disk. Its binary is the one scripts/install-deps.sh unpacks (under
// $LQ_PROFTPD, else /opt/lumenquill-fixtures/proftpd). Needs root to take up the system user "ftp".
// Started again (with other rules) over the same folder, it keeps the files there.
class ProftpdPeer {
public:
    struct Options {
        // Lines added inside the anonymous login's section; "%UP%" stands for folder(), e.g. a
        // <Directory %UP%/index.htm> section with a <Limit>.
        QString rules = {};
    };
    ~ProftpdPeer();
    // False with why() set when proftpd cannot run here.
    bool start(const Options &options);
    void stop();
    QString why() const { return m_why; }
    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString folder() const; // /up on disk

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_why;
};
