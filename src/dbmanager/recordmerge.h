#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Merging several records of a contact table into one.
namespace dbmanager {

// The columns (of headers) whose cells are not all the same, letter case ignored.
// rows holds one list of cell texts per selected record, aligned with headers.
QStringList differing_columns(const QStringList &headers, const QList<QStringList> &rows);

// The picker's candidates: each value in order, then every ordered pair of two
// different records' values joined by ",". Pairs are offered only up to
// MaxPairedRecords records, beyond which the list would grow past any use.
QStringList merge_candidates(const QStringList &values);
constexpr int MaxPairedRecords = 30;

// Inserts one record ('new', dated now, the first record's subject; chosen values
// by column name, the first record's value elsewhere; all trimmed of spaces) and
// deletes every one of ids, in one transaction. Returns the new record's id.
qint64 merge_records(const QString &table, const QList<qint64> &ids, const QHash<QString, QString> &chosen);

} // namespace dbmanager
