#include "peers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

PeerProcess::~PeerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool PeerProcess::start(const QString &script, const QStringList &args)
{
    const QString path = QDir(QStringLiteral(LQ_TESTS_DIR)).filePath(QStringLiteral("peers/") + script);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{path} + args);
    if (!m_process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
            return false;
        out += m_process.readAllStandardOutput();
        const int at = out.indexOf("PORT ");
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_port = out.mid(at + 5, end - at - 5).trimmed().toInt();
            return m_port > 0;
        }
    }
    return false;
}

bool SmtpPeer::start(const QString &user, const QString &password, const QString &rejectRcpt, const QStringList &extra)
{
    QStringList args{QStringLiteral("--dir"), m_dir.path()};
    args << extra;
    if (!user.isEmpty())
        args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
    if (!rejectRcpt.isEmpty())
        args << QStringLiteral("--reject-rcpt") << rejectRcpt;
    return PeerProcess::start(QStringLiteral("smtp_server.py"), args);
}

QList<ReceivedMail> SmtpPeer::received(int n, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QList<ReceivedMail> mails;
    do {
        mails.clear();
        const QDir dir(m_dir.path());
        const QStringList files = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            ReceivedMail m;
            QFile data(dir.filePath(name));
            if (data.open(QIODevice::ReadOnly))
                m.data = data.readAll();
            QFile env(dir.filePath(name.chopped(4) + QStringLiteral(".env")));
            if (env.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(env.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (!lines.isEmpty()) {
                    m.mailFrom = lines.first();
                    m.rcptTo = lines.mid(1);
                }
            }
            mails.append(m);
        }
        if (mails.size() >= n && (n > 0 || deadline.remainingTime() < timeoutMs - 300))
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return mails;
}

bool FtpPeer::start(const QString &user, const QString &password)
{
    return PeerProcess::start(QStringLiteral("ftp_server.py"),
                              {QStringLiteral("--root"), m_root.path(), QStringLiteral("--user"), user,
                               QStringLiteral("--password"), password});
}
