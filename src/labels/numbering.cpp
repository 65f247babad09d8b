/*
 * Keeps label numbers in the first line of each formula_tbl row, where a label's number is its
 * 1-based position in rowid order. number_labels adds the "n)  " prefix and strip_label_numbers
 * removes it. keep_labels and add_numbered_label delete or append rows and leave the numbering
 * continuous. Each public writer opens an sql::Transaction and funnels its rewrites through
 * rewriteFirstLines, so an LqError thrown partway skips t.commit(). number_prefix and
 * strip_number_prefix are the matching write and parse of that prefix.
 */
#include "labels/numbering.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace labels {

namespace sql = platform::sql;

namespace {

const QRegularExpression &prefixPattern()
{
    // Digits, a closing parenthesis and exactly two spaces, anchored at the start, which is the
    // form number_prefix writes: "12)  Smith" strips to "Smith", but "12) Smith" with one space
    // comes back whole. It is built once on first use.
    static const QRegularExpression re(QStringLiteral("^[0-9]+\\)  "));
    return re;
}

// Throws LqError carrying the driver's text when the statement does not prepare, so callers never
// run a half-made query.
QSqlQuery prepared(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery q(db);
    if (!q.prepare(statement))
        throw platform::LqError(platform::errnum::Database, q.lastError().text());
    return q;
}

void run(QSqlQuery &q)
{
    if (!q.exec())
        throw platform::LqError(platform::errnum::Database, q.lastError().text());
}

// Rewrites formula1 of every label in order; `text` gets the label number and the old value.
template <class F> void rewriteFirstLines(const QSqlDatabase &db, F text)
{
    // Every row is read into memory and the select is finished before any UPDATE runs, so no
    // update touches the table while the read cursor is still open on it.
    QList<QPair<qint64, QVariant>> rows;
    QSqlQuery read = sql::exec(db, QStringLiteral("SELECT rowid, formula1 FROM formula_tbl ORDER BY rowid"));
    read.setForwardOnly(true);
    while (read.next())
        rows.append({read.value(0).toLongLong(), read.value(1)});
    read.finish();
    QSqlQuery update = prepared(db, QStringLiteral("UPDATE formula_tbl SET formula1 = ? WHERE rowid = ?"));
    // Counts from 1 in rowid order, which makes n the label number passed to text.
    qint64 n = 0;
    for (const auto &[rowid, value] : rows) {
        const QVariant old = value;
        const QString now = text(++n, old);
        // Unchanged rows are skipped. A NULL old value is always written, since text turns it into
        // a string (the prefix alone, or empty text).
        if (!old.isNull() && old.toString() == now)
            continue;
        update.bindValue(0, now);
        update.bindValue(1, rowid);
        run(update);
    }
}

} // namespace

QString number_prefix(qint64 n)
{
    return QString::number(n) + QStringLiteral(")  ");
}

QString strip_number_prefix(const QString &text)
{
    const QRegularExpressionMatch m = prefixPattern().match(text);
    return m.hasMatch() ? text.mid(m.capturedLength()) : text;
}

QList<qint64> label_rowids()
{
    QList<qint64> ids;
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT rowid FROM formula_tbl ORDER BY rowid"));
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

qint64 label_count()
{
    return sql::count(core::db_conn(), QStringLiteral("SELECT COUNT(*) FROM formula_tbl"));
}

void number_labels()
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction t(db);
    rewriteFirstLines(db, [](qint64 n, const QVariant &old) { return number_prefix(n) + old.toString(); });
    t.commit();
}

void strip_label_numbers()
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction t(db);
    rewriteFirstLines(db, [](qint64, const QVariant &old) { return strip_number_prefix(old.toString()); });
    t.commit();
}

void keep_labels(const QList<qint64> &kept)
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction t(db);
    const QSet<qint64> keep(kept.cbegin(), kept.cend());
    const QList<qint64> ids = label_rowids();
    QSqlQuery remove = prepared(db, QStringLiteral("DELETE FROM formula_tbl WHERE rowid = ?"));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // kept holds label numbers from 1 while ids is 0-based, so index i is label i + 1. With
        // ids [10, 11, 15] and kept {1, 3}, only rowid 11 is deleted.
        if (keep.contains(i + 1))
            continue;
        remove.bindValue(0, ids.at(i));
        run(remove);
    }
    // Survivors are stripped before being prefixed, so numbers never pile up: "3)  Smith" becomes
    // "2)  Smith" once label 2 is gone.
    rewriteFirstLines(
        db, [](qint64 n, const QVariant &old) { return number_prefix(n) + strip_number_prefix(old.toString()); });
    t.commit();
}

qint64 add_numbered_label(const QStringList &lines)
{
    const QSqlDatabase db = core::db_conn();
    sql::Transaction t(db);
    QVariantList values;
    // value() gives empty text for lines past the end, so the insert always binds eight values.
    for (int i = 0; i < 8; ++i)
        values.append(core::trim_spaces(lines.value(i)));
    // Counted inside the transaction. With 5 labels the new one is 6, and its first line starts
    // "6)  ".
    const qint64 n = label_count() + 1;
    values[0] = number_prefix(n) + values.at(0).toString();
    sql::exec(db,
              QStringLiteral("INSERT INTO formula_tbl (formula1, formula2, formula3, formula4, formula5, formula6, "
                             "formula7, formula8) VALUES (?,?,?,?,?,?,?,?)"),
              values);
    t.commit();
    return n;
}

} // namespace labels
