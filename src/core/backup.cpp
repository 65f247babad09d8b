#include "core/backup.h"

#include "core/database.h"
#include "core/install.h"
#include "core/settings.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace core {

using namespace platform;

namespace {
const QString kBackupName = QStringLiteral("LumenquillWizard.mdb");

[[noreturn]] void fileError(const QString &text)
{
    throw LqError(errnum::File, text);
}

// A sibling of target that nothing else uses.
QString tempBeside(const QString &target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(fi.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
}

// The file system's rename replaces the target in one step: there is never a
// moment without a complete file under the target's name.
// Flushes a finished copy (or its folder entry) to the disk, so that a power cut
// after the rename cannot leave a half-written database in place of the old one.
void syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void moveOver(const QString &from, const QString &to)
{
    syncPath(from, false);
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()), ec);
    if (ec) {
        QFile::remove(from);
        fileError(QStringLiteral("Cannot replace %1: %2").arg(to, QString::fromStdString(ec.message())));
    }
    syncPath(QFileInfo(to).absolutePath(), true);
}

void vacuumInto(const QSqlDatabase &db, const QString &target)
{
    sql::exec(db, QStringLiteral("VACUUM INTO ?"), {target});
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

void copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        fileError(QStringLiteral("Cannot create the folder %1").arg(to));
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (fi.isDir()) {
            if (!QDir().mkpath(target))
                fileError(QStringLiteral("Cannot create the folder %1").arg(target));
            continue;
        }
        if (QFileInfo::exists(target) && !QFile::remove(target))
            fileError(QStringLiteral("Permission denied: %1").arg(target));
        if (!QFile::copy(path, target))
            fileError(QStringLiteral("Cannot copy %1 to %2").arg(path, target));
    }
}
} // namespace

FolderCheck check_backup_folder(const QString &typed, QString *folder)
{
    const QString f = trim_spaces(typed);
    if (folder)
        *folder = f;
    if (f.isEmpty())
        return FolderCheck::Empty;
    if (!QDir::isAbsolutePath(f))
        return FolderCheck::Relative;
    if (QDir::cleanPath(f) == QDir::rootPath())
        return FolderCheck::Root;
    return FolderCheck::Ok;
}

void create_folder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        fileError(QStringLiteral("Path not found: cannot create %1").arg(folder));
}

void prepare_backup_folder(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &sub : {QStringLiteral("data"), QStringLiteral("html")}) {
        if (!dir.exists(sub) && !dir.mkpath(sub))
            fileError(QStringLiteral("Path not found: cannot create %1").arg(dir.filePath(sub)));
    }
}

bool finish_setup_tables()
{
    QSqlDatabase db = db_conn();
    QStringList queries;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT query FROM email_tbl ORDER BY id"));
        while (q.next())
            queries.append(q.value(0).toString());
    }
    if (queries.isEmpty())
        return false;
    // All or nothing: a failure leaves no half-made set of tables that would make
    // every later run of the setup fail on the first one.
    sql::Transaction tx(db);
    for (const QString &query : queries)
        sql::cloneTable(db, QStringLiteral("model_for_first"), query);
    mark_setup_finished();
    tx.commit();
    return true;
}

QString proposed_backup_file()
{
    const QString backup = setting(QStringLiteral("backup"));
    if (!backup.isEmpty()) {
        const QDir data(QDir(backup).filePath(QStringLiteral("data")));
        if (data.exists())
            return data.filePath(kBackupName);
    }
    return kBackupName;
}

QString backup_html_folder()
{
    return QDir(setting(QStringLiteral("backup"))).filePath(QStringLiteral("html")) + QLatin1Char('/');
}

void copy_database_to(const QString &target)
{
    if (sameFile(target, database_path()))
        fileError(QStringLiteral("Cannot copy %1 onto itself").arg(database_path()));
    const QString part = tempBeside(target);
    try {
        vacuumInto(db_conn(), part);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    moveOver(part, target);
}

void copy_forms_to(const QString &htmlFolder)
{
    const QDir forms(ProgramFolder::file(QStringLiteral("forms")));
    if (!forms.exists())
        throw LqError(76, QStringLiteral("Path not found"));
    const QStringList subfolders = forms.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &sub : subfolders)
        copyTree(forms.filePath(sub), QDir(htmlFolder).filePath(sub));
}

RestoreCheck check_restore_source(const QString &path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile())
        return RestoreCheck::Missing;
    if (sameFile(path, database_path()))
        return RestoreCheck::InUse;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3\0", 16))
        return RestoreCheck::NotOurs;
    f.close();
    const QString name = QStringLiteral("restore_check_") + QUuid::createUuid().toString(QUuid::Id128);
    bool ours = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            try {
                ours = !sql::findTable(db, QStringLiteral("install_tbl")).isEmpty() &&
                       !sql::findTable(db, QStringLiteral("email_tbl")).isEmpty();
            } catch (const LqError &) {
                ours = false;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ours ? RestoreCheck::Ok : RestoreCheck::NotOurs;
}

void restore_database(const QString &source)
{
    switch (check_restore_source(source)) {
    case RestoreCheck::Ok:
        break;
    case RestoreCheck::Missing:
        fileError(QStringLiteral("File not found"));
    case RestoreCheck::InUse:
        fileError(QStringLiteral("The chosen file is the database in use."));
    case RestoreCheck::NotOurs:
        throw LqError(errnum::Invalid, QStringLiteral("The chosen file is not a Lumenquill Wizard database."));
    }
    const QString target = database_path();
    const QString part = tempBeside(target);
    const QString name = QStringLiteral("restore_copy_") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(source);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open())
                throw LqError(errnum::Database, QStringLiteral("Cannot open %1").arg(source));
            vacuumInto(db, part);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        QFile::remove(part);
        throw;
    }
    close_database();
    moveOver(part, target);
}

} // namespace core
