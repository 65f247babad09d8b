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

#include <fcntl.h>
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

// One line a copy: site, folder and name in hex (any byte may be in them), and "kept" or "temp".
QByteArray line(const RecordedCopy &c)
{
    return c.site.toUtf8().toHex() + ' ' + c.folder.toHex() + ' ' + c.temp.toHex() + ' ' + (c.kept ? "kept" : "temp") +
           '\n';
}

QList<RecordedCopy> readAll()
{
    QList<RecordedCopy> out;
    QFile f(fileName());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QList<QByteArray> parts = l.trimmed().split(' ');
        if (parts.size() != 4 || (parts.at(3) != "kept" && parts.at(3) != "temp"))
            continue;
        RecordedCopy c{QString::fromUtf8(QByteArray::fromHex(parts.at(0))), QByteArray::fromHex(parts.at(1)),
                       QByteArray::fromHex(parts.at(2)), parts.at(3) == "kept"};
        if (!c.site.isEmpty() && !c.temp.isEmpty())
            out << c;
    }
    return out;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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
    QList<RecordedCopy> all = readAll();
    all << copy;
    if (!writeAll(all, why))
        return false;
    running() << copy;
    return true;
}

bool markKept(const RecordedCopy &copy, bool kept, QString *why)
{
    const std::lock_guard lock(recordMutex());
    QList<RecordedCopy> all = readAll();
    bool found = false;
    for (RecordedCopy &c : all) {
        if (same(c, copy)) {
            c.kept = kept;
            found = true;
        }
    }
    if (!found) {
        RecordedCopy marked = copy;
        marked.kept = kept;
        all << marked;
    }
    return writeAll(all, why);
}

bool remove(const RecordedCopy &copy, QString *why)
{
    const std::lock_guard lock(recordMutex());
    running().removeIf([&](const RecordedCopy &c) { return same(c, copy); });
    QList<RecordedCopy> all = readAll();
    if (all.removeIf([&](const RecordedCopy &c) { return same(c, copy); }) == 0)
        return true;
    return writeAll(all, why);
}

void release(const RecordedCopy &copy)
{
    const std::lock_guard lock(recordMutex());
    running().removeIf([&](const RecordedCopy &c) { return same(c, copy); });
}

QList<RecordedCopy> of(const QString &site)
{
    const std::lock_guard lock(recordMutex());
    QList<RecordedCopy> out;
    for (const RecordedCopy &c : readAll()) {
        const bool underWay =
            std::any_of(running().cbegin(), running().cend(), [&](const RecordedCopy &r) { return same(r, c); });
        if (c.site == site && !underWay)
            out << c;
    }
    return out;
}

} // namespace ftp::uploadrecord
