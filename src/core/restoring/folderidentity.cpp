#include "core/restoring/folderidentity.h"

#include "core/database.h"
#include "core/restoring/backupfiles.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

using namespace platform;

namespace {

const QString kTable = QStringLiteral("lq_folder");
const QString kMark = QStringLiteral(".lumenquill.folder");
// Where the mark is written before it takes its name; only ever the program's own.
const QString kMarkNew = QStringLiteral(".lumenquill.folder.new");

FolderIdentity read(const QSqlDatabase &db)
{
    FolderIdentity identity;
    if (sql::findTable(db, kTable).isEmpty())
        return identity;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT id, folder FROM lq_folder WHERE id IS NOT NULL LIMIT 1"));
    if (q.next()) {
        identity.id = q.value(0).toString();
        identity.folder = q.value(1).toString();
    }
    return identity;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// The computer's own id: a folder read on another computer (a disk image, a shared disk) is
// not the folder its mark was made in. LQ_MACHINE_ID_FILE names another file (tests).
QString machineId()
{
    const QString chosen = qEnvironmentVariable("LQ_MACHINE_ID_FILE");
    const QStringList files =
        chosen.isEmpty() ? QStringList{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}
                         : QStringList{chosen};
    for (const QString &name : files) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly)) {
            const QString id = QString::fromLatin1(f.readAll()).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return chosen.isEmpty() ? QString::fromLatin1(QSysInfo::machineUniqueId()) : QString();
}

// The folder's mark as it was written: the id, the folder, the computer, and the mark's own
// file as the system knew it then.
struct Mark {
    FolderIdentity identity;
    QString machine;
    quint64 device = 0;
    quint64 inode = 0;
    bool read = false;

    // Made in this very folder: a copy's mark is another file (another inode), and the same
    // file read on another computer is no longer this folder. The device alone may be
    // numbered anew at a restart (a removable or network disk), so the path stands in for it.
    bool ours(const QString &here) const
    {
        struct stat now {};
        if (!read || machine != machineId() ||
            ::stat(QFile::encodeName(QDir(here).filePath(kMark)).constData(), &now) != 0)
            return false;
        return quint64(now.st_ino) == inode && (quint64(now.st_dev) == device || identity.folder == here);
    }
};

Mark readMark(const QString &here)
{
    Mark mark;
    QFile f(QDir(here).filePath(kMark));
    if (!f.open(QIODevice::ReadOnly))
        return mark;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("id"))
            mark.identity.id = value;
        else if (key == QLatin1String("folder"))
            mark.identity.folder = value;
        else if (key == QLatin1String("earlier"))
            mark.identity.earlier = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("machine"))
            mark.machine = value;
        else if (key == QLatin1String("device"))
            mark.device = value.toULongLong();
        else if (key == QLatin1String("inode"))
            mark.inode = value.toULongLong();
    }
    mark.read = mark.identity.known() && mark.inode != 0;
    return mark;
}

// Writes the mark whole under a name of its own, on the disk, then gives it its name: a
// kill leaves the mark before or the new one. Its inode is the file's it is written into.
bool writeMark(const QString &here, const FolderIdentity &identity)
{
    const QByteArray part = QFile::encodeName(QDir(here).filePath(kMarkNew));
    const QByteArray mark = QFile::encodeName(QDir(here).filePath(kMark));
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        const QByteArray text =
            QStringLiteral("id=%1\nfolder=%2\nearlier=%3\nmachine=%4\ndevice=%5\ninode=%6\n")
                .arg(identity.id, identity.folder, identity.earlier.join(QLatin1Char(',')), machineId())
                .arg(quint64(st.st_dev))
                .arg(quint64(st.st_ino))
                .toUtf8();
        ok = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(part.constData(), mark.constData()) != 0) {
        ::unlink(part.constData());
        return false;
    }
    const int dir = ::open(QFile::encodeName(here).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// What the database holds, from the program's connection when it is open, else read only.
FolderIdentity databaseIdentity()
{
    const QString connection = QStringLiteral("db_conn");
    if (QSqlDatabase::contains(connection)) {
        const QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen() && db.databaseName() == database_path()) {
            try {
                return read(db);
            } catch (const LqError &) {
                return {};
            }
        }
    }
    return QFileInfo::exists(database_path()) ? folder_identity_in(database_path()) : FolderIdentity();
}

// The folder's identity from its mark and its database (dbIdentity, read only when needed);
// made says whether the id is one the folder has yet (false: a new one is to be made).
FolderIdentity reckon(const QString &here, const Mark &mark, const std::function<FolderIdentity()> &dbIdentity,
                      bool *made)
{
    *made = true;
    if (mark.ours(here))
        return {mark.identity.id, here, mark.identity.earlier};
    *made = false;
    if (mark.read) {
        // A copy, or the folder on another disk or computer: its backups so far may be either's.
        QStringList earlier{mark.identity.id};
        for (const QString &id : mark.identity.earlier) {
            if (!earlier.contains(id))
                earlier << id;
        }
        return {QString(), here, earlier};
    }
    // A folder started before it kept a mark.
    const FolderIdentity db = dbIdentity();
    if (!db.known())
        return {QString(), here, {}};
    if (db.folder == here) {
        *made = true;
        return {db.id, here, {}};
    }
    // Moved or copied: a copy cannot be told from its original by the database alone.
    return {QString(), here, {db.id}};
}

} // namespace

QString FolderIdentity::backupName() const
{
    return QStringLiteral("LumenquillWizard-%1.mdb").arg(id.left(8));
}

void remember_folder_identity()
{
    const QString here = ProgramFolder::path();
    const Mark mark = readMark(here);
    FolderIdentity stored;
    try {
        const QSqlDatabase db = db_conn();
        stored = read(db);
        bool made = false;
        FolderIdentity identity = reckon(
            here, mark, [&stored] { return stored; }, &made);
        if (!made)
            identity.id = newId();
        if (stored.id != identity.id || stored.folder != here)
            write_folder_identity(db, identity);
        if (!mark.ours(here) || mark.identity.id != identity.id || mark.identity.folder != here ||
            mark.identity.earlier != identity.earlier)
            writeMark(here, identity); // else the next start finds it by its database
        else
            QFile::remove(QDir(here).filePath(kMarkNew)); // what a killed write left
    } catch (const LqError &) {
        // A database that cannot be written (a read-only copy) goes on without: its backups
        // keep the name they had.
    }
}

FolderIdentity this_folder_identity()
{
    const QString here = ProgramFolder::path();
    bool made = false;
    FolderIdentity identity = reckon(here, readMark(here), databaseIdentity, &made);
    if (!made)
        identity.id.clear();
    return identity;
}

FolderIdentity folder_identity_in(const QString &file)
{
    try {
        restoring::OwnConnection own(QStringLiteral("folder_identity"));
        return read(own.openReadOnly(file));
    } catch (const LqError &) {
        return {};
    }
}

void write_folder_identity(const QSqlDatabase &db, const FolderIdentity &identity)
{
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_folder (id TEXT NOT NULL, folder TEXT)"));
    sql::exec(db, QStringLiteral("DELETE FROM lq_folder"));
    sql::exec(db, QStringLiteral("INSERT INTO lq_folder (id, folder) VALUES (?, ?)"), {identity.id, identity.folder});
    tx.commit();
}

} // namespace core
