#include "core/restoring/folderidentity.h"

#include "core/database.h"
#include "core/restoring/backupfiles.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUuid>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

using namespace platform;

namespace {

const QString kTable = QStringLiteral("lq_folder");
const QString kMark = QStringLiteral(".lumenquill.folder");
// In the name the mark is written under before it takes its name; only ever the program's own.
const QString kMarkTag = QStringLiteral(".new");
// A mark is a few lines; a file far beyond any list of earlier ids is none of the program's.
constexpr qint64 kMarkBound = 16 * 1024 * 1024;

// Adds ids to list, each once, in their order.
void addIds(QStringList *list, QSet<QString> *seen, const QStringList &ids)
{
    for (const QString &id : ids) {
        if (!id.isEmpty() && !seen->contains(id)) {
            seen->insert(id);
            *list << id;
        }
    }
}

QStringList joinedIds(const QList<QStringList> &lists)
{
    QStringList out;
    QSet<QString> seen;
    for (const QStringList &ids : lists)
        addIds(&out, &seen, ids);
    return out;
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
        if (f.open(QIODevice::ReadOnly))
            if (const QString id = QString::fromLatin1(f.read(256)).trimmed(); !id.isEmpty())
                return id;
    }
    return chosen.isEmpty() ? QString::fromLatin1(QSysInfo::machineUniqueId()) : QString();
}

// What a database holds of its folder: the identity, and the database file it was written into
// (the computer, the file's device and inode). A copy of the file, however made, is another
// file: the database itself tells whether it is the one its folder's id was written into.
struct Record {
    FolderIdentity identity;
    QString machine;
    quint64 device = 0;
    quint64 inode = 0;
};

Record readRecord(const QSqlDatabase &db)
{
    Record record;
    if (sql::findTable(db, kTable).isEmpty())
        return record;
    // Earlier releases' tables hold the id and the folder only.
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT * FROM lq_folder WHERE id IS NOT NULL LIMIT 1"));
    if (!q.next())
        return record;
    const QSqlRecord row = q.record();
    const auto value = [&](const char *name) {
        const int at = row.indexOf(QLatin1String(name));
        return at < 0 ? QVariant() : q.value(at);
    };
    record.identity.id = value("id").toString();
    record.identity.folder = value("folder").toString();
    record.identity.earlier = value("earlier").toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    record.machine = value("machine").toString();
    record.device = value("device").toString().toULongLong();
    record.inode = value("inode").toString().toULongLong();
    return record;
}

// The file itself, never one a link leads to: a mark or database reached through a link
// is another folder's.
bool statOf(const QString &path, struct stat *st, bool followLink)
{
    const QByteArray name = QFile::encodeName(path);
    return (followLink ? ::stat(name.constData(), st) : ::lstat(name.constData(), st)) == 0;
}

// The database in use is the very file this record was written into, in this folder, on this
// computer, and no other folder's name for it (a hard link). A folder that holds its database as
// a symbolic link is known by the file the link leads to.
bool holdsItself(const Record &record, const QString &here)
{
    struct stat now {};
    return record.identity.known() && record.inode != 0 && record.identity.folder == here &&
           record.machine == machineId() && statOf(database_path(), &now, true) && S_ISREG(now.st_mode) &&
           now.st_nlink <= 1 && quint64(now.st_ino) == record.inode;
}

// The folder's mark as it was written: the id, the folder, the computer, and the mark's own
// file as the system knew it then.
struct Mark {
    FolderIdentity identity;
    QString machine;
    quint64 device = 0;
    quint64 inode = 0;
    bool read = false;

    // Made in this very folder: a copy's mark is another file (another inode; a hard link is a
    // second name of the same), and the same file read on another computer is no longer this
    // folder. The device alone may be numbered anew at a restart (a removable or network
    // disk), so the path stands in for it.
    bool ours(const QString &here) const
    {
        struct stat now {};
        if (!read || machine != machineId() || !statOf(QDir(here).filePath(kMark), &now, false) ||
            !S_ISREG(now.st_mode) || now.st_nlink > 1)
            return false;
        return quint64(now.st_ino) == inode && (quint64(now.st_dev) == device || identity.folder == here);
    }
};

Mark readMark(const QString &here)
{
    Mark mark;
    // Never waits (a named pipe in its place) and never follows a link; only a file is a mark.
    const int fd = ::open(QFile::encodeName(QDir(here).filePath(kMark)).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return mark;
    struct stat st {};
    QFile f;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMarkBound ||
        !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return mark;
    }
    QStringList earlier;
    for (const QByteArray &raw : f.read(kMarkBound).split('\n')) {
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
            earlier = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("machine"))
            mark.machine = value;
        else if (key == QLatin1String("device"))
            mark.device = value.toULongLong();
        else if (key == QLatin1String("inode"))
            mark.inode = value.toULongLong();
    }
    mark.identity.earlier = joinedIds({earlier});
    mark.read = mark.identity.known() && mark.inode != 0;
    return mark;
}

// Writes the mark whole under a name of its own and gives it its name: a kill leaves the mark
// before or the new one. Its inode is the file's it is written into.
bool writeMark(const QString &here, const FolderIdentity &identity)
{
    const QString machine = machineId();
    WholeFile how;
    how.tag = kMarkTag;
    how.take = TakeName::Replace; // the mark is the folder's own, written by the program alone
    return writeWholeFile(
               QDir(here).filePath(kMark),
               [&](const struct stat &st) {
                   return QStringLiteral("id=%1\nfolder=%2\nearlier=%3\nmachine=%4\ndevice=%5\ninode=%6\n")
                       .arg(identity.id, identity.folder, identity.earlier.join(QLatin1Char(',')), machine)
                       .arg(quint64(st.st_dev))
                       .arg(quint64(st.st_ino))
                       .toUtf8();
               },
               how) == 0;
}

// What the database holds, from the program's connection when it is open, else read only;
// none where it cannot be read.
std::optional<Record> databaseRecord()
{
    const QString connection = QStringLiteral("db_conn");
    if (QSqlDatabase::contains(connection)) {
        const QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen() && db.databaseName() == database_path()) {
            try {
                return readRecord(db);
            } catch (const LqError &) {
                return std::nullopt;
            }
        }
    }
    if (!QFileInfo::exists(database_path()))
        return std::nullopt;
    try {
        restoring::OwnConnection own(QStringLiteral("folder_identity"));
        return readRecord(own.openReadOnly(database_path()));
    } catch (const LqError &) {
        return std::nullopt;
    }
}

// The folder's identity from its mark and its database (dbRecord, read only when needed);
// made says whether the id is one the folder has yet (false: a new one is to be made).
FolderIdentity reckon(const QString &here, const Mark &mark, const std::function<std::optional<Record>()> &dbRecord,
                      bool *made)
{
    *made = true;
    if (mark.ours(here))
        return {mark.identity.id, here, mark.identity.earlier, false};
    // Without its own mark (lost, written anew by a sync tool, or a copy's over it) the folder is
    // known by its database, where that is the file its id was written into here.
    const std::optional<Record> db = dbRecord();
    if (db && holdsItself(*db, here)) {
        const bool sameMark = mark.identity.id == db->identity.id;
        return {db->identity.id, here,
                joinedIds({db->identity.earlier, sameMark ? mark.identity.earlier : QStringList()}), false};
    }
    *made = false;
    // A copy (of every file or of the visible ones), the folder on another disk or computer, or
    // one whose database cannot show it: its backups so far may be either's.
    FolderIdentity identity{QString(), here, {}, false};
    if (mark.read)
        identity.earlier = joinedIds({{mark.identity.id}, mark.identity.earlier});
    if (db)
        identity.earlier = joinedIds({identity.earlier, {db->identity.id}, db->identity.earlier});
    // Nothing tells of an id: a folder of an earlier release, never started under this one (its
    // database, where it can be read, holds none either).
    identity.noneYet = !QFileInfo::exists(QDir(here).filePath(kMark)) && !(db && db->identity.known());
    return identity;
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
    try {
        const QSqlDatabase db = db_conn();
        const Record stored = readRecord(db);
        bool made = false;
        FolderIdentity identity = reckon(
            here, mark, [&stored] { return std::optional<Record>(stored); }, &made);
        if (!made)
            identity.id = newId();
        if (stored.identity.id != identity.id || stored.identity.earlier != identity.earlier ||
            !holdsItself(stored, here))
            write_folder_identity(db, identity);
        if (!mark.ours(here) || mark.identity.id != identity.id || mark.identity.folder != here ||
            mark.identity.earlier != identity.earlier)
            writeMark(here, identity); // else the next start finds it by its database
        // What a killed write left.
        removePartFiles(QDir(here).filePath(kMark), kMarkTag);
        QFile::remove(QDir(here).filePath(kMark + kMarkTag));
    } catch (const LqError &) {
        // A database that cannot be written (a read-only copy) goes on without: its backups
        // keep the name they had.
    }
}

FolderIdentity this_folder_identity()
{
    const QString here = ProgramFolder::path();
    bool made = false;
    FolderIdentity identity = reckon(here, readMark(here), databaseRecord, &made);
    if (!made)
        identity.id.clear();
    return identity;
}

FolderIdentity folder_identity_in(const QString &file)
{
    try {
        restoring::OwnConnection own(QStringLiteral("folder_identity"));
        return readRecord(own.openReadOnly(file)).identity;
    } catch (const LqError &) {
        return {};
    }
}

void write_folder_identity(const QSqlDatabase &db, const FolderIdentity &identity)
{
    // The file it is written into: a restored database keeps its inode when it takes its name.
    struct stat st {};
    if (!statOf(db.databaseName(), &st, true))
        throw LqError(errnum::File, QStringLiteral("Cannot read %1").arg(db.databaseName()));
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_folder (id TEXT NOT NULL, folder TEXT)"));
    // Earlier releases read and write the id and the folder alone, and keep the rest as it is.
    const QStringList have = sql::columnNames(db, kTable);
    for (const QString &column :
         {QStringLiteral("earlier"), QStringLiteral("machine"), QStringLiteral("device"), QStringLiteral("inode")}) {
        if (!have.contains(column, Qt::CaseInsensitive))
            sql::addTextColumn(db, kTable, column);
    }
    sql::exec(db, QStringLiteral("DELETE FROM lq_folder"));
    sql::exec(db,
              QStringLiteral("INSERT INTO lq_folder (id, folder, earlier, machine, device, inode) "
                             "VALUES (?, ?, ?, ?, ?, ?)"),
              {identity.id, identity.folder, identity.earlier.join(QLatin1Char(',')), machineId(),
               QString::number(quint64(st.st_dev)), QString::number(quint64(st.st_ino))});
    tx.commit();
}

} // namespace core
