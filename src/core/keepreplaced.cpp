#include "core/keepreplaced.h"

#include "core/appflags.h"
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

namespace core::restoring {

using namespace platform;

// A process killed in the middle of a commit leaves its journal beside the file.
// It is played back now, into the file it belongs to, so that the copy kept is
// whole; played back later, it would write the old file's pages into the restored one.
void settleJournal(const QString &path)
{
    const QString name = QStringLiteral("restore_settle_") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); // a damaged file is told later
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// A consistent copy of the database file in use; a damaged one is copied as it is.
// Returns whether the copy went through SQLite (the file was sound).
bool keepReplaced(const QString &target)
{
    const QString name = QStringLiteral("restore_keep_") + QUuid::createUuid().toString(QUuid::Id128);
    bool sound = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database_path());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            try {
                vacuumInto(db, target);
                sound = true;
            } catch (const LqError &) {
                QFile::remove(target);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!sound && !QFile::copy(database_path(), target))
        fileError(QStringLiteral("Cannot keep a copy of the database in %1").arg(target));
    syncPath(target, false);
    return sound;
}

// Files of the replaced database's own, named after it (a mailing's journal), that
// nothing played into it: they go with its kept copy, never read into the restored one.
// Returns what the user is told of one that cannot be moved.
QStringList setAsideFilesOf(const QString &target, const QString &keptName)
{
    QStringList lines;
    const QFileInfo fi(target);
    const QString prefix = fi.fileName() + QLatin1Char('-');
    for (const QString &file : fi.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString suffix = file.mid(prefix.size() - 1);
        if (suffix == QLatin1String("-journal")) // SQLite's own: settled before the copy was kept
            continue;
        const QString from = fi.absoluteDir().filePath(file);
        QDir().mkpath(QFileInfo(keptName).absolutePath());
        if (!QFile::rename(from, keptName + suffix) && !QFile::remove(from))
            lines << QStringLiteral("%1 could not be moved beside the copy of the replaced database.").arg(from);
    }
    return lines;
}

} // namespace core::restoring
