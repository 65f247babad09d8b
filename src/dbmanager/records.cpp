/*
 * Carries out the database manager's reads and writes on one contact table through the connection
 * from core::db_conn. shown_columns drops the four system columns, and both save_changes and
 * delete_nullrecs build their statements from such a column list. save_changes runs a bulk trim,
 * then one UPDATE per edited record, then the purge, all under one sql::Transaction whose commit
 * is reached only after every statement has returned. delete_records and delete_map likewise
 * commit once, at the end.
 */
#include "dbmanager/records.h"

#include "core/database.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/shownstart.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace dbmanager {

using namespace platform;

namespace {
QString quotedTable(const QString &table)
{
    return sql::quoteIdent(table);
}

// True when every shown column of the record is NULL or spaces only.
QString emptyRecordCondition(const QStringList &columns)
{
    // The parts are joined with AND, so a record is empty only when every column's part holds.
    QStringList parts;
    for (const QString &c : columns) {
        const QString q = sql::quoteIdent(c);
        // trim with ' ' strips only the space character, so a value of tabs or line breaks counts
        // as content and keeps its record.
        parts.append(QStringLiteral("(%1 IS NULL OR trim(%1, ' ') = '')").arg(q));
    }
    // With no shown columns the condition is the constant 1, which holds for every record, so
    // delete_nullrecs then deletes them all.
    return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
}
} // namespace

bool is_system_column(const QString &name)
{
    // Built once, on the first call; contains compares ignoring letter case, so "Message_ID" is a
    // system column too.
    static const QStringList system = {QStringLiteral("message_id"), QStringLiteral("lqx_subject"),
                                       QStringLiteral("lqx_recdate"), QStringLiteral("lqx_status")};
    return system.contains(name, Qt::CaseInsensitive);
}

QStringList shown_columns(const QString &table)
{
    const QStringList all = sql::columnNames(core::db_conn(), table);
    // An empty column list is the only sign taken here that the table is missing.
    if (all.isEmpty())
        throw LqError(errnum::Database,
                      QStringLiteral("The database cannot find the input table or query '%1'.").arg(table));
    QStringList shown;
    for (const QString &c : all)
        if (!is_system_column(c))
            shown.append(c);
    return shown;
}

QString shown_text(const QString &value)
{
    return platform::shownStart(value, ShownLength);
}

QStringList registered_tables()
{
    QStringList names;
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"));
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

qint64 save_changes(const QString &table, const QStringList &columns, const CellEdits &edits)
{
    QSqlDatabase db = core::db_conn();
    const QString t = quotedTable(table);
    sql::Transaction tx(db);
    if (!columns.isEmpty()) {
        // Every listed value goes back trimmed; one statement instead of one per row.
        QStringList sets;
        for (const QString &c : columns) {
            const QString q = sql::quoteIdent(c);
            // coalesce turns NULL into empty text before the trim, so after this statement no
            // shown column of any record is NULL. The typed cells are written afterwards and do
            // not pass through this trim.
            sets.append(QStringLiteral("%1 = trim(coalesce(%1, ''), ' ')").arg(q));
        }
        sql::exec(db, QStringLiteral("UPDATE %1 SET %2").arg(t, sets.join(QStringLiteral(", "))));
    }
    // One UPDATE per edited record, naming only that record's listed columns.
    for (auto row = edits.cbegin(); row != edits.cend(); ++row) {
        QStringList sets;
        QVariantList binds;
        for (auto cell = row.value().cbegin(); cell != row.value().cend(); ++cell) {
            // Only listed columns are editable: the system columns never take typed text.
            if (!columns.contains(cell.key(), Qt::CaseInsensitive))
                continue;
            sets.append(sql::quoteIdent(cell.key()) + QStringLiteral(" = ?"));
            const QString v = core::sql_value(cell.value());
            binds.append(v.isNull() ? QString(QLatin1String("")) : v); // empty text, never NULL
        }
        if (sets.isEmpty())
            continue;
        // The id goes last, matching the final ? of the WHERE clause after the SET placeholders.
        binds.append(row.key());
        sql::exec(db, QStringLiteral("UPDATE %1 SET %2 WHERE message_id = ?").arg(t, sets.join(QStringLiteral(", "))),
                  binds);
    }
    // The purge runs inside the same transaction; only its count is returned, not the number of
    // records updated.
    const qint64 purged = delete_nullrecs(table);
    tx.commit();
    return purged;
}

qint64 add_record(const QString &table)
{
    QSqlDatabase db = core::db_conn();
    // columns and binds grow in step, so each name stays paired with its value by position.
    QStringList columns{QStringLiteral("lqx_recdate"), QStringLiteral("lqx_status")};
    QVariantList binds{nowIso(), QStringLiteral("new")};
    for (const QString &c : sql::columnNames(db, table)) {
        // These three are skipped because they are already in the list or get their value from the
        // table itself; lqx_subject is not skipped, so it gets empty text like the shown columns.
        if (c.compare(QLatin1String("lqx_status"), Qt::CaseInsensitive) == 0 ||
            c.compare(QLatin1String("lqx_recdate"), Qt::CaseInsensitive) == 0 ||
            c.compare(QLatin1String("message_id"), Qt::CaseInsensitive) == 0)
            continue;
        columns.append(c);
        binds.append(QString(QLatin1String("")));
    }
    QStringList quoted;
    QStringList marks;
    for (const QString &c : columns) {
        quoted.append(sql::quoteIdent(c));
        marks.append(QStringLiteral("?"));
    }
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quotedTable(table), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                            binds);
    // QVariant::toLongLong gives 0 when the driver reports no id.
    return q.lastInsertId().toLongLong();
}

qint64 delete_records(const QString &table, const QList<qint64> &ids)
{
    QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    qint64 deleted = 0;
    // One DELETE per id; an id not in the table, or one given twice, adds 0 to the count. An empty
    // list commits an empty transaction and returns 0.
    for (qint64 id : ids) {
        QSqlQuery q =
            sql::exec(db, QStringLiteral("DELETE FROM %1 WHERE message_id = ?").arg(quotedTable(table)), {id});
        deleted += q.numRowsAffected();
    }
    tx.commit();
    return deleted;
}

qint64 delete_nullrecs(const QString &table)
{
    // shown_columns throws when the table is gone, before any record is deleted.
    const QStringList columns = shown_columns(table);
    QSqlQuery q =
        sql::exec(core::db_conn(),
                  QStringLiteral("DELETE FROM %1 WHERE %2").arg(quotedTable(table), emptyRecordCondition(columns)));
    return q.numRowsAffected();
}

void delete_map(const QString &table)
{
    QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = ?"), {core::sql_value(table)});
    // The automatic response is kept by the map's name alone: left behind, it would answer
    // for the next map or table given that name.
    sql::exec(db, QStringLiteral("DELETE FROM autocontent WHERE Mapname = ?"), {core::sql_value(table)});
    // The drop uses the stored spelling that findTable returns rather than the registered name.
    if (const QString stored = sql::findTable(db, table); !stored.isEmpty())
        sql::dropTable(db, stored);
    tx.commit();
}

} // namespace dbmanager
