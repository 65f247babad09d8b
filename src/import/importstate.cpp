#include "import/importstate.h"

#include "core/checks.h"
#include "core/database.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <sqlite3.h>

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
    // Every field, in its order: a row's own list serves (shared, not copied).
    bool inOrder = true;
    for (qsizetype k = 0; k < positions.size(); ++k)
        inOrder = inOrder && positions.at(k) == k + 1;
    out.rows.reserve(rows.size());
    // The file's first line tells how many fields a line has: a line with more holds a
    // delimiter inside a value and one with fewer lacks some, and either way its values
    // would land in the wrong columns.
    const qsizetype width = rows.isEmpty() ? 0 : rows.first().fields.size();
    for (const TextRow &r : rows) {
        if (r.fields.size() < needed || r.fields.size() != width) {
            out.skippedLines.append(r.line);
            continue;
        }
        if (inOrder && r.fields.size() == positions.size()) {
            out.rows.append(r.fields);
            continue;
        }
        QStringList values;
        values.reserve(positions.size());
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
        return QStringLiteral("1 line was not imported because its fields do not match the file's first line: "
                              "line %1")
            .arg(first.first());
    QString text = QStringLiteral("%1 lines were not imported because their fields do not match the file's first "
                                  "line: lines %2")
                       .arg(lines.size())
                       .arg(first.join(QLatin1String(", ")));
    if (lines.size() > 10)
        text += QStringLiteral(", ...");
    return text;
}

namespace {

sqlite3 *connectionOf(const QSqlDatabase &db)
{
    if (sqlite3 *connection = platform::sql::sqliteHandle(db))
        return connection;
    throw LqError(platform::errnum::Database, QStringLiteral("The database connection is not open."));
}

// One prepared statement on the SQLite connection under db: Qt's per-row binding
// (a QVariant per value, the values copied per execution) costs more than the insert.
class RawInsert {
public:
    RawInsert(const QSqlDatabase &db, const QString &statement) : m_db(connectionOf(db))
    {
        const QByteArray text = statement.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK)
            fail();
    }
    ~RawInsert() { sqlite3_finalize(m_statement); }
    RawInsert(const RawInsert &) = delete;
    RawInsert &operator=(const RawInsert &) = delete;

    // UTF-8 bytes that stay untouched until run() has returned.
    void bind(int index, const char *utf8, qsizetype size)
    {
        if (sqlite3_bind_text(m_statement, index + 1, utf8, int(size), SQLITE_STATIC) != SQLITE_OK)
            fail();
    }
    void run()
    {
        const int rc = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        if (rc != SQLITE_DONE)
            fail();
    }

private:
    [[noreturn]] void fail() const
    {
        throw LqError(platform::errnum::Database, QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

constexpr qsizetype kBatchRows = 64;

// core::sql_value's trimming (spaces only), without a copy.
QStringView trimmedSpaces(QStringView value)
{
    while (!value.isEmpty() && value.front() == QLatin1Char(' '))
        value = value.sliced(1);
    while (!value.isEmpty() && value.back() == QLatin1Char(' '))
        value.chop(1);
    return value;
}

void appendUtf8(QByteArray &out, QStringView value)
{
    for (const QChar c : value)
        if (c.unicode() >= 0x80) {
            out.append(value.toUtf8());
            return;
        }
    const qsizetype at = out.size();
    out.resize(at + value.size());
    char *p = out.data() + at;
    for (const QChar c : value)
        *p++ = char(c.unicode());
}

} // namespace

void write_rows(const QString &table, const RowsToWrite &rows, const Progress &progress)
{
    QSqlDatabase db = core::db_conn();
    const QStringList existing = sql::columnNames(db, table);
    if (existing.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("The table '%1' does not exist.").arg(table));
    for (const QString &c : rows.columns)
        if (!existing.contains(c))
            throw LqError(platform::errnum::Database,
                          QStringLiteral("The table '%1' has no column '%2'.").arg(table, c));
    const QString t = sql::quoteIdent(table);
    const QString rec = sql::findColumn(db, table, QStringLiteral("lqx_recdate"));
    const QString status = sql::findColumn(db, table, QStringLiteral("lqx_status"));
    const QString now = platform::nowIso();

    sql::Transaction tx(db);
    // The rows already in the table get their date, status and empty texts first; the
    // new rows are written complete, as those updates and fill_null_fields would leave
    // them, so that nothing has to pass over the whole table after them.
    if (!rec.isEmpty())
        sql::exec(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 IS NULL").arg(t, sql::quoteIdent(rec)), {now});
    if (!status.isEmpty())
        sql::exec(
            db, QStringLiteral("UPDATE %1 SET %2 = 'new' WHERE %2 IS NULL OR %2 = ''").arg(t, sql::quoteIdent(status)));
    core::fill_null_fields(table, core::FillTransaction::JoinCaller);

    // Every column but the counter: a chosen one takes its value (blanks trimmed), the
    // others what the clean-up gives (the date, 'new', or empty text).
    enum class Fill { Value, Date, Status, Empty, Null };
    struct Column {
        Fill fill;
        qsizetype value; // index into a row, for Fill::Value
        Fill whenEmpty;
    };
    QList<Column> columns;
    QStringList quoted, marks;
    for (const QString &c : existing) {
        const qsizetype chosen = rows.columns.indexOf(c);
        // The counter numbers the rows itself; the clean-up leaves it alone.
        const bool counter = c.compare(QLatin1String("message_id"), Qt::CaseInsensitive) == 0;
        if (counter && chosen < 0)
            continue;
        const Fill empty = counter ? Fill::Null : c == rec ? Fill::Date : c == status ? Fill::Status : Fill::Empty;
        columns.append({chosen >= 0 ? Fill::Value : empty, chosen, empty});
        quoted.append(sql::quoteIdent(c));
        marks.append(QStringLiteral("?"));
    }
    // Rows go in batches, one multi-row insert each: a table with a counter updates its
    // sequence once per statement, not once per row.
    const qsizetype width = columns.size();
    const qsizetype variables = sqlite3_limit(connectionOf(db), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    const qsizetype batch = width == 0 ? 1 : qBound<qsizetype>(1, variables / width, kBatchRows);
    const auto insertOf = [&](qsizetype count) {
        if (width == 0)
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t);
        const QString group = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(t, quoted.join(QLatin1Char(',')), QStringList(count, group).join(QLatin1Char(',')));
    };
    // The fixed texts once as UTF-8; the values of a batch into one buffer.
    const QByteArray nowUtf8 = now.toUtf8();
    const auto fixed = [&](Fill f) -> QByteArrayView {
        // A null pointer binds NULL.
        return f == Fill::Date     ? QByteArrayView(nowUtf8)
               : f == Fill::Status ? QByteArrayView("new")
               : f == Fill::Null   ? QByteArrayView()
                                   : QByteArrayView("");
    };
    const qint64 total = rows.rows.size();
    {
        RawInsert full(db, insertOf(batch));
        std::optional<RawInsert> last; // the rows after the last full batch
        QByteArray buffer;
        QList<QPair<qsizetype, qsizetype>> spans(batch * width);
        for (qsizetype from = 0; from < total; from += batch) {
            const qsizetype count = qMin<qsizetype>(batch, total - from);
            if (count < batch)
                last.emplace(db, insertOf(count));
            RawInsert &q = count < batch ? *last : full;
            buffer.clear();
            for (qsizetype r = 0; r < count; ++r) {
                const QStringList &row = rows.rows.at(from + r);
                for (qsizetype i = 0; i < width; ++i) {
                    const Column &col = columns.at(i);
                    QPair<qsizetype, qsizetype> &span = spans[r * width + i];
                    span = {-1, 0};
                    if (col.fill != Fill::Value || col.value >= row.size())
                        continue;
                    const QStringView value = trimmedSpaces(row.at(col.value));
                    if (value.isEmpty())
                        continue;
                    span.first = buffer.size();
                    appendUtf8(buffer, value);
                    span.second = buffer.size() - span.first;
                }
            }
            // Bound only now: the buffer no longer moves.
            for (qsizetype r = 0; r < count; ++r)
                for (qsizetype i = 0; i < width; ++i) {
                    const Column &col = columns.at(i);
                    const QPair<qsizetype, qsizetype> &span = spans.at(r * width + i);
                    if (span.first >= 0) {
                        q.bind(int(r * width + i), buffer.constData() + span.first, span.second);
                    } else {
                        const QByteArrayView f = fixed(col.fill == Fill::Value ? col.whenEmpty : col.fill);
                        q.bind(int(r * width + i), f.data(), f.size());
                    }
                }
            q.run();
            if (progress && (from / 256 != (from + count) / 256))
                progress(from + count, total);
        }
    }
    tx.commit();
    if (progress)
        progress(total, total);
}

} // namespace import
