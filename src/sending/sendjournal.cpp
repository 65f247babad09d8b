#include "sending/sendjournal.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace sending {

namespace {

std::mutex bootMutex;
QByteArray &bootOverride()
{
    static QByteArray id;
    return id;
}

// Fields are separated by tabs: none may hold one, nor a line end.
QByteArray field(const QString &text)
{
    QByteArray out = text.toUtf8();
    for (char &c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

// A line torn by a power loss fails its check and is not believed.
QByteArray sealed(const QByteArray &line)
{
    return line + '\t' + QByteArray::number(qChecksum(line), 16) + '\n';
}

} // namespace

SendJournal::SendJournal(const QSqlDatabase &db, qint64 mailingid)
    : m_path(QFileInfo(db.databaseName()).absoluteFilePath() + QStringLiteral("-sending-%1").arg(mailingid))
{
}

SendJournal::~SendJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray SendJournal::bootId()
{
    std::lock_guard lock(bootMutex);
    if (!bootOverride().isEmpty())
        return bootOverride();
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (f.open(QIODevice::ReadOnly))
        return f.readAll().trimmed();
    return {}; // unknown: every run looks like another boot, which only asks more
}

void SendJournal::setBootIdForTests(const QByteArray &id)
{
    std::lock_guard lock(bootMutex);
    bootOverride() = id;
}

bool SendJournal::open()
{
    if (m_fd < 0)
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = QStringLiteral("The sending journal %1 cannot be written: %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray boot = bootId();
    return write(sealed("B\t" + (boot.isEmpty() ? QByteArray("-") : boot)));
}

bool SendJournal::handingOver(qint64 queueid)
{
    return write(sealed("H\t" + QByteArray::number(queueid)));
}

bool SendJournal::outcome(qint64 queueid, const QString &state, const QString &date, const QString &detail)
{
    return write(
        sealed("R\t" + QByteArray::number(queueid) + '\t' + field(state) + '\t' + field(date) + '\t' + field(detail)));
}

bool SendJournal::write(const QByteArray &line)
{
    if (m_fd < 0)
        return false;
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = QStringLiteral("The sending journal %1 cannot be written: %2")
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        done += n;
    }
    return true;
}

SendJournal::Contents SendJournal::read() const
{
    Contents c;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return c;
    c.exists = true;
    const QByteArray boot = bootId();
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const int tab = raw.lastIndexOf('\t');
        if (tab < 0)
            continue;
        const QByteArray line = raw.left(tab);
        bool ok = false;
        if (raw.mid(tab + 1).toUInt(&ok, 16) != qChecksum(line) || !ok)
            continue;
        const QList<QByteArray> f = line.split('\t');
        if (f[0] == "B" && f.size() == 2) {
            c.sameBoot = !boot.isEmpty() && f[1] == boot;
            continue;
        }
        const qint64 id = f.value(1).toLongLong(&ok);
        if (!ok)
            continue;
        if (f[0] == "H" && f.size() == 2) {
            c.rows[id].handedOver = true;
        } else if (f[0] == "R" && f.size() == 5) {
            Entry &e = c.rows[id];
            e.handedOver = false;
            e.state = QString::fromUtf8(f[2]);
            e.date = QString::fromUtf8(f[3]);
            e.detail = QString::fromUtf8(f[4]);
        }
    }
    return c;
}

void SendJournal::remove()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    QFile::remove(m_path);
}

} // namespace sending
