#include "core/restoring/backupfiles.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace core::restoring {

using namespace platform;

[[noreturn]] void fileError(const QString &text)
{
    throw LqError(errnum::File, text);
}

namespace {

// When process pid started, in clock ticks since the machine started; -1 when no such
// process runs (a killed one not yet reaped holds nothing either). With the id it tells
// this process from a later one given the same id.
qint64 startOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: the fields are counted after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 19 || fields.at(0) == "Z")
        return -1;
    bool ok = false;
    const qint64 start = fields.at(19).toLongLong(&ok);
    return ok ? start : -1;
}

const QString &ownerTag()
{
    static const QString tag =
        QStringLiteral("%1-%2").arg(qint64(::getpid())).arg(std::max<qint64>(0, startOf(::getpid())));
    return tag;
}

} // namespace

QString tempBeside(const QString &path, const QString &kind)
{
    const QFileInfo fi(path);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.%3.%4")
            .arg(fi.fileName(), ownerTag(), QUuid::createUuid().toString(QUuid::Id128), kind));
}

// Flushes a finished copy (or its folder entry) to the disk, so that a power cut
// after the rename cannot leave a half-written database in place of the old one.
bool syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The file system's rename replaces the target in one step: there is never a
// moment without a complete file under the target's name.
bool moveOver(const QString &from, const QString &to)
{
    if (!syncPath(from, false)) {
        QFile::remove(from);
        fileError(QStringLiteral("Cannot replace %1: %2 could not be written to the disk.").arg(to, from));
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()), ec);
    if (ec) {
        QFile::remove(from);
        fileError(QStringLiteral("Cannot replace %1: %2").arg(to, QString::fromStdString(ec.message())));
    }
    return syncPath(QFileInfo(to).absolutePath(), true);
}

// A copy and the files SQLite may have left beside it while writing it.
void removeWithJournal(const QString &path)
{
    for (const QString &suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

void vacuumInto(const QSqlDatabase &db, const QString &path)
{
    sql::exec(db, QStringLiteral("VACUUM INTO ?"), {path});
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (!fa.exists() || !fb.exists())
        return false;
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (ca == cb)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(ca.toStdString(), cb.toStdString(), ec);
}

void clear_restore_leftovers(const QString &folder)
{
    // Only the names tempBeside gives, of any file it was asked for (the database, its
    // kept copies, a backup): nothing the user named can match. Names without their
    // writer were written before writers were named.
    static const QRegularExpression ours(
        QStringLiteral(R"(^\.(.+?)\.(?:([0-9]+)-([0-9]+)\.)?[0-9a-f]{32}\.(part|readable)(-journal|-wal|-shm)?$)"));
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    // Without the system's list of processes no writer can be told gone.
    const bool known = startOf(::getpid()) >= 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = ours.match(name);
        if (!m.hasMatch())
            continue;
        // Another copy of the program sharing the folder may be writing it.
        if (m.capturedLength(2) > 0 && (!known || startOf(m.captured(2).toLongLong()) == m.captured(3).toLongLong()))
            continue;
        QFile::remove(dir.filePath(name));
    }
}

bool isWriteFailure(int engineCode)
{
    switch (engineCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    case SQLITE_IOERR:
        // The bare code and the read codes are what reading met (see isDamage).
        return engineCode != SQLITE_IOERR && !sql::isDamage(engineCode);
    default:
        return false;
    }
}

QString whyNotWritten(const QString &folder, int engineCode, const QString &engineText)
{
    struct statvfs fs {};
    const bool known = ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0;
    if (known && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("the folder is read-only");
    if ((engineCode & 0xff) == SQLITE_FULL || (known && fs.f_bavail == 0))
        return QStringLiteral("the disk is full");
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("the folder cannot be written to");
    return engineText;
}

OwnConnection::OwnConnection(const QString &purpose)
    : m_name(purpose + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128))
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
}

OwnConnection::~OwnConnection()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase OwnConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

QSqlDatabase OwnConnection::openReadOnly(const QString &path)
{
    QSqlDatabase d = db();
    d.setDatabaseName(path);
    d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(sql::kBusyTimeoutMs));
    if (!d.open())
        throw sql::engineError(d.lastError());
    return d;
}

namespace {

// The file's header names WAL as the way it writes (bytes 18 and 19).
bool inWalMode(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(20);
    return head.size() == 20 && (head.at(18) == 2 || head.at(19) == 2);
}

} // namespace

bool copyFile(const QString &from, const QString &to, bool *unreadable)
{
    QFile in(from);
    QFile out(to);
    if (unreadable)
        *unreadable = false;
    if (!in.open(QIODevice::ReadOnly)) {
        if (unreadable)
            *unreadable = true;
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const auto whole = [&] {
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                return false;
        }
        if (in.error() != QFileDevice::NoError) {
            if (unreadable)
                *unreadable = true;
            return false;
        }
        return out.flush();
    }();
    if (!whole)
        out.remove(); // a part is nobody's
    return whole;
}

ReadableBackup::ReadableBackup(const QString &backup) : m_path(backup)
{
    const QString wal = backup + QStringLiteral("-wal");
    const bool walMode = inWalMode(backup);
    if (!walMode && !QFileInfo::exists(wal))
        return;
    // Beside the database, under a name clear_restore_leftovers knows: a restore killed
    // while it reads leaves nothing for good. SQLite takes in any -wal it finds beside a
    // file, whatever the file's header says: a -wal beside a file not in WAL mode is
    // another file's (or an older one's of that name), and the copy is made without it.
    const QString copy = tempBeside(database_path());
    const auto failed = [&](const QString &from, bool unreadable) {
        removeWithJournal(copy);
        const QString why = walMode ? QStringLiteral("The chosen backup keeps its last changes in a -wal file beside "
                                                     "it; a copy of both must be read")
                                    : QStringLiteral("A -wal file that is none of its own lies beside the chosen "
                                                     "backup; the backup must be read from a copy without it");
        throw LqError(errnum::File, unreadable
                                        ? QStringLiteral("%1, and %2 cannot be read. Nothing was changed.")
                                              .arg(why, QDir::toNativeSeparators(from))
                                        : QStringLiteral("%1, and it could not be written in %2. Nothing was changed.")
                                              .arg(why, QDir::toNativeSeparators(QFileInfo(copy).absolutePath())));
    };
    bool unreadable = false;
    if (!copyFile(backup, copy, &unreadable))
        failed(backup, unreadable);
    if (walMode && QFileInfo::exists(wal) && !copyFile(wal, copy + QStringLiteral("-wal"), &unreadable))
        failed(wal, unreadable);
    m_copy = copy;
    m_path = copy;
    if (!walMode)
        return;
    // SQLite takes the -wal's transactions into the copy, as it would read them, and the
    // copy becomes one file like any other. What fails here is told by the checks that read it.
    OwnConnection own(QStringLiteral("restore_wal"));
    QSqlDatabase db = own.db();
    db.setDatabaseName(copy);
    if (db.open()) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
}

ReadableBackup::~ReadableBackup()
{
    if (!m_copy.isEmpty())
        removeWithJournal(m_copy);
}

} // namespace core::restoring
