/*
 * Reads map definitions back from the database. read_map loads the header row for a name, then its
 * format rows in id order, then each field's code rows in rowid order. The other helpers list
 * registered map names and model_tbl's columns, and give the creation date text that write_map
 * stores.
 */
#include "mapping/mapstore.h"

#include "core/database.h"
#include "platform/clock.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace mapping {

using namespace platform;

std::optional<StoredMap> read_map(const QSqlDatabase &db, const QString &name)
{
    QSqlQuery h = sql::exec(db,
                            QStringLiteral("SELECT table_id, table_name, date_created, query_id, lastformat, "
                                           "seperator, subject FROM table_list_tbl WHERE table_name = ? "
                                           "ORDER BY table_id"),
                            {core::sql_value(name)});
    // When several headers share the name, only the lowest table_id is read. When there is none,
    // the result is nullopt.
    if (!h.next())
        return std::nullopt;
    StoredMap map;
    map.table_id = h.value(0).toInt();
    map.table_name = h.value(1).toString();
    map.date_created = h.value(2).toString();
    map.query_id = h.value(3).toInt();
    map.lastformat = sql::isYes(h.value(4));
    map.seperator = h.value(5).toString();
    map.subject = h.value(6).toString();

    QSqlQuery f = sql::exec(db,
                            QStringLiteral("SELECT id, fname, fposition, fignore, finclude, table_id, fcodegen "
                                           "FROM format_tbl WHERE table_id = ? ORDER BY id"),
                            {map.table_id});
    while (f.next()) {
        StoredField field;
        field.id = f.value(0).toInt();
        field.fname = f.value(1).toString();
        field.fposition = f.value(2).toString();
        field.fignore = f.value(3).toString();
        field.finclude = sql::isYes(f.value(4));
        field.table_id = f.value(5).toInt();
        field.fcodegen = f.value(6).toInt();
        QSqlQuery c = sql::exec(
            db, QStringLiteral("SELECT fielddesc, fieldCODE FROM fcodes_tbl WHERE fieldID = ? ORDER BY rowid"),
            {field.id});
        while (c.next())
            field.codes.append({c.value(0).toString(), c.value(1).toString()});
        map.fields.append(field);
    }
    return map;
}

QStringList map_names(const QSqlDatabase &db)
{
    QStringList names;
    // The names come back untrimmed and in no set order. check_map_name trims them itself.
    QSqlQuery q = sql::exec(db, QStringLiteral("select  table_name from table_list_tbl"));
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

QStringList template_columns(const QSqlDatabase &db)
{
    return sql::columnNames(db, QStringLiteral("model_tbl"));
}

QString date_created_today()
{
    // Today's date according to Clock, at midnight, as ISO text.
    return toIso(QDateTime(Clock::today(), QTime(0, 0)));
}

} // namespace mapping
