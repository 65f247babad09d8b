#include "core/restoring/restorebuild.h"

#include "core/database.h"
#include "core/programtables.h"
#include "core/restoring/backupfiles.h"
#include "core/restoring/restorecounter.h"
#include "core/unsubsettings.h"
#include "platform/lqerror.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace core::restoring {

using namespace platform;

namespace {

[[noreturn]] void refuse(const QString &reason)
{
    throw LqError(errnum::Invalid,
                  QStringLiteral("The chosen file cannot be restored: %1 Nothing was changed.").arg(reason));
}

// A failure met while reading the backup, told in plain words.
[[noreturn]] void readFailed(const LqError &e)
{
    if (sql::isDamage(e.engineCode()))
        throw LqError(errnum::Invalid, damaged_backup_text());
    if (sql::isBusy(e.engineCode()))
        throw LqError(errnum::Invalid, QStringLiteral("The chosen backup is in use by another program. Please "
                                                      "close it and try again. Nothing was changed."));
    throw LqError(errnum::Invalid, QStringLiteral("The chosen backup could not be read. Nothing was changed."));
}

// The backup's tables and other objects, by lower-case name: their type.
QHash<QString, QString> objectsOf(const QSqlDatabase &backup)
{
    QHash<QString, QString> out;
    // A virtual table reads through a module of its own: it is no table of the program's.
    QSqlQuery q = sql::exec(backup, QStringLiteral("SELECT lower(name), CASE WHEN type = 'table' AND sql LIKE "
                                                   "'CREATE VIRTUAL%' THEN 'virtual table' ELSE type END "
                                                   "FROM sqlite_master"));
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toString());
    if (q.lastError().isValid())
        throw sql::engineError(q.lastError());
    return out;
}

// A user table as the backup's own lists name it: an account's mail table (cloned from
// model_for_first) or a mail map's contact table (model_tbl).
struct UserTable {
    QString name;
    QString templ;
};

QList<UserTable> userTablesOf(const QSqlDatabase &backup)
{
    QList<UserTable> out;
    QSet<QString> seen;
    const auto take = [&](const QString &sql, const QString &templ) {
        QSqlQuery q = sql::exec(backup, sql);
        while (q.next()) {
            const QString name = sql_value(q.value(0).toString());
            if (!name.isEmpty() && !seen.contains(name.toLower())) {
                seen.insert(name.toLower());
                out.push_back({name, templ});
            }
        }
        if (q.lastError().isValid())
            throw sql::engineError(q.lastError());
    };
    // An account's mail table keeps the name it was made under when the account is renamed; an
    // older or hand-made file names it by the account's query alone.
    take(QStringLiteral("SELECT CASE WHEN trim(coalesce(table_name, '')) = '' THEN query ELSE table_name END "
                        "FROM email_tbl ORDER BY id"),
         QStringLiteral("model_for_first"));
    take(QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"), QStringLiteral("model_tbl"));
    return out;
}

// Copies the rows of the backup's table into the new file's, the columns both have.
void copyRows(const QSqlDatabase &backup, const QSqlDatabase &db, const QString &from, const QString &to)
{
    const QStringList columns = sql::columnNames(db, to);
    QStringList read, written;
    for (const QString &c : sql::columnNames(backup, from)) {
        for (const QString &t : columns) {
            if (t.compare(c, Qt::CaseInsensitive) == 0) {
                read << sql::quoteIdent(c);
                written << sql::quoteIdent(t);
                break;
            }
        }
    }
    sql::exec(db, QStringLiteral("DELETE FROM main.%1").arg(sql::quoteIdent(to)));
    if (read.isEmpty())
        return;
    QSqlQuery insert =
        sql::prepare(db, QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                             .arg(sql::quoteIdent(to), written.join(QStringLiteral(", ")),
                                  QStringList(read.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    QSqlQuery rows(backup);
    rows.setForwardOnly(true);
    if (!rows.exec(
            QStringLiteral("SELECT %1 FROM main.%2").arg(read.join(QStringLiteral(", ")), sql::quoteIdent(from))))
        readFailed(sql::engineError(rows.lastError()));
    QVariantList values;
    while (rows.next()) {
        values.clear();
        for (int i = 0; i < read.size(); ++i)
            values << rows.value(i);
        sql::run(insert, values);
    }
    if (rows.lastError().isValid())
        readFailed(sql::engineError(rows.lastError()));
}

// The backup's counters, so that no counter of the new file gives a number again. They
// are checked as rows are: one that is no number, or at the end of the numbers, is refused.
void copyCounters(const QSqlDatabase &backup, const QSqlDatabase &db, const QHash<QString, QString> &copied,
                  bool counted)
{
    if (counted) { // else no table of the backup ever counted
        QSqlQuery q(backup);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT name, seq, typeof(seq) FROM main.sqlite_sequence")))
            readFailed(sql::engineError(q.lastError()));
        while (q.next()) {
            const QString name = copied.value(q.value(0).toString().toLower());
            if (name.isEmpty())
                continue;
            if (q.value(2).toString() != QLatin1String("integer"))
                refuse(QStringLiteral("its counter of the table %1 is no number.").arg(name));
            const qint64 seq = q.value(1).toLongLong();
            sql::exec(db, QStringLiteral("UPDATE main.sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"),
                      {seq, name, seq});
            if (sql::count(db, QStringLiteral("SELECT count(*) FROM main.sqlite_sequence WHERE name = ?"), {name}) == 0)
                sql::exec(db, QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"),
                          {name, seq});
        }
        if (q.lastError().isValid())
            readFailed(sql::engineError(q.lastError()));
    }
    // The rows' own numbers count too: a row numbered at the end leaves no number after it.
    QSqlQuery end = sql::exec(db, QStringLiteral("SELECT name FROM main.sqlite_sequence WHERE seq > ?"), {kCounterEnd});
    if (end.next())
        refuse(QStringLiteral("its table %1 is numbered up to the end of the numbers: no row could be added to it.")
                   .arg(end.value(0).toString()));
}

// What the program reads of a table: each column of the table the new file has (made
// from the program's schema or template) must be in the backup's.
void requireColumns(const QSqlDatabase &backup, const QSqlDatabase &db, const QString &table, const QString &shipped)
{
    const QStringList have = sql::columnNames(backup, table);
    for (const QString &c : sql::columnNames(db, shipped)) {
        if (!have.contains(c, Qt::CaseInsensitive))
            refuse(QStringLiteral("its table %1 has no column %2, which the program reads.").arg(table, c));
    }
}

void build(const QSqlDatabase &backup, const QSqlDatabase &db)
{
    QHash<QString, QString> objects;
    QList<UserTable> users;
    bool damaged = false;
    try {
        damaged = !file_damage(backup).isEmpty();
        if (!damaged)
            objects = objectsOf(backup);
    } catch (const LqError &e) {
        readFailed(e);
    }
    if (damaged)
        throw LqError(errnum::Invalid, damaged_backup_text());
    const auto isTable = [&objects](const QString &name) {
        return objects.value(name.toLower()) == QLatin1String("table");
    };
    // What the program reads at every start.
    QStringList known = shipped_tables();
    for (const QString &table : known) {
        if (!objects.contains(table.toLower()))
            refuse(QStringLiteral("it has no table %1, which the program needs.").arg(table));
        if (!isTable(table))
            refuse(QStringLiteral("its %1 is not a table.").arg(table));
    }
    try {
        // What the program reads at every start: the installation record and the accounts
        // (their mail tables below).
        requireColumns(backup, db, QStringLiteral("install_tbl"), QStringLiteral("install_tbl"));
        requireColumns(backup, db, QStringLiteral("email_tbl"), QStringLiteral("email_tbl"));
        if (sql::count(backup, QStringLiteral("SELECT count(*) FROM main.install_tbl")) == 0)
            refuse(QStringLiteral("it holds no record of its installation."));
        users = userTablesOf(backup);
    } catch (const LqError &e) {
        if (e.number() == errnum::Invalid)
            throw;
        readFailed(e);
    }
    QHash<QString, QString> copied; // lower-case name: the new file's spelling
    sql::Transaction tx(db);
    for (const QString &table : program_made_tables()) {
        if (isTable(table)) {
            ensure_program_table(db, table);
            known << table;
        }
    }
    for (const UserTable &user : users) {
        const QString lower = user.name.toLower();
        if (lower.startsWith(QLatin1String("sqlite_")) || known.contains(user.name, Qt::CaseInsensitive) ||
            program_made_tables().contains(user.name, Qt::CaseInsensitive))
            refuse(QStringLiteral("it names the program's own table %1 as a mail or contact table.").arg(user.name));
        if (!objects.contains(lower))
            continue; // not made yet, as in the backup
        if (!isTable(user.name))
            refuse(QStringLiteral("its %1 is not a table.").arg(user.name));
        if (user.templ == QLatin1String("model_for_first"))
            requireColumns(backup, db, user.name, user.templ);
        sql::cloneTable(db, user.templ, user.name);
        // Fields added to a contact table are text columns, as the program adds them.
        const QStringList have = sql::columnNames(db, user.name);
        for (const QString &c : sql::columnNames(backup, user.name)) {
            if (!have.contains(c, Qt::CaseInsensitive))
                sql::addTextColumn(db, user.name, c);
        }
        known << user.name;
    }
    for (const QString &table : known) {
        // The templates stay empty: every table made from them starts empty.
        if (table == QLatin1String("model_for_first") || table == QLatin1String("model_tbl"))
            continue;
        copyRows(backup, db, table, table);
        copied.insert(table.toLower(), table);
    }
    // The account finds its mail table by the name it has.
    sql::exec(
        db, QStringLiteral("UPDATE main.email_tbl SET table_name = trim(query) WHERE trim(coalesce(table_name, '')) = "
                           "'' AND trim(coalesce(query, '')) <> ''"));
    copyCounters(backup, db, copied, objects.contains(QStringLiteral("sqlite_sequence")));
    settleCounter(db);
    tx.commit();
}

} // namespace

void build_restored(const QString &backup, const QString &newFile)
{
    try {
        createDatabase(newFile);
        OwnConnection source(QStringLiteral("restore_backup"));
        OwnConnection made(QStringLiteral("restore_build"));
        QSqlDatabase from;
        try {
            from = source.openReadOnly(backup);
            // Nothing the backup holds runs while it is read.
            sql::exec(from, QStringLiteral("PRAGMA query_only = ON"));
            sql::exec(from, QStringLiteral("PRAGMA trusted_schema = OFF"));
        } catch (const LqError &e) {
            readFailed(e);
        }
        build(from, sql::openSqlite(newFile, made.name()));
    } catch (...) {
        QFile::remove(newFile);
        QFile::remove(newFile + QStringLiteral("-journal"));
        throw;
    }
}

} // namespace core::restoring
