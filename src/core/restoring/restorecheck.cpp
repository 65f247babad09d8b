#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/restoring/backupfiles.h"
#include "core/restoring/restorebuild.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace core {

using namespace platform;

using namespace restoring;

namespace restoring {

RestoreCheck check_backup_file(const QString &path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile())
        return RestoreCheck::Missing;
    if (sameFile(path, database_path()))
        return RestoreCheck::InUse;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return RestoreCheck::NotOurs;
    const QByteArray head = f.read(16);
    // A disk that fails to read its first bytes says nothing of what the file is.
    if (f.error() == QFileDevice::ReadError)
        return RestoreCheck::Damaged;
    if (head != QByteArray("SQLite format 3\0", 16))
        return RestoreCheck::NotOurs;
    return RestoreCheck::Ok;
}

RestoreCheck check_backup_content(const QString &readable)
{
    OwnConnection own(QStringLiteral("restore_check"));
    try {
        const QSqlDatabase db = own.openReadOnly(readable);
        if (sql::findTable(db, QStringLiteral("install_tbl")).isEmpty() ||
            sql::findTable(db, QStringLiteral("email_tbl")).isEmpty())
            return RestoreCheck::NotOurs;
        return file_damage(db).isEmpty() ? RestoreCheck::Ok : RestoreCheck::Damaged;
    } catch (const LqError &e) {
        if (sql::isDamage(e.engineCode()))
            return RestoreCheck::Damaged;
        // A hot journal: it undoes a change its writer never finished, and only a
        // connection that may write the file plays it back.
        if (e.engineCode() == SQLITE_READONLY_ROLLBACK)
            return RestoreCheck::Unfinished;
        // Held by another program: the restore waits for it, then says so.
        return sql::isBusy(e.engineCode()) ? RestoreCheck::Ok : RestoreCheck::NotOurs;
    }
}

} // namespace restoring

RestoreCheck check_restore_source(const QString &path)
{
    if (const RestoreCheck file = check_backup_file(path); file != RestoreCheck::Ok)
        return file;
    try {
        const ReadableBackup readable(path);
        return check_backup_content(readable.path());
    } catch (const LqError &) {
        return RestoreCheck::Ok; // no room to read it: the restore itself tells that
    }
}

QString damaged_backup_text()
{
    return QStringLiteral("The chosen backup is damaged and cannot be restored. Please choose another backup.");
}

QString unfinished_backup_text(const QString &backup)
{
    // The journal lies beside the file a link leads to, where SQLite looks for it.
    QString journalOf = backup;
    QString beside = QStringLiteral("it");
    try {
        if (const QString target = linkTarget(backup); target != QFileInfo(backup).absoluteFilePath()) {
            journalOf = target;
            beside = QStringLiteral("the file its link leads to");
        }
    } catch (const LqError &) {
        // Links that lead round lead to no journal either.
    }
    return QStringLiteral("The chosen backup cannot be read as it is: %1 beside %2 holds a change that was never "
                          "finished (its program stopped while writing it, or the backup was copied during the "
                          "change). Please choose another backup.")
        .arg(QDir::toNativeSeparators(journalOf + QStringLiteral("-journal")), beside);
}

QString replaced_copy_folder(const QString &source)
{
    const QString proposed = proposed_backup_file();
    if (QFileInfo(proposed).isAbsolute())
        return QFileInfo(proposed).absolutePath();
    return QFileInfo(source).absolutePath();
}

} // namespace core
