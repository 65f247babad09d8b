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

QString replaced_copy_folder(const QString &source)
{
    const QString proposed = proposed_backup_file();
    if (QFileInfo(proposed).isAbsolute())
        return QFileInfo(proposed).absolutePath();
    return QFileInfo(source).absolutePath();
}

} // namespace core
