#include "import/importstate.h"

#include "core/checks.h"
#include "core/database.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace import {

using platform::LqError;
namespace sql = platform::sql;

ImportState &import_state()
{
    static ImportState state;
    return state;
}

bool is_hidden_column(const QString &column)
{
    return column == QLatin1String("message_id") || column == QLatin1String("lqx_status") ||
           column == QLatin1String("lqx_RecDate") ||
           column.compare(QLatin1String("lqx_subject"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("lqx_email"), Qt::CaseInsensitive) == 0;
}

QString numbered_column_description(const QString &column)
{
    QString rest = column.toUpper().remove(QLatin1String("FIELD_"));
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits).isDigit())
        ++digits;
    const int number = digits ? rest.left(digits).toInt() : 0;
    return sql::scalar(core::db_conn(),
                       QStringLiteral("SELECT form_description FROM felements_tbl WHERE fid=? "
                                      "ORDER BY rowid LIMIT 1"),
                       {number})
        .toString();
}

QList<DestinationColumn> destination_columns(const QString &table, bool describeNumbered)
{
    QList<DestinationColumn> out;
    const QStringList columns = sql::columnNames(core::db_conn(), table);
    if (columns.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("The table '%1' does not exist.").arg(table));
    for (const QString &c : columns) {
        if (is_hidden_column(c))
            continue;
        QString display = c;
        if (describeNumbered && c.toUpper().contains(QLatin1String("FIELD_"))) {
            display = numbered_column_description(c);
            if (display.isEmpty())
                display = c;
        }
        out.append({c, display});
    }
    return out;
}

QString improper_field_message()
{
    return QStringLiteral("Improper field name or field already exists");
}

bool add_new_field(const QString &table, const QString &typed, QString *added)
{
    QString name = typed;
    if (!core::valid_name(name) || core::is_reserved_word(name))
        return false;
    QSqlDatabase db = core::db_conn();
    if (!sql::findColumn(db, table, name).isEmpty())
        return false;
    try {
        sql::addTextColumn(db, table, name);
    } catch (const LqError &) {
        return false;
    }
    if (added)
        *added = name;
    return true;
}

RowsToWrite text_rows(const QList<TextRow> &rows, const QList<int> &positions, const QStringList &columns)
{
    RowsToWrite out;
    out.columns = columns;
    const int needed = positions.isEmpty() ? 0 : *std::max_element(positions.begin(), positions.end());
    for (const TextRow &r : rows) {
        if (r.fields.size() < needed) {
            out.skippedLines.append(r.line);
            continue;
        }
        QStringList values;
        for (int p : positions)
            values.append(r.fields.at(p - 1));
        out.rows.append(values);
    }
    return out;
}

QString skipped_lines_message(const QList<int> &lines)
{
    if (lines.isEmpty())
        return {};
    QStringList first;
    for (qsizetype i = 0; i < lines.size() && i < 10; ++i)
        first.append(QString::number(lines.at(i)));
    if (lines.size() == 1)
        return QStringLiteral("1 line was not imported because it has fewer fields than chosen: line %1")
            .arg(first.first());
    QString text = QStringLiteral("%1 lines were not imported because they have fewer fields than chosen: lines %2")
                       .arg(lines.size())
                       .arg(first.join(QLatin1String(", ")));
    if (lines.size() > 10)
        text += QStringLiteral(", ...");
    return text;
}

void write_rows(const QString &table, const RowsToWrite &rows, const Progress &progress)
{
    QSqlDatabase db = core::db_conn();
    const QStringList existing = sql::columnNames(db, table);
    if (existing.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("The table '%1' does not exist.").arg(table));
    QStringList quoted, marks;
    for (const QString &c : rows.columns) {
        if (!existing.contains(c))
            throw LqError(platform::errnum::Database,
                          QStringLiteral("The table '%1' has no column '%2'.").arg(table, c));
        quoted.append(sql::quoteIdent(c));
        marks.append(QStringLiteral("?"));
    }
    const QString t = sql::quoteIdent(table);
    const QString insert = quoted.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t)
                                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                  .arg(t, quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    const qint64 total = rows.rows.size();
    sql::Transaction tx(db);
    QSqlQuery q(db);
    if (!q.prepare(insert))
        throw LqError(platform::errnum::Database, q.lastError().text());
    qint64 done = 0;
    for (const QStringList &row : rows.rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, core::sql_value(row.at(i)));
        if (!q.exec())
            throw LqError(platform::errnum::Database, q.lastError().text());
        if (progress && (++done % 256 == 0))
            progress(done, total);
    }
    q.finish();
    if (const QString rec = sql::findColumn(db, table, QStringLiteral("lqx_recdate")); !rec.isEmpty())
        sql::exec(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 IS NULL").arg(t, sql::quoteIdent(rec)),
                  {platform::nowIso()});
    if (const QString status = sql::findColumn(db, table, QStringLiteral("lqx_status")); !status.isEmpty())
        sql::exec(
            db, QStringLiteral("UPDATE %1 SET %2 = 'new' WHERE %2 IS NULL OR %2 = ''").arg(t, sql::quoteIdent(status)));
    core::fill_null_fields(table, core::FillTransaction::JoinCaller);
    tx.commit();
    if (progress)
        progress(total, total);
}

} // namespace import
