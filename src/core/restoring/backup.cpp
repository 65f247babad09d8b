#include "core/restoring/backup.h"

#include "core/database.h"
#include "core/install.h"
#include "core/restoring/backupfiles.h"
#include "core/restoring/folderidentity.h"
#include "core/settings.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace core {

using namespace platform;

using namespace restoring;

namespace {
const QString kBackupName = QStringLiteral("LumenquillWizard.mdb");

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
    // Folders of one user share the backup folder: each backs up under a name of its own.
    const FolderIdentity identity = this_folder_identity();
    const QString name = identity.known() ? identity.backupName() : kBackupName;
    const QString backup = setting(QStringLiteral("backup"));
    if (!backup.isEmpty()) {
        const QDir data(QDir(backup).filePath(QStringLiteral("data")));
        if (data.exists())
            return data.filePath(name);
    }
    return name;
}

QString proposed_restore_file()
{
    const QString own = proposed_backup_file();
    const QFileInfo ownFile(own);
    if (!ownFile.isAbsolute())
        return own;
    // The folder's own backup, else one of an id it had before (its own past), newest first.
    const FolderIdentity identity = this_folder_identity();
    QStringList ids = identity.earlier;
    if (identity.known())
        ids.prepend(identity.id);
    for (const QString &id : ids) {
        FolderIdentity of;
        of.id = id;
        const QString file = ownFile.dir().filePath(of.backupName());
        if (QFileInfo::exists(file))
            return file;
    }
    // Until the folder's first backup under its own name, the one earlier releases made (any
    // folder's: its restore is asked about where the folder has had an id).
    const QString earlier = ownFile.dir().filePath(kBackupName);
    if (QFileInfo::exists(earlier))
        return earlier;
    // No file to propose: the dialog opens on the folder, where the user picks one.
    return ownFile.absolutePath();
}

QString backup_html_folder()
{
    return QDir(setting(QStringLiteral("backup"))).filePath(QStringLiteral("html")) + QLatin1Char('/');
}

void copy_database_to(const QString &chosen)
{
    // A backup kept as a link (to a share) is written where the link leads; the link stays.
    const QString target = linkTarget(chosen);
    if (sameFile(target, database_path()))
        fileError(QStringLiteral("Cannot copy %1 onto itself").arg(database_path()));
    Temporary part(target);
    try {
        vacuumInto(db_conn(), part.path());
    } catch (...) {
        removeWithJournal(part.path());
        throw;
    }
    if (!moveInPlace(part, target))
        fileError(QStringLiteral("The copy %1 is written, but its folder could not be written to the disk: it may "
                                 "be lost if the computer stops now.")
                      .arg(QDir::toNativeSeparators(target)));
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

} // namespace core
