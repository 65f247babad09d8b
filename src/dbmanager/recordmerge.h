#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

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

// One of the picker's candidates, kept as which records' values it joins: the joined text
// of long values is built only for the one chosen.
struct MergeChoice {
    int first = 0;
    int second = -1; // -1: the first record's value alone
};
// The candidates for that many records, in the order merge_candidates lists them.
QList<MergeChoice> merge_choices(int records);
// The candidate's text: the value, or the two values joined by ",".
QString merge_choice_text(const MergeChoice &choice, const QStringList &values);

// What the merged record takes for a column: a typed text, or a candidate of the records'
// values (by their place in the ids merged), which the database copies itself.
struct MergeValue {
    // Implicit: a typed text, or a candidate, stands for itself.
    MergeValue() = default;
    MergeValue(const QString &typed) : text(typed) {}
    MergeValue(const MergeChoice &picked) : choice(picked) {}
    QString text;
    std::optional<MergeChoice> choice;
};

// Inserts one record ('new', dated now, the first record's subject; chosen values
// by column name, the first record's value elsewhere; all trimmed of spaces) and
// deletes every one of ids, in one transaction. Returns the new record's id.
// The records' values are copied by the database: one of megabytes is never read here.
qint64 merge_records(const QString &table, const QList<qint64> &ids, const QHash<QString, MergeValue> &chosen);

} // namespace dbmanager
