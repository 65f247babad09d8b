#include "core/restoring/keepreplaced.h"

#include <QDeadlineTimer>
#include <QThread>
#include <sqlite3.h>

#include "core/database.h"
#include "core/restoring/backupfiles.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <cerrno>
#include <cstring>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace core::restoring {

using namespace platform;

namespace {

const QString kHeld = QStringLiteral("The database is in use by another program, which may be writing to it. "
                                     "Please close that program and restore again. Nothing was changed.");

// Copies the file page by page through SQLite's own file layer, as the engine reads it,
// under a shared lock: a page that fails to read is left as zeros in the copy. Returns
// the numbers of the pages left out. Throws LqError: kHeld when the lock cannot be had
// within the usual bound, a plain text when the copy cannot be written.
QList<qint64> copyPages(const QString &from, const QString &to)
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    std::vector<char> fileMemory(size_t(vfs->szOsFile));
    auto *file = reinterpret_cast<sqlite3_file *>(fileMemory.data());
    const QByteArray name = QFile::encodeName(QFileInfo(from).absoluteFilePath());
    int flags = 0;
    if (vfs->xOpen(vfs, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) != SQLITE_OK) {
        if (file->pMethods)
            file->pMethods->xClose(file);
        fileError(QStringLiteral("Cannot keep a copy of the database in %1: the database cannot be opened.").arg(to));
    }
    const sqlite3_io_methods *io = file->pMethods;
    struct Closer {
        sqlite3_file *file;
        ~Closer()
        {
            file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
            file->pMethods->xClose(file);
        }
    } closer{file};
    QDeadlineTimer bound(sql::kBusyTimeoutMs);
    while (io->xLock(file, SQLITE_LOCK_SHARED) != SQLITE_OK) {
        if (bound.hasExpired())
            throw LqError(errnum::Invalid, kHeld);
        QThread::msleep(10);
    }
    sqlite3_int64 size = 0;
    io->xFileSize(file, &size);
    qint64 pageSize = 4096; // a file whose header cannot be read gives nothing anyway
    {
        unsigned char header[100] = {};
        if (size >= 100 && io->xRead(file, header, 100, 0) == SQLITE_OK) {
            const qint64 stored = (header[16] << 8) | header[17];
            if (stored == 1 || (stored >= 512 && stored <= 32768 && (stored & (stored - 1)) == 0))
                pageSize = stored == 1 ? 65536 : stored;
        }
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fileError(QStringLiteral("Cannot keep a copy of the database in %1").arg(QFileInfo(to).absolutePath()));
    QList<qint64> lost;
    QByteArray page(int(pageSize), '\0');
    for (qint64 at = 0; at < size; at += pageSize) {
        const int length = int(std::min<qint64>(pageSize, size - at));
        const int rc = io->xRead(file, page.data(), length, at);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
            page.fill('\0');
            lost << at / pageSize + 1;
        }
        if (out.write(page.constData(), length) != length)
            fileError(QStringLiteral("Cannot keep a copy of the database in %1").arg(QFileInfo(to).absolutePath()));
    }
    // What the buffer still held goes to the disk here: a full disk shows now.
    if (!out.flush())
        fileError(QStringLiteral("Cannot keep a copy of the database in %1").arg(QFileInfo(to).absolutePath()));
    out.close();
    return lost;
}

} // namespace

void refuseWhileHeld(const QString &path)
{
    OwnConnection own(QStringLiteral("restore_held"));
    QSqlDatabase db = own.db();
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sql::kBusyTimeoutMs));
    if (!db.open())
        return; // what cannot be opened is told by the steps that read it
    QSqlQuery q(db);
    // The lock a writer takes: free only while no other program writes.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        const int code = sql::engineCode(q.lastError());
        q.finish();
        if (sql::isBusy(code))
            throw LqError(errnum::Invalid, kHeld);
        return;
    }
    q.exec(QStringLiteral("ROLLBACK"));
    q.finish();
}

// A process killed in the middle of a commit leaves its journal beside the file.
// It is played back now, into the file it belongs to, so that the copy kept is
// whole; played back later, it would write the old file's pages into the restored one.
void settleJournal(const QString &path)
{
    OwnConnection own(QStringLiteral("restore_settle"));
    QSqlDatabase db = own.db();
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sql::kBusyTimeoutMs));
    if (db.open()) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); // a damaged file is told later
        q.finish();
    }
}

// A consistent copy of the database file in use, through SQLite; a damaged one is copied
// page by page, what cannot be read left out (lost receives those pages). It is written
// under a temporary name and takes its name only once whole on the disk. Returns
// whether the file was sound. A database another program holds is never taken for damage.
bool keepReplaced(const std::function<QString(int)> &nameFor, QString *keptCopy, QList<qint64> *lost)
{
    lost->clear();
    keptCopy->clear();
    const QString folder = QFileInfo(nameFor(1)).absolutePath();
    const Temporary temporary(nameFor(1));
    const QString &part = temporary.path();
    bool sound = false;
    QString taken;
    try {
        bool copied = false;
        {
            OwnConnection own(QStringLiteral("restore_keep"));
            try {
                const QSqlDatabase db = own.openReadOnly(database_path());
                vacuumInto(db, part);
                copied = true;
                // Damage SQLite's own reading does not see: a file cut short of its pages.
                sound = file_damage(db).isEmpty() && missing_program_table(db).isEmpty();
            } catch (const LqError &e) {
                if (sql::isBusy(e.engineCode()))
                    throw LqError(errnum::Invalid, kHeld);
                if (!copied && !sql::isDamage(e.engineCode()))
                    fileError(QStringLiteral("Cannot keep a copy of the database in %1").arg(folder));
            }
        }
        if (!copied) {
            removeWithJournal(part);
            *lost = copyPages(database_path(), part);
        }
        if (!syncPath(part, false))
            fileError(QStringLiteral("Cannot keep a copy of the database in %1: it could not be written to the disk.")
                          .arg(folder));
        // Another copy of the program may keep one under the same name at the same time:
        // a name is taken only where no file has it, so neither copy replaces the other.
        int error = EEXIST;
        for (int n = 1; error == EEXIST && n <= 1000; ++n) {
            error = renameNoReplace(part, nameFor(n));
            if (error == 0)
                taken = nameFor(n);
        }
        if (error != 0)
            fileError(QStringLiteral("Cannot keep a copy of the database in %1: %2")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
        // No journal of the copy's stays: it was complete when renamed.
        QFile::remove(part + QStringLiteral("-journal"));
        if (!syncPath(folder, true))
            fileError(QStringLiteral("Cannot keep a copy of the database in %1: it could not be written to the disk.")
                          .arg(folder));
    } catch (...) {
        removeWithJournal(part);
        if (!taken.isEmpty())
            QFile::remove(taken);
        throw;
    }
    *keptCopy = taken;
    return sound;
}

namespace {

// Moves a file of the replaced database's (from) to the name `to` beside its kept copy
// (keptName), never over another file. Its content is the only record of what it tells:
// on another file system it is copied under a temporary name, brought to the disk and
// named, and only then is the original removed, so that a kill at any step leaves it whole
// in one of the two places. Returns what the user is told; "" when it was moved.
QString moveAside(const QString &from, const QString &to, const QString &keptName)
{
    const QString notMoved =
        QStringLiteral("%1 could not be moved beside the copy of the replaced database; it is left where it is.")
            .arg(from);
    const QString fromFolder = QFileInfo(from).absolutePath();
    const QString toFolder = QFileInfo(to).absolutePath();
    const int error = renameNoReplace(from, to);
    if (error == 0) {
        // One step of the file system: it is in one place or the other, whatever the disk keeps.
        syncPath(toFolder, true);
        syncPath(fromFolder, true);
        return {};
    }
    if (error != EXDEV)
        return notMoved;
    const Temporary temporary(keptName); // a name the clearing of leftovers knows
    const QString &part = temporary.path();
    if (!copyFile(from, part) || !syncPath(part, false) || renameNoReplace(part, to) != 0) {
        QFile::remove(part);
        return notMoved;
    }
    if (!syncPath(toFolder, true)) {
        // The copy may not outlive a power cut: the original stays the one record.
        QFile::remove(to);
        return notMoved;
    }
    if (!QFile::remove(from))
        return QStringLiteral("%1 could not be removed after it was copied beside the copy of the replaced "
                              "database.")
            .arg(from);
    // Should the removal not reach the disk, the original comes back beside a whole copy.
    syncPath(fromFolder, true);
    return {};
}

} // namespace

// Files of the replaced database's own, named after it (a mailing's journal), that
// nothing played into it: they go with its kept copy, never read into the restored one.
// Returns what the user is told of one that cannot be moved.
QStringList setAsideFilesOf(const QString &databaseFile, const QString &keptName)
{
    QStringList lines;
    const QFileInfo fi(databaseFile);
    const QString prefix = fi.fileName() + QLatin1Char('-');
    for (const QString &file : fi.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString suffix = file.mid(prefix.size() - 1);
        if (suffix == QLatin1String("-journal")) // SQLite's own: settled before the copy was kept
            continue;
        QDir().mkpath(QFileInfo(keptName).absolutePath());
        if (const QString line = moveAside(fi.absoluteDir().filePath(file), keptName + suffix, keptName);
            !line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace core::restoring
