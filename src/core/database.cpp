#include "core/database.h"

#include "core/programtables.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/restoring/backupfiles.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace core {

using namespace platform;

namespace {
const QString kConnection = QStringLiteral("db_conn");

// Tells the damage and offers the backup; true once a backup has replaced the file.
bool offer_restore(const QString &damage)
{
    for (;;) {
        if (msgbox(QStringLiteral("The database mailapp.mdb is damaged (%1). No mail is fetched and nothing is "
                                  "changed until it is sound.\n\nWould you like to restore it from a backup?")
                       .arg(damage),
                   MsgButtons::YesNo, QStringLiteral("Restore from Backup"), MsgIcon::Critical) != MsgAnswer::Yes)
            return false;
        const QString chosen = Prompts::instance().openFile(QStringLiteral("Restore from Backup"),
                                                            proposed_restore_file(), QStringLiteral("*.mdb"));
        if (chosen.isEmpty())
            continue;
        try {
            QStringList notCarried;
            const QString kept = restore_database(chosen, &notCarried);
            tell_not_carried(notCarried, kept);
            return true;
        } catch (const LqError &e) {
            msgbox(e.description(), MsgButtons::Ok, QString(), MsgIcon::Warning);
        }
    }
}
} // namespace

QString database_path()
{
    return ProgramFolder::file(QStringLiteral("mailapp.mdb"));
}

bool open_database()
{
    // A restore killed on its way leaves its unfinished copies under temporary names.
    QStringList keptAside = restoring::clear_recorded_temporaries();
    keptAside << restoring::clear_restore_leftovers(QFileInfo(database_path()).absolutePath());
    if (const QString proposed = proposed_backup_file(); QFileInfo(proposed).isAbsolute()) {
        const QString data = QFileInfo(proposed).absolutePath();
        keptAside << restoring::clear_restore_leftovers(data);
        // A backup kept as a link is written where the link leads, and what a killed one left lies
        // there: looked for at every start, so that a record dropped on a block copy of that disk
        // hides nothing on the disk itself once it is back.
        try {
            const QString lies = QFileInfo(restoring::linkTarget(proposed)).absolutePath();
            if (!restoring::sameFile(lies, data))
                keptAside << restoring::clear_restore_leftovers(lies);
        } catch (const LqError &) {
            // Links that lead round or nowhere: nothing of the program's can lie there.
        }
    }
    restoring::tell_kept_aside(keptAside);
    if (!QFile::exists(database_path())) {
        msgbox(QStringLiteral("Required Database file missing. Please make sure the file exists"));
        return false;
    }
    for (;;) {
        QString damage;
        try {
            sql::openSqlite(database_path(), kConnection);
            damage = database_damage();
        } catch (const LqError &e) {
            // Damage may show before the check runs (setting the journal mode reads the
            // schema). SQLite's code tells it; a lock held elsewhere is no damage.
            if (!sql::isDamage(e.engineCode()))
                throw;
            damage = e.description();
        }
        if (damage.isEmpty())
            return true;
        // Nothing may write into it, nor move mails on its word, until it is sound.
        close_database();
        if (!offer_restore(damage))
            return false;
    }
}

QString database_held_elsewhere()
{
    if (!QFileInfo::exists(database_path()))
        return {};
    try {
        // Read only, as any reader would: nothing is made or written beside the file.
        restoring::OwnConnection own(QStringLiteral("held_elsewhere"));
        sql::exec(own.openReadOnly(database_path()), QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const LqError &e) {
        if (sql::isBusy(e.engineCode()))
            return e.description();
    }
    return {};
}

QString database_damage()
{
    const QSqlDatabase db = db_conn();
    if (const QString damage = file_damage(db); !damage.isEmpty())
        return damage;
    if (const QString missing = missing_program_table(db); !missing.isEmpty())
        return QStringLiteral("the table %1 is missing").arg(missing);
    return {};
}

QString file_damage(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        // Only SQLite's own word for a damaged file counts as damage: a busy or locked
        // database is told as the error it is.
        const LqError e = sql::engineError(q.lastError());
        if (sql::isDamage(e.engineCode()))
            return e.description();
        throw e;
    }
    const QString first = q.next() ? q.value(0).toString() : QStringLiteral("no answer from the check");
    if (first != QLatin1String("ok"))
        return first;
    q.finish();
    // In WAL mode (kept so by another program that has it open) the newest pages may
    // still be in its -wal only.
    const bool wal = sql::scalar(db, QStringLiteral("PRAGMA journal_mode"))
                         .toString()
                         .compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    const qint64 pages = sql::scalar(db, QStringLiteral("PRAGMA page_count")).toLongLong();
    const qint64 pageSize = sql::scalar(db, QStringLiteral("PRAGMA page_size")).toLongLong();
    if (!wal && QFileInfo(db.databaseName()).size() != pages * pageSize)
        return QStringLiteral("the file is not as long as its pages");
    return {};
}

QString missing_program_table(const QSqlDatabase &db)
{
    QSet<QString> tables;
    {
        QSqlQuery t = sql::exec(db, QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table'"));
        while (t.next())
            tables.insert(t.value(0).toString());
    }
    for (const QString &table : shipped_tables()) {
        if (!tables.contains(table.toLower()))
            return table;
    }
    return {};
}

QSqlDatabase db_conn()
{
    QSqlDatabase db = QSqlDatabase::contains(kConnection) ? QSqlDatabase::database(kConnection, false) : QSqlDatabase();
    if (db.isValid() && db.isOpen() && db.databaseName() == database_path())
        return db;
    if (!QFile::exists(database_path()))
        throw LqError(errnum::Database, QStringLiteral("Could not find file '%1'.").arg(database_path()));
    return sql::openSqlite(database_path(), kConnection);
}

void close_database()
{
    if (!QSqlDatabase::contains(kConnection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnection);
}

QString trim_spaces(const QString &value)
{
    int start = 0;
    int end = value.size();
    while (start < end && value.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && value.at(end - 1) == QLatin1Char(' '))
        --end;
    return value.mid(start, end - start);
}

QString sql_quote(QString &value)
{
    value = trim_spaces(value);
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString sql_value(const QString &value)
{
    return trim_spaces(value);
}

bool is_blank(const QString &value)
{
    return trim_spaces(value).isEmpty();
}

void fill_null_fields(const QString &table, FillTransaction transaction)
{
    QSqlDatabase db = db_conn();
    const QString t = sql::quoteIdent(table);
    const QStringList columns = sql::columnNames(db, table);
    if (columns.isEmpty())
        throw LqError(errnum::Database, QStringLiteral("The table '%1' does not exist.").arg(table));
    std::optional<sql::Transaction> tx;
    if (transaction == FillTransaction::Own)
        tx.emplace(db);
    for (const QString &column : columns) {
        const QString upper = column.toUpper();
        if (upper == QLatin1String("LQX_RECDATE") || upper == QLatin1String("MESSAGE_ID"))
            continue;
        const QString c = sql::quoteIdent(column);
        sql::exec(db, QStringLiteral("UPDATE %1 SET %2 = '' WHERE %2 IS NULL").arg(t, c));
    }
    if (const QString rec = sql::findColumn(db, table, QStringLiteral("lqx_recdate")); !rec.isEmpty())
        sql::exec(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 IS NULL OR %2 = ''").arg(t, sql::quoteIdent(rec)),
                  {nowIso()});
    if (const QString status = sql::findColumn(db, table, QStringLiteral("lqx_status")); !status.isEmpty())
        sql::exec(
            db, QStringLiteral("UPDATE %1 SET %2 = 'new' WHERE %2 IS NULL OR %2 = ''").arg(t, sql::quoteIdent(status)));
    if (tx)
        tx->commit();
}

void update_lastdate()
{
    QSqlDatabase db = db_conn();
    QStringList tables;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT table_name FROM email_tbl ORDER BY id"));
        while (q.next())
            tables.append(q.value(0).toString());
    }
    QDateTime earliest = Clock::now();
    for (const QString &table : tables) {
        // Compare real dates, not their texts: received dates may come in several forms.
        QSqlQuery q = sql::exec(
            db, QStringLiteral("SELECT lqx_recdate FROM %1 WHERE lqx_recdate IS NOT NULL").arg(sql::quoteIdent(table)));
        while (q.next()) {
            const QDateTime d = parseDateText(q.value(0).toString());
            if (d.isValid() && d < earliest)
                earliest = d;
        }
    }
    sql::exec(db, QStringLiteral("UPDATE lastdate SET gendate = ?"), {toMdy(earliest.date())});
}

void refresh_domain_tbl()
{
    QSqlDatabase db = db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM domain_tbl"));
    const QString url = setting(QStringLiteral("url"));
    if (!url.isEmpty()) {
        for (const QString &piece : url.split(QLatin1Char(',')))
            sql::exec(db, QStringLiteral("INSERT INTO domain_tbl (domain_name) VALUES (?)"), {sql_value(piece)});
    }
    tx.commit();
}

} // namespace core
