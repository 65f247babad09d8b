#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <limits>

namespace core {

// Reading what can still be read of a damaged database, table by table.

// Rows of a table that could not be read: their rowids, from first to last.
struct RowSpan {
    qint64 first;
    qint64 last;
};
using RowSpans = QVector<RowSpan>;
inline constexpr qint64 kFirstRowid = std::numeric_limits<qint64>::min();
inline constexpr qint64 kLastRowid = std::numeric_limits<qint64>::max();

bool in_spans(const RowSpans &spans, qint64 rowid);
// "(column BETWEEN a AND b OR ...)" over the spans; "0" when there are none.
QString spans_condition(const RowSpans &spans, const QString &column);

// Reads a table in rowid order from rowid `from` on, stepping over the pages that
// cannot be read: each row read (its rowid, then the columns) goes to take. Returns
// the rowids it could not read.
// An index of a table, read from the schema only: its name and the table's columns it
// holds, in its order ("" for an expression).
struct TableIndex {
    QString name;
    QStringList columns;
};
// The indexes of table; none when they cannot be read. Reading a table "INDEXED BY" one
// of them reads only the index's own pages, which a damaged table's may not be.
QList<TableIndex> indexes_of(const QSqlDatabase &db, const QString &table);

RowSpans read_readable_rows(const QSqlDatabase &damaged, const QString &table, const QStringList &columns,
                            const std::function<void(const QSqlQuery &row)> &take, qint64 from = kFirstRowid);

} // namespace core
