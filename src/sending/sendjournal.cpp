/*
 * Keeps one mailing's append-only journal beside the database as tab-separated lines, each sealed
 * with a hex qChecksum so a torn line fails its check and is skipped. open() compares the file's
 * first-line token with the mailing's journal_token and sets a mismatched file aside. It then
 * appends a T line to a still-empty file and a B line naming the current boot. handingOver and
 * outcome append H and R lines through write(), and read() replays them into per-row entries. The
 * token is fetched once and cached, and the boot id comes from the kernel unless tests override
 * it.
 */
#include "sending/sendjournal.h"

#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace sending {

using namespace platform;

namespace {

// Guards bootOverride, since bootId and setBootIdForTests are static and may run on different
// threads.
std::mutex bootMutex;
QByteArray &bootOverride()
{
    // Empty means no override is set.
    static QByteArray id;
    return id;
}

// Fields are separated by tabs: none may hold one, nor a line end.
QByteArray field(const QString &text)
{
    QByteArray out = text.toUtf8();
    // Bytes of multibyte UTF-8 sequences are all 0x80 or above, so only real tabs and line ends
    // are replaced.
    for (char &c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

// A line torn by a power loss fails its check and is not believed.
QByteArray sealed(const QByteArray &line)
{
    // Example: "H\t42" becomes "H\t42\t" plus its hex checksum and a newline; readers split at the
    // last tab, so the checksum is found even when fields hold spaces.
    return line + '\t' + QByteArray::number(qChecksum(line), 16) + '\n';
}

} // namespace

// The default name is the database's absolute path plus "-sending-" and the number, e.g.
// "/data/mail.db-sending-7", the pattern filesBeside looks for.
SendJournal::SendJournal(const QSqlDatabase &db, qint64 mailingid)
    : SendJournal(db, mailingid,
                  QFileInfo(db.databaseName()).absoluteFilePath() + QStringLiteral("-sending-%1").arg(mailingid))
{
}

SendJournal::SendJournal(const QSqlDatabase &db, qint64 mailingid, const QString &path)
    : m_path(path), m_db(db), m_mailingid(mailingid)
{
}

QByteArray SendJournal::token() const
{
    // m_token is a mutable optional so the const read() can fill it; an empty result is cached as
    // well.
    if (!m_token) {
        // A database of an earlier release has no column: none of its mailings has a token.
        m_token =
            sql::findColumn(m_db, QStringLiteral("send_mailing_tbl"), QStringLiteral("journal_token")).isEmpty()
                ? QByteArray()
                : sql::scalar(m_db, QStringLiteral("SELECT journal_token FROM send_mailing_tbl WHERE mailingid = ?"),
                              {m_mailingid})
                      .toString()
                      .toUtf8();
    }
    return *m_token;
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
    if (m_fd < 0) {
        QFile existing(m_path);
        // Only a non-empty file is checked; a missing or empty one is simply opened.
        if (existing.size() > 0 && existing.open(QIODevice::ReadOnly)) {
            const QByteArray head = existing.readLine();
            existing.close();
            // tokenOf gives "" without a valid T line, so a tokenless file matches only a mailing
            // whose token is also empty.
            if (tokenOf(head) != token() && !setAside()) {
                m_error = QStringLiteral("The sending journal %1 belongs to another mailing and cannot be moved "
                                         "aside.")
                              .arg(m_path);
                return false;
            }
        }
        // With O_APPEND every write lands at the end of the file.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (m_fd < 0) {
        m_error = QStringLiteral("The sending journal %1 cannot be written: %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // The T line is written only while the file is empty, so it is always the first line.
    if (!token().isEmpty() && ::fstat(m_fd, &st) == 0 && st.st_size == 0 && !write(sealed("T\t" + token())))
        return false;
    const QByteArray boot = bootId();
    // A B line is added at each open, and read() keeps the last one's verdict; "-" never equals a
    // real boot id.
    return write(sealed("B\t" + (boot.isEmpty() ? QByteArray("-") : boot)));
}

QByteArray SendJournal::tokenOf(const QByteArray &contents)
{
    // With no newline, indexOf gives -1 and left(-1) returns the whole array, so a lone
    // unterminated line is still checked.
    const QByteArray raw = contents.left(contents.indexOf('\n'));
    const int tab = raw.lastIndexOf('\t');
    if (tab < 0)
        return {};
    const QByteArray line = raw.left(tab);
    bool ok = false;
    if (raw.mid(tab + 1).toUInt(&ok, 16) != qChecksum(line) || !ok)
        return {};
    const QList<QByteArray> f = line.split('\t');
    return f.size() == 2 && f[0] == "T" ? f[1] : QByteArray();
}

bool SendJournal::setAside()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    QString aside = m_path + QStringLiteral(".unmatched");
    // The first free name is taken: ".unmatched", then ".unmatched-2", "-3" and so on.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".unmatched-%1").arg(n);
    return QFile::rename(m_path, aside);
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
        // A partial write continues from the first byte not yet written.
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
    const QByteArray contents = f.readAll();
    // A file with no valid token line counts as foreign unless this mailing's token is empty too.
    if (tokenOf(contents) != token()) {
        c.foreign = true;
        return c;
    }
    c.exists = true;
    const QByteArray boot = bootId();
    // Lines are played in file order: "H 5" then "R 5 ..." leaves row 5 with handedOver false and
    // the R line's state, date and detail.
    for (const QByteArray &raw : contents.split('\n')) {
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
        // Lines that are neither H nor R with the right field count, such as the T line, end up
        // ignored.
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

QMap<qint64, QString> SendJournal::filesBeside(const QString &databaseFile)
{
    QMap<qint64, QString> files;
    const QFileInfo fi(databaseFile);
    const QString prefix = fi.fileName() + QStringLiteral("-sending-");
    for (const QString &name : fi.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
        bool ok = false;
        const qint64 id = name.mid(prefix.size()).toLongLong(&ok);
        if (ok) // not one set aside (".unmatched")
            files.insert(id, fi.absoluteDir().filePath(name));
    }
    return files;
}

void SendJournal::remove()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The descriptor is closed first, so later writes fail instead of reaching a removed file.
    QFile::remove(m_path);
}

} // namespace sending
