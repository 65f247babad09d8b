/*
 * Helpers for a restore that carries rows from the replaced database into the restored one over
 * one connection, where the restored file is the schema "main". tableIn and columnsIn read
 * SQLite's catalogue and table_info. tableInRestored finds the carried table in "main", and has
 * ensure_program_table make it when it is absent. carryRows copies over only the columns both
 * tables share, and only the rows whose key the restored table lacks. With Carry::Newer it first
 * deletes the restored rows that the source also holds.
 */
#include "core/restoring/restoretables.h"

#include "core/programtables.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace core::restoring {

using namespace platform;

// The stored spelling of a table in a schema of the connection; "" when none.
QString tableIn(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    // The schema is spliced in as text and the table is bound as a parameter; NOCASE lets
    // "Match_Tbl" find a stored "match_tbl".
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' AND "
                                           "name = ? COLLATE NOCASE")
                                .arg(schema),
                            {table});
    // Only the first matching row counts.
    return q.next() ? q.value(0).toString() : QString();
}

QStringList columnsIn(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    QStringList out;
    // table_info gives one row per column, in table order, with the column's name at index 1.
    QSqlQuery q = sql::exec(db, QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, sql::quoteIdent(table)));
    while (q.next())
        out << q.value(1).toString();
    return out;
}

QString tableInRestored(const QSqlDatabase &db, const QString &oldName)
{
    if (const QString name = tableIn(db, QStringLiteral("main"), oldName); !name.isEmpty())
        return name;
    // Not found in main: the program's own definition makes it, then it is looked up again; the
    // result stays "" if the table is still absent.
    ensure_program_table(db, oldName);
    return tableIn(db, QStringLiteral("main"), oldName);
}

QStringList quoted(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << sql::quoteIdent(n);
    return out;
}

// Takes the rows of source (the replaced file's table, or the rows of it that could be
// read) into the restored file's table.
void carryRows(const QSqlDatabase &db, const CarriedTable &t, const QString &name, const QString &source,
               const QStringList &sourceColumns)
{
    // Source columns are kept only if main has them, compared case-insensitively. For example,
    // source id, email, extra and main ID, email give id, email.
    const QStringList mainColumns = columnsIn(db, QStringLiteral("main"), name);
    QStringList columns;
    for (const QString &c : sourceColumns) {
        if (mainColumns.contains(c, Qt::CaseInsensitive))
            columns << sql::quoteIdent(c);
    }
    // No shared column: no rows move.
    if (columns.isEmpty())
        return;
    // key holds %1 for the alias, so key.arg("n") turns "%1.matchid" into "n.matchid".
    const QString key = QString::fromLatin1(t.key);
    const QString mainTable = QStringLiteral("main.") + sql::quoteIdent(name);
    // Newer: main rows whose key the source also holds go first, so the insert below takes the
    // source's copies.
    if (t.how == Carry::Newer)
        sql::exec(db, QStringLiteral("DELETE FROM %1 AS n WHERE %2 IN (SELECT %3 FROM %4 AS o)")
                          .arg(mainTable, key.arg(QStringLiteral("n")), key.arg(QStringLiteral("o")), source));
    QStringList picked;
    for (const QString &c : columns)
        picked << QStringLiteral("o.") + c;
    sql::exec(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 AS o WHERE NOT EXISTS "
                                 "(SELECT 1 FROM %1 AS n WHERE %5 = %6)")
                      .arg(mainTable, columns.join(QStringLiteral(", ")), picked.join(QStringLiteral(", ")), source,
                           key.arg(QStringLiteral("n")), key.arg(QStringLiteral("o"))));
}

} // namespace core::restoring
