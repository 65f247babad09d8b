/*
 * Decides whether a chosen file may be restored, and gives the text for a damaged backup and the
 * folder where a restore keeps the database it replaces. check_restore_source goes from cheap file
 * checks to SQL ones: existence, not the live database, the 16-byte SQLite header, and only then a
 * read-only connection that looks for the program's two tables and for damage. Read and open
 * failures are mapped to a RestoreCheck value rather than thrown.
 */
#include "core/appflags.h"
#include "core/backup.h"
#include "core/backupfiles.h"
#include "core/damagedfile.h"
#include "core/damagedread.h"
#include "core/database.h"
#include "core/install.h"
#include "core/prompts.h"
#include "core/restoremark.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace core {

using namespace platform;

using namespace restoring;

RestoreCheck check_restore_source(const QString &path)
{
    const QFileInfo fi(path);
    // An empty path or a folder counts as missing.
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
    // A SQLite file starts with the text "SQLite format 3" and a NUL byte; anything else,
    // including a file shorter than 16 bytes, is refused.
    if (head != QByteArray("SQLite format 3\0", 16))
        return RestoreCheck::NotOurs;
    // Closed before the SQL connection opens the same file.
    f.close();
    OwnConnection own(QStringLiteral("restore_check"));
    try {
        const QSqlDatabase db = own.openReadOnly(path);
        // Both install_tbl and email_tbl must exist; an empty result from file_damage means no
        // damage was found.
        if (sql::findTable(db, QStringLiteral("install_tbl")).isEmpty() ||
            sql::findTable(db, QStringLiteral("email_tbl")).isEmpty())
            return RestoreCheck::NotOurs;
        return file_damage(db).isEmpty() ? RestoreCheck::Ok : RestoreCheck::Damaged;
    } catch (const LqError &e) {
        // Engine codes of a damaged file give Damaged; any other error but busy gives NotOurs.
        if (sql::isDamage(e.engineCode()))
            return RestoreCheck::Damaged;
        // Held by another program: the restore waits for it, then says so.
        return sql::isBusy(e.engineCode()) ? RestoreCheck::Ok : RestoreCheck::NotOurs;
    }
}

QString damaged_backup_text()
{
    return QStringLiteral("The chosen backup is damaged and cannot be restored. Please choose another backup.");
}

QString replaced_copy_folder(const QString &source)
{
    // proposed_backup_file is absolute only when the backup setting's data folder exists; for
    // example with /b/data present the copy goes to /b/data, otherwise beside the chosen backup.
    const QString proposed = proposed_backup_file();
    if (QFileInfo(proposed).isAbsolute())
        return QFileInfo(proposed).absolutePath();
    return QFileInfo(source).absolutePath();
}

} // namespace core
