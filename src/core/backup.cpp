#include "core/backup.h"

#include "core/database.h"
#include "core/install.h"
#include "core/restoremark.h"
#include "core/settings.h"
#include "platform/clock.h"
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
#include <vector>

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

// What happened outside the program since a backup was taken cannot be undone by
// restoring it: mails handed to the server, unsubscribe requests, entry numbers given
// out. These tables carry it; a restore takes their rows over from the database it
// replaces. Keys tell a row the restored file already holds.
enum class Carry {
    Missing, // rows the restored file lacks are added
    Newer,   // the replaced file's rows win (a mailing's progress only moves on)
};
struct CarriedTable {
    const char *table;
    const char *key; // %1: the table's alias
    Carry how;
};
const CarriedTable kCarried[] = {
    {"unsubscribe_tbl", "lower(trim(%1.email))", Carry::Missing},
    {"unsub_entryno", "%1.entryno", Carry::Missing},
    {"match_tbl", "%1.matchid", Carry::Missing},
    {"sentitems_tbl", "%1.sentid", Carry::Missing},
    // The send queue: which mails of a mailing went to the server.
    {"send_mailing_tbl", "%1.mailingid", Carry::Newer},
    {"send_queue_tbl", "%1.queueid", Carry::Newer},
    // Mails the user deleted in the inbox: the intake must not take them again.
    {"lq_deleted_mail",
     "%1.table_name || char(30) || %1.recdate || char(30) || coalesce(%1.email, '') || char(30) || "
     "coalesce(%1.subject, '') || char(30) || %1.body_key",
     Carry::Missing},
};

// The stored spelling of a table in an attached schema; "" when none.
QString tableIn(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND "
                                           "name = ? COLLATE NOCASE")
                                .arg(schema),
                            {table});
    return q.next() ? q.value(0).toString() : QString();
}

QStringList columnsIn(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    QStringList out;
    QSqlQuery q = sql::exec(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, sql::quoteIdent(table)));
    while (q.next())
        out << q.value(1).toString();
    return out;
}

void carryTable(const QSqlDatabase &db, const CarriedTable &t)
{
    const QString oldName = tableIn(db, QStringLiteral("old"), QString::fromLatin1(t.table));
    if (oldName.isEmpty())
        return;
    QString name = tableIn(db, QStringLiteral("main"), oldName);
    if (name.isEmpty()) {
        // Made after the backup was taken (the send queue on first use): made alike here.
        const QString create = sql::scalar(db,
                                           QStringLiteral("SELECT sql FROM old.sqlite_master WHERE type = 'table' "
                                                          "AND name = ?"),
                                           {oldName})
                                   .toString();
        sql::exec(db, create);
        name = oldName;
    }
    const QStringList mainColumns = columnsIn(db, QStringLiteral("main"), name);
    QStringList columns;
    for (const QString &c : columnsIn(db, QStringLiteral("old"), oldName)) {
        if (mainColumns.contains(c, Qt::CaseInsensitive))
            columns << sql::quoteIdent(c);
    }
    if (columns.isEmpty())
        return;
    const QString key = QString::fromLatin1(t.key);
    const QString mainTable = QStringLiteral("main.") + sql::quoteIdent(name);
    const QString oldTable = QStringLiteral("old.") + sql::quoteIdent(oldName);
    if (t.how == Carry::Newer)
        sql::exec(db, QStringLiteral("DELETE FROM %1 AS n WHERE %2 IN (SELECT %3 FROM %4 AS o)")
                          .arg(mainTable, key.arg(QStringLiteral("n")), key.arg(QStringLiteral("o")), oldTable));
    const QString list = columns.join(QStringLiteral(", "));
    QStringList picked;
    for (const QString &c : columns)
        picked << QStringLiteral("o.") + c;
    sql::exec(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 AS o WHERE NOT EXISTS "
                                 "(SELECT 1 FROM %1 AS n WHERE %5 = %6)")
                      .arg(mainTable, list, picked.join(QStringLiteral(", ")), oldTable, key.arg(QStringLiteral("n")),
                           key.arg(QStringLiteral("o"))));
}

// The entry-number counter never goes back: a number given out is never given again.
void carryCounter(const QSqlDatabase &db)
{
    if (tableIn(db, QStringLiteral("old"), QStringLiteral("unsub_detail")).isEmpty() ||
        tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return;
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM main.unsub_detail")) == 0) {
        sql::exec(db, QStringLiteral("INSERT INTO main.unsub_detail SELECT * FROM old.unsub_detail"));
        return;
    }
    sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET lasttoken = (SELECT max(lasttoken) FROM "
                                 "old.unsub_detail) WHERE (SELECT max(lasttoken) FROM old.unsub_detail) > "
                                 "coalesce(lasttoken, 0)"));
}

// Takes the facts from outside over from replaced into restored (a file of its own).
// A replaced file that is damaged gives what can still be read.
void carryFacts(const QString &restored, const QString &replaced, bool replacedSound)
{
    const QString name = QStringLiteral("restore_carry_") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        {
            QSqlDatabase db = sql::openSqlite(restored, name);
            sql::exec(db, QStringLiteral("ATTACH DATABASE ? AS old"), {replaced});
            {
                sql::Transaction tx(db);
                auto step = [&](const auto &work) {
                    if (replacedSound) {
                        work();
                        return;
                    }
                    sql::exec(db, QStringLiteral("SAVEPOINT carry"));
                    try {
                        work();
                        sql::exec(db, QStringLiteral("RELEASE carry"));
                    } catch (const LqError &) {
                        sql::exec(db, QStringLiteral("ROLLBACK TO carry"));
                        sql::exec(db, QStringLiteral("RELEASE carry"));
                    }
                };
                for (const CarriedTable &t : kCarried)
                    step([&] { carryTable(db, t); });
                step([&] { carryCounter(db); });
                tx.commit();
            }
            sql::exec(db, QStringLiteral("DETACH DATABASE old"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
}

// A consistent copy of the database file in use; a damaged one is copied as it is.
// Returns whether the copy went through SQLite (the file was sound).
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

namespace {
std::vector<std::function<QString()>> &blockers()
{
    static std::vector<std::function<QString()>> list;
    return list;
}
} // namespace

void add_restore_blocker(std::function<QString()> reason)
{
    blockers().push_back(std::move(reason));
}

QString restore_blocked()
{
    for (const auto &reason : blockers()) {
        const QString text = reason();
        if (!text.isEmpty())
            return text;
    }
    return {};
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

QString replaced_copy_folder(const QString &source)
{
    const QString proposed = proposed_backup_file();
    if (QFileInfo(proposed).isAbsolute())
        return QFileInfo(proposed).absolutePath();
    return QFileInfo(source).absolutePath();
}

QString restore_database(const QString &source)
{
    // What is still being written elsewhere would be lost with the file it goes to.
    if (const QString blocked = restore_blocked(); !blocked.isEmpty())
        throw LqError(errnum::Invalid, blocked);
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
    QString kept;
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
        if (QFile::exists(target)) {
            settleJournal(target);
            const QDir folder(replaced_copy_folder(source));
            if (!folder.exists() && !QDir().mkpath(folder.path()))
                fileError(QStringLiteral("Path not found: cannot create %1").arg(folder.path()));
            const QString stamp = Clock::now().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
            kept = folder.filePath(QStringLiteral("mailapp-replaced-%1.mdb").arg(stamp));
            for (int n = 2; QFileInfo::exists(kept); ++n)
                kept = folder.filePath(QStringLiteral("mailapp-replaced-%1-%2.mdb").arg(stamp).arg(n));
            if (keepReplaced(kept)) {
                carryFacts(part, kept, true);
            } else {
                // A damaged file gives what can still be read; a file too damaged to be
                // read at all must not stand in the way of the backup.
                try {
                    carryFacts(part, kept, false);
                } catch (const LqError &) {
                }
            }
        }
        mark_restored(part);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        QFile::remove(part);
        throw;
    }
    close_database();
    moveOver(part, target);
    // A journal still beside the name belongs to the file just replaced (one too
    // damaged to be played back): it must never be played into the restored one.
    QFile::remove(target + QStringLiteral("-journal"));
    return kept;
}

} // namespace core
