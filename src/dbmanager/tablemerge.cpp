/*
 * Checks names for new contact tables and columns, creates a contact table from model_tbl, and
 * appends one table's records to another through a field map. merge_tables gathers a list of
 * Target entries, one per destination column: first the three system columns with bound values,
 * then one per mapped row reading a source column. It then runs a single INSERT … SELECT over the
 * source, ordered by message_id. New destination columns are added inside the same transaction as
 * that insert.
 */
#include "dbmanager/tablemerge.h"

#include "core/checks.h"
#include "core/database.h"
#include "dbmanager/records.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace dbmanager {

using namespace platform;

namespace {
bool acceptableName(QString &name)
{
    if (!core::valid_name(name) || core::is_reserved_word(name))
        return false;
    // The engine keeps these names for itself.
    return !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

// expression is either "?", taking bind, or a quoted source column read by the SELECT.
struct Target {
    QString column; // stored spelling in the destination
    QString expression;
    QVariant bind; // used when expression is "?"
};
} // namespace

NameCheck check_new_table_name(QString &name, const QStringList &listed)
{
    if (!acceptableName(name))
        return NameCheck::Invalid;
    // The database check also catches tables that exist but are not registered or listed.
    if (listed.contains(name, Qt::CaseInsensitive) || sql::tableExists(core::db_conn(), name))
        return NameCheck::Taken;
    return NameCheck::Ok;
}

void create_contact_table(const QString &name)
{
    QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    sql::cloneTable(db, QStringLiteral("model_tbl"), name);
    // date_created is today at midnight, not the current time; query_id is 0, lastformat sql::No
    // and seperator empty text.
    sql::exec(db,
              QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
                             "VALUES (?, ?, 0, ?, '')"),
              {name, toIso(QDateTime(Clock::today(), QTime(0, 0))), sql::No});
    // A response kept under the name was left by a table deleted before: the new one has none.
    sql::exec(db, QStringLiteral("DELETE FROM autocontent WHERE Mapname = ?"), {core::sql_value(name)});
    tx.commit();
}

NameCheck check_new_field_name(QString &name, const QStringList &offered, const QString &destination)
{
    if (!acceptableName(name))
        return NameCheck::Invalid;
    // findColumn returning a name means the destination already has that column, in any letter
    // case.
    if (offered.contains(name, Qt::CaseInsensitive) || !sql::findColumn(core::db_conn(), destination, name).isEmpty())
        return NameCheck::Taken;
    return NameCheck::Ok;
}

bool is_mapped(const QString &destinationCell)
{
    // Any other text counts as mapped, an empty cell included.
    return destinationCell.compare(kSelectTarget, Qt::CaseInsensitive) != 0 &&
           destinationCell.compare(kIgnoreField, Qt::CaseInsensitive) != 0 &&
           destinationCell.compare(kAddNewField, Qt::CaseInsensitive) != 0;
}

bool has_unmapped(const QList<FieldMapRow> &map)
{
    // Only the "Select target" entry counts as unmapped; rows set to ignore or to add a new field
    // do not.
    for (const FieldMapRow &row : map)
        if (row.destination.compare(kSelectTarget, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

qint64 merge_tables(const QString &source, const QString &destination, const QList<FieldMapRow> &map)
{
    // Runs before the transaction begins.
    core::fill_null_fields(source);
    QSqlDatabase db = core::db_conn();
    // The destination is looked up before the transaction starts, so a missing one writes nothing
    // here.
    if (sql::findTable(db, destination).isEmpty())
        throw LqError(errnum::Database,
                      QStringLiteral("The database cannot find the input table or query '%1'.").arg(destination));
    sql::Transaction tx(db);

    // The destination columns each record fills; a later mapping of the same column wins.
    QList<Target> targets;
    // A match ignoring letter case replaces the earlier target's expression and bind. Example:
    // rows A→Name and then B→name leave one target that reads B.
    auto setTarget = [&](const QString &column, const QString &expression, const QVariant &bind) {
        for (Target &t : targets) {
            if (t.column.compare(column, Qt::CaseInsensitive) == 0) {
                t.expression = expression;
                t.bind = bind;
                return;
            }
        }
        targets.append({column, expression, bind});
    };
    // Falls back to the given spelling when the destination lacks the column.
    auto storedColumn = [&](const QString &column) {
        const QString stored = sql::findColumn(db, destination, column);
        return stored.isEmpty() ? column : stored;
    };
    // The system columns come first, so a map row naming one of them, such as lqx_subject,
    // replaces its bound value with the source column.
    setTarget(storedColumn(QStringLiteral("lqx_status")), QStringLiteral("?"), QStringLiteral("new"));
    setTarget(storedColumn(QStringLiteral("lqx_recdate")), QStringLiteral("?"), nowIso());
    setTarget(storedColumn(QStringLiteral("lqx_subject")), QStringLiteral("?"), QString(QLatin1String("")));

    for (const FieldMapRow &row : map) {
        if (!is_mapped(row.destination))
            continue;
        // Throwing here leaves commit unreached, so the columns added for earlier rows are not
        // committed.
        const QString from = sql::findColumn(db, source, row.source);
        if (from.isEmpty())
            throw LqError(errnum::Database, QStringLiteral("Item cannot be found in the collection corresponding to "
                                                           "the requested name or ordinal."));
        QString to = sql::findColumn(db, destination, row.destination);
        if (to.isEmpty()) {
            // A copy, so the row's own text is left as given.
            QString name = row.destination;
            // A new column may not take a system column's name.
            if (!acceptableName(name) || is_system_column(name))
                throw LqError(errnum::Invalid, QStringLiteral("Invalid name"));
            sql::addTextColumn(db, destination, name);
            to = name;
        }
        // No bind: the expression is a column, not a placeholder.
        setTarget(to, sql::quoteIdent(from), {});
    }

    QStringList columns;
    QStringList expressions;
    QVariantList binds;
    // Binds are gathered in target order and only for "?" expressions, so their positions match
    // the placeholders in the SELECT list. Example: status, recdate, subject, then "Name" give
    // binds {"new", now, ""}.
    for (const Target &t : targets) {
        columns.append(sql::quoteIdent(t.column));
        expressions.append(t.expression);
        if (t.expression == QLatin1String("?"))
            binds.append(t.bind);
    }
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY message_id")
                                .arg(sql::quoteIdent(destination), columns.join(QLatin1Char(',')),
                                     expressions.join(QLatin1Char(',')), sql::quoteIdent(source)),
                            binds);
    // One affected row per source record inserted.
    const qint64 added = q.numRowsAffected();
    tx.commit();
    return added;
}

} // namespace dbmanager
