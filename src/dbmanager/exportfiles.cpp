/*
 * Creates temporary files beside an export target, locks each one with flock through a descriptor
 * kept in a process-wide table, and later renames one over the target after syncing the file and
 * then its folder to disk. Before a new temporary is made, our leftovers in that folder whose lock
 * nobody holds are deleted. A temporary is released, and its lock dropped, only after its rename
 * succeeds or when its ExportTempFile holder removes it.
 */
#include "dbmanager/exportfiles.h"

#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dbmanager {

using platform::LqError;

namespace {

// Our temporary files and the descriptors that hold their locks: a killed process
// drops its locks, which is how a leftover is told from a file in use.
QHash<QString, int> &heldTemps()
{
    static QHash<QString, int> held;
    return held;
}

void release(const QString &path)
{
    // take gives 0 for a path that is not in the table, so only a held descriptor is closed.
    const int fd = heldTemps().take(path);
    if (fd > 0)
        ::close(fd);
}

void syncPath(const QString &path, bool folder)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void removeStaleTemps(const QDir &folder)
{
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!is_export_temp_name(name))
            continue;
        const QString path = folder.filePath(name);
        // Files this process holds are skipped without being opened.
        if (heldTemps().contains(path))
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A non-blocking exclusive lock succeeds only while no other open file holds one, as after
        // the writing process died.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QFile::remove(path); // nobody writes it any more
        ::close(fd);
    }
}

} // namespace

bool is_export_temp_name(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.lqexport\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

QString export_temp_path(const QString &target)
{
    const QFileInfo info(target);
    removeStaleTemps(info.absoluteDir());
    // The six Xs become six letters or digits, which is the form is_export_temp_name matches.
    // Auto-removal is off, so the file outlives this object.
    QTemporaryFile tmp(info.absoluteDir().filePath(QStringLiteral(".%1.lqexport.XXXXXX").arg(info.fileName())));
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw LqError(platform::errnum::File,
                      QStringLiteral("Cannot write in the folder of %1: %2").arg(target, tmp.errorString()));
    const QString path = tmp.fileName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // When the lock cannot be taken, the path is still returned, but unheld.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            heldTemps().insert(path, fd);
        else
            ::close(fd);
    }
    return path;
}

void replace_export_file(const QString &temp, const QString &target)
{
    const QFileInfo old(target);
    QFile::setPermissions(temp, old.exists()
                                    ? old.permissions()
                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The content reaches the disk before the rename publishes it. After a failed rename the
    // temporary stays held, for its holder to remove.
    syncPath(temp, false);
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(target).toStdString(), ec);
    if (ec)
        throw LqError(platform::errnum::File,
                      QStringLiteral("Cannot write %1: %2").arg(target, QString::fromStdString(ec.message())));
    release(temp);
    syncPath(old.absolutePath(), true);
}

ExportTempFile::~ExportTempFile()
{
    if (!path.isEmpty()) {
        QFile::remove(path);
        release(path);
    }
}

} // namespace dbmanager
