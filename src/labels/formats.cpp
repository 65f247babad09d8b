/*
 * Reads and writes saved label formats in lbl_save and the contact-table register in
 * table_list_tbl, and holds the format page's program-wide line texts. readFormat turns a lbl_save
 * row into a LabelFormat, and insertRow writes one back with every text column bound as text. The
 * lookups query by table or by recdesc. insert_new_format and save_format each clear the current
 * marks and insert inside one transaction: lastsaved marks a table's current format, and
 * lastformat marks the table saved last. The check functions return a refusal message, or an empty
 * string when the page may be written.
 */
#include "labels/formats.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlRecord>

namespace labels {

namespace sql = platform::sql;
using platform::LqError;

namespace {

// Columns are read by name, so the SELECT * queries below need not list them; field1..field8 fill
// lines[0..7], e.g. i = 0 reads field1.
LabelFormat readFormat(const QSqlQuery &q)
{
    LabelFormat f;
    f.recdesc = q.value(QStringLiteral("recdesc")).toString();
    f.table_name = q.value(QStringLiteral("table_name")).toString();
    f.ltype = q.value(QStringLiteral("ltype")).toString();
    f.lsize = q.value(QStringLiteral("lsize")).toString();
    for (int i = 0; i < kLines; ++i)
        f.lines[i] = q.value(QStringLiteral("field%1").arg(i + 1)).toString();
    return f;
}

// Text is stored as text, an empty line as "" and never NULL.
QVariant text(const QString &value)
{
    return value.isNull() ? QString(QLatin1String("")) : value;
}

void insertRow(const QSqlDatabase &db, const LabelFormat &f)
{
    // The bind order must match the INSERT's column list: ltype, lsize, recdesc, lastsaved,
    // table_name, then the eight fields. lastsaved is bound as Yes, so the inserted row becomes
    // its table's current format.
    QVariantList binds{text(core::sql_value(f.ltype)), text(core::sql_value(f.lsize)), text(core::sql_value(f.recdesc)),
                       sql::Yes, text(core::sql_value(f.table_name))};
    // Line texts are trimmed but are not passed through core::sql_value, unlike the four leading
    // values.
    for (const QString &line : f.lines)
        binds << text(line.trimmed());
    sql::exec(db,
              QStringLiteral("INSERT INTO lbl_save (ltype, lsize, recdesc, lastsaved, table_name, field1, field2, "
                             "field3, field4, field5, field6, field7, field8) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              binds);
}

} // namespace

LabelLines &label_lines()
{
    // A function-local static, so the whole program shares one array, built on first call; callers
    // change it through the returned reference.
    static LabelLines lines;
    return lines;
}

void clear_label_lines()
{
    // Empties each of the kLines texts in place; the array keeps its size.
    for (QString &line : label_lines())
        line.clear();
}

QString &label_details_format()
{
    static QString name;
    return name;
}

QStringList contact_tables()
{
    QStringList tables;
    // Ascending lastformat puts -1, set by save_format, before 0, so the table saved last comes
    // first; ties go by date_created, newest first.
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY "
                                                            "lastformat, date_created DESC"));
    while (q.next())
        tables << q.value(0).toString();
    return tables;
}

QString registered_contact_table(const QString &table)
{
    const QString name = core::trim_spaces(table);
    if (name.isEmpty())
        return {};
    QSqlDatabase db = core::db_conn();
    // Only a trimmed name registered in table_list_tbl reaches sql::findTable, whose answer is
    // returned as is; a blank or unregistered name gives an empty string.
    if (sql::count(db, QStringLiteral("SELECT COUNT(*) FROM table_list_tbl WHERE table_name = ?"), {name}) == 0)
        return {};
    return sql::findTable(db, name);
}

std::optional<LabelFormat> current_format(const QString &table)
{
    // Takes the first row q.next() yields. With no ORDER BY, the database decides which row comes
    // first if several rows of the table carry a nonzero lastsaved.
    QSqlQuery q =
        sql::exec(core::db_conn(), QStringLiteral("SELECT * FROM lbl_save WHERE table_name = ? AND lastsaved <> 0"),
                  {core::sql_value(table)});
    if (!q.next())
        return std::nullopt;
    return readFormat(q);
}

SavedNames saved_names(const QString &table)
{
    SavedNames result;
    // Yes is stored as -1, so ascending puts the current format first.
    QSqlQuery q = sql::exec(
        core::db_conn(),
        QStringLiteral("SELECT recdesc, lastsaved FROM lbl_save WHERE table_name = ? ORDER BY lastsaved, rowid"),
        {core::sql_value(table)});
    while (q.next()) {
        result.names << q.value(0).toString();
        // Each marked row overwrites current, so the last marked one wins; names [A, B] with B
        // marked give current = 1.
        if (sql::isYes(q.value(1)))
            result.current = int(result.names.size()) - 1;
    }
    return result;
}

std::optional<LabelFormat> find_format(const QString &name, const QString &table)
{
    // Only a null table, the default argument, searches every table; an empty but non-null QString
    // still takes the table-bound query.
    QSqlQuery q =
        table.isNull()
            ? sql::exec(core::db_conn(), QStringLiteral("SELECT * FROM lbl_save WHERE recdesc = ?"),
                        {core::sql_value(name)})
            : sql::exec(core::db_conn(), QStringLiteral("SELECT * FROM lbl_save WHERE recdesc = ? AND table_name = ?"),
                        {core::sql_value(name), core::sql_value(table)});
    if (!q.next())
        return std::nullopt;
    return readFormat(q);
}

bool name_exists(const QString &name)
{
    return sql::count(core::db_conn(), QStringLiteral("SELECT COUNT(*) FROM lbl_save WHERE recdesc = ?"),
                      {core::sql_value(name)}) > 0;
}

QStringList offered_columns(const QString &table)
{
    // The stored spelling is resolved first, so the columns are read from the table the register
    // names.
    const QString stored = registered_contact_table(table);
    if (stored.isEmpty())
        throw LqError(platform::errnum::Database,
                      QStringLiteral("'%1' is not a contact table of this database.").arg(core::trim_spaces(table)));
    QStringList offered;
    for (const QString &column : sql::columnNames(core::db_conn(), stored)) {
        // message_id, lqx_status and lqx_RecDate are skipped only in that exact spelling;
        // LQX_SUBJECT and LQX_EMAIL are skipped in any letter case.
        if (column == QLatin1String("message_id") || column == QLatin1String("lqx_status") ||
            column == QLatin1String("lqx_RecDate"))
            continue;
        const QString upper = column.toUpper();
        if (upper == QLatin1String("LQX_SUBJECT") || upper == QLatin1String("LQX_EMAIL"))
            continue;
        offered << column;
    }
    return offered;
}

bool add_to_line(QString &line, const QString &field)
{
    // Counts comma pieces: a,b,c gives 3 and is refused. An empty line splits into one empty
    // piece, so it still accepts a column.
    if (line.split(QLatin1Char(',')).size() >= 3)
        return false;
    QString joined = line + QLatin1Char(',') + field;
    // Joining onto an empty line yields a leading comma, e.g. ,name; it is dropped so the stored
    // text has no empty first column.
    if (joined.startsWith(QLatin1Char(',')))
        joined.remove(0, 1);
    line = joined;
    return true;
}

QString check_lines(const LabelLines &lines)
{
    // One non-empty line is enough; only eight empty texts give the refusal.
    for (const QString &line : lines)
        if (!line.isEmpty())
            return {};
    return QStringLiteral("Please enter fields");
}

QString check_type_name(const QString &ltype)
{
    const QString t = ltype.trimmed();
    bool control = false;
    // Every character is checked, so a control character anywhere in the name refuses it.
    for (const QChar c : t)
        control = control || c.category() == QChar::Other_Control;
    // Tested after trimming, so leading or trailing spaces alone never refuse a name.
    if (t.contains(QLatin1Char('/')) || t.contains(QLatin1Char('\\')) || t.contains(QLatin1String("..")) || control)
        return QStringLiteral("The label type names its layout file, so it cannot hold \"/\", \"\\\", \"..\" or "
                              "control characters.");
    return {};
}

void insert_new_format(const LabelFormat &format)
{
    QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    // Clears the table's old current mark before inserting, so within this table only the new row,
    // bound with lastsaved Yes, stays marked. Both steps share the transaction.
    sql::exec(db, QStringLiteral("UPDATE lbl_save SET lastsaved = 0 WHERE table_name = ? AND lastsaved <> 0"),
              {core::sql_value(format.table_name)});
    insertRow(db, format);
    tx.commit();
}

void save_format(const LabelFormat &format)
{
    QSqlDatabase db = core::db_conn();
    const QString table = core::sql_value(format.table_name);
    sql::Transaction tx(db);
    // Resets every table's lastformat, then marks this one -1, the value contact_tables sorts
    // first.
    sql::exec(db, QStringLiteral("UPDATE table_list_tbl SET lastformat = 0"));
    sql::exec(db, QStringLiteral("UPDATE table_list_tbl SET lastformat = -1 WHERE table_name = ?"), {table});
    sql::exec(db, QStringLiteral("UPDATE lbl_save SET lastsaved = 0 WHERE table_name = ?"), {table});
    // The delete matches recdesc in every table, unlike the table-bound UPDATE above, so a
    // same-named format of another table is removed too.
    sql::exec(db, QStringLiteral("DELETE FROM lbl_save WHERE recdesc = ?"), {format.recdesc});
    insertRow(db, format);
    tx.commit();
}

} // namespace labels
