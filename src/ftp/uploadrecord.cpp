#include "ftp/uploadrecord.h"

#include "platform/ftpclient.h"
#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ftp::uploadrecord {

namespace {

// One writer at a time in this process; one program runs on a folder.
std::mutex &recordMutex()
{
    static std::mutex m;
    return m;
}

// Uploads of this process under way: their copies are not left over.
QList<RecordedCopy> &running()
{
    static QList<RecordedCopy> r;
    return r;
}

bool same(const RecordedCopy &a, const RecordedCopy &b)
{
    return a.site == b.site && a.folder == b.folder && a.temp == b.temp;
}

// One line a copy: site, folder and name in hex (any byte may be in them), and "kept" or "temp"; an
// old file moved aside: "old" and the name it had, in hex.
QByteArray line(const RecordedCopy &c)
{
    const QByteArray start = c.site.toUtf8().toHex() + ' ' + c.folder.toHex() + ' ' + c.temp.toHex() + ' ';
    if (!c.replaces.isEmpty())
        return start + "old " + c.replaces.toHex() + '\n';
    return start + (c.kept ? "kept" : "temp") + '\n';
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The record as it stands; nothing, with why set, where it is there and cannot be read. A missing
// record holds no copy.
std::optional<QList<RecordedCopy>> readAll(QString *why)
{
    const QByteArray path = QFile::encodeName(fileName());
    // Not held up by a pipe in its place: only a plain file is read.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return QList<RecordedCopy>{};
    QByteArray text;
    int error = fd < 0 ? errno : 0;
    struct stat st {};
    if (!error && ::fstat(fd, &st) != 0)
        error = errno;
    else if (!error && !S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    while (!error) {
        char buffer[16384];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    if (fd >= 0)
        ::close(fd);
    if (error) {
        if (why)
            *why = QStringLiteral("%1 cannot be read (%2)").arg(fileName(), errorText(error));
        return std::nullopt;
    }
    QList<RecordedCopy> out;
    for (const QByteArray &l : text.split('\n')) {
        const QList<QByteArray> parts = l.trimmed().split(' ');
        const bool copy = parts.size() == 4 && (parts.at(3) == "kept" || parts.at(3) == "temp");
        const bool old = parts.size() == 5 && parts.at(3) == "old" && !parts.at(4).isEmpty();
        if (!copy && !old)
            continue;
        RecordedCopy c{QString::fromUtf8(QByteArray::fromHex(parts.at(0))), QByteArray::fromHex(parts.at(1)),
                       QByteArray::fromHex(parts.at(2)), parts.at(3) == "kept"};
        if (old)
            c.replaces = QByteArray::fromHex(parts.at(4));
        if (!c.site.isEmpty() && !c.temp.isEmpty())
            out << c;
    }
    return out;
}

// Writes the record anew: a file of its own beside it, synced, then renamed onto it and the
// folder synced; the old record stays whole until the new one is in place.
bool writeAll(const QList<RecordedCopy> &copies, QString *why)
{
    const QString path = fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray text;
    for (const RecordedCopy &c : copies)
        text += line(c);
    platform::WholeFile how;
    how.tag = QStringLiteral(".new");
    how.take = platform::TakeName::Replace; // the record is the program's own
    how.mode = 0600;
    if (const int error = platform::writeWholeFile(path, text, how)) {
        *why = errorText(error);
        return false;
    }
    return true;
}

} // namespace

QString fileName()
{
    return platform::ProgramFolder::file(QStringLiteral("ftp-temporary-files"));
}

QString siteKey(const QString &host, const QString &user)
{
    QString name;
    int port = 21;
    if (!platform::parseFtpHost(host, &name, &port))
        name = host.trimmed();
    return name.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char('\n') + user;
}

bool add(const RecordedCopy &copy, QString *why)
{
    const std::lock_guard lock(recordMutex());
    std::optional<QList<RecordedCopy>> all = readAll(why);
    if (!all)
        return false;
    *all << copy;
    if (!writeAll(*all, why))
        return false;
    running() << copy;
    return true;
}

bool markKept(const RecordedCopy &copy, bool kept, QString *why)
{
    const std::lock_guard lock(recordMutex());
    std::optional<QList<RecordedCopy>> all = readAll(why);
    if (!all)
        return false;
    bool found = false;
    for (RecordedCopy &c : *all) {
        if (same(c, copy)) {
            c.kept = kept;
            found = true;
        }
    }
    if (!found) {
        RecordedCopy marked = copy;
        marked.kept = kept;
        *all << marked;
    }
    return writeAll(*all, why);
}

bool remove(const RecordedCopy &copy, QString *why)
{
    const std::lock_guard lock(recordMutex());
    running().removeIf([&](const RecordedCopy &c) { return same(c, copy); });
    std::optional<QList<RecordedCopy>> all = readAll(why);
    if (!all)
        return false;
    if (all->removeIf([&](const RecordedCopy &c) { return same(c, copy); }) == 0)
        return true;
    return writeAll(*all, why);
}

void release(const RecordedCopy &copy)
{
    const std::lock_guard lock(recordMutex());
    running().removeIf([&](const RecordedCopy &c) { return same(c, copy); });
}

QList<RecordedCopy> of(const QString &site, QString *unreadable)
{
    const std::lock_guard lock(recordMutex());
    QList<RecordedCopy> out;
    const std::optional<QList<RecordedCopy>> all = readAll(unreadable);
    if (!all)
        return out;
    for (const RecordedCopy &c : *all) {
        const bool underWay =
            std::any_of(running().cbegin(), running().cend(), [&](const RecordedCopy &r) { return same(r, c); });
        if (c.site == site && !underWay)
            out << c;
    }
    return out;
}

} // namespace ftp::uploadrecord
