/*
 * Reads and writes each contact table's automatic-response settings in the autocontent table, and
 * lists the tables and columns a response may name. response_tables and response_columns both go
 * by table_list_tbl, so only listed tables are offered or read. load_autoresponse maps one
 * autocontent row onto AutoResponse by column position. save_autoresponse replaces that row in one
 * transaction, writing texts through stored and the running number through numberValue.
 */
#include "intake/autoresponse.h"

#include "core/database.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <cmath>

namespace intake {

using namespace platform;

QStringList response_tables()
{
    QStringList names;
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"));
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

QStringList response_columns(const QString &table)
{
    const QSqlDatabase db = core::db_conn();
    // Only a listed contact table is read; its name is then the stored one, quoted.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM table_list_tbl WHERE table_name = ?"),
                   {core::sql_value(table)}) == 0)
        return {};
    // findTable gives the table's name as the database spells it, or an empty name when the listed
    // table does not exist.
    const QString real = sql::findTable(db, core::sql_value(table));
    if (real.isEmpty())
        return {};
    QStringList columns;
    for (const QString &c : sql::columnNames(db, real)) {
        // The template's own spelling marks three system columns; two more go by name.
        if (c == QLatin1String("message_id") || c == QLatin1String("lqx_status") || c == QLatin1String("lqx_RecDate"))
            continue;
        const QString upper = c.toUpper();
        if (upper == QLatin1String("LQX_SUBJECT") || upper == QLatin1String("LQX_EMAIL"))
            continue;
        columns.append(c);
    }
    return columns;
}

std::optional<AutoResponse> load_autoresponse(const QString &mapname)
{
    QSqlQuery q = sql::exec(core::db_conn(),
                            QStringLiteral("SELECT Mapname, SubjectType, Subject, SubjectPrefix, SubjectDynamic, "
                                           "SubjectSuffix, GreetText, GreetField, LastToken, autocontent, enable "
                                           "FROM autocontent WHERE Mapname = ? LIMIT 1"),
                            {core::sql_value(mapname)});
    // A table with no row gives no value rather than an AutoResponse with defaults.
    if (!q.next())
        return std::nullopt;
    AutoResponse r;
    r.Mapname = q.value(0).toString();
    r.SubjectType = q.value(1).toInt();
    r.Subject = q.value(2).toString();
    r.SubjectPrefix = q.value(3).toString();
    r.SubjectDynamic = q.value(4).toString();
    r.SubjectSuffix = q.value(5).toString();
    r.GreetText = q.value(6).toString();
    r.GreetField = q.value(7).toString();
    // Kept as the raw QVariant, so a NULL column stays no value, as the header expects outside
    // kind 3.
    r.LastToken = q.value(8);
    r.autocontent = q.value(9).toString();
    r.enable = sql::isYes(q.value(10));
    return r;
}

namespace {
// A text value as stored: trimmed of spaces, and the empty text rather than no value.
QString stored(const QString &value)
{
    const QString v = core::sql_value(value);
    // A null result becomes the empty text, so the column gets an empty string instead of NULL.
    return v.isNull() ? QStringLiteral("") : v;
}

// A typed number as the number column takes it; no value when there is none.
QVariant numberValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    const QString text = core::sql_value(value.toString());
    bool ok = false;
    const double n = text.toDouble(&ok);
    // Text that is no number, such as "abc", gives no value and the column gets NULL.
    if (!ok)
        return {};
    // Whole numbers below 9e15 in size go in as integers, for example "42" becomes qint64 42,
    // while "42.5" stays a double; below that bound a double holds every integer exactly.
    if (std::floor(n) == n && std::fabs(n) < 9.0e15)
        return static_cast<qint64>(n);
    return n;
}
} // namespace

void save_autoresponse(const AutoResponse &r)
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction tx(db);
    // Deleting first removes every row with this name before the single insert, and both become
    // lasting together at the commit.
    sql::exec(db, QStringLiteral("DELETE FROM autocontent WHERE Mapname = ?"), {core::sql_value(r.Mapname)});
    sql::exec(db,
              QStringLiteral("INSERT INTO autocontent (Mapname, SubjectType, Subject, SubjectPrefix, SubjectDynamic, "
                             "SubjectSuffix, GreetText, GreetField, LastToken, autocontent, enable) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {stored(r.Mapname), r.SubjectType, stored(r.Subject), stored(r.SubjectPrefix), stored(r.SubjectDynamic),
               stored(r.SubjectSuffix), stored(r.GreetText), stored(r.GreetField), numberValue(r.LastToken),
               stored(r.autocontent), sql::yesNo(r.enable)});
    tx.commit();
}

} // namespace intake
