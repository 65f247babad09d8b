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

QString tempBeside(const QString &path)
{
    const QFileInfo fi(path);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(fi.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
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
void moveOver(const QString &from, const QString &to)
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
    syncPath(QFileInfo(to).absolutePath(), true);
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
    // Only the names tempBeside gives (and a damaged file's readable copy), of the
    // database and its kept copies: nothing the user named can match.
    static const QRegularExpression ours(QStringLiteral(
        R"(^\.(mailapp\.mdb|mailapp-replaced-[^/]*\.mdb)\.[0-9a-f]{32}\.(part|readable)(-journal|-wal|-shm)?$)"));
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (ours.match(name).hasMatch())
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

bool copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const auto whole = [&] {
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                return false;
        }
        return in.error() == QFileDevice::NoError && out.flush();
    }();
    if (!whole)
        out.remove(); // a part is nobody's
    return whole;
}

ReadableBackup::ReadableBackup(const QString &backup) : m_path(backup)
{
    const QString wal = backup + QStringLiteral("-wal");
    if (!QFileInfo::exists(wal) && !inWalMode(backup))
        return;
    // Beside the database, under a name clear_restore_leftovers knows: a restore killed
    // while it reads leaves nothing for good.
    const QString copy = tempBeside(database_path());
    m_copy = copy;
    const auto failed = [&] {
        throw LqError(errnum::File,
                      QStringLiteral("The chosen backup keeps its last changes in a -wal file beside it; a copy of "
                                     "both must be read, and it could not be written in %1. Nothing was changed.")
                          .arg(QDir::toNativeSeparators(QFileInfo(copy).absolutePath())));
    };
    if (!copyFile(backup, copy))
        failed();
    if (QFileInfo::exists(wal) && !copyFile(wal, copy + QStringLiteral("-wal")))
        failed();
    m_path = copy;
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
