#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace labels {

// While the label preview is open, label n's first line starts with "n)  ".
// Labels are the rows of formula_tbl in rowid order, which is their order of insertion.
QString number_prefix(qint64 n);
// The text without a leading "digits)" and two blanks; any other text comes back whole.
QString strip_number_prefix(const QString &text);

// formula_tbl's rowids in label order.
QList<qint64> label_rowids();
qint64 label_count();

// Puts every label's number in front of its first line (NULL becomes the prefix
// alone). One transaction; LqError and formula_tbl as before on failure.
void number_labels();
// Removes the numbers again; a NULL first line becomes empty text. One transaction.
void strip_label_numbers();
// Keeps the labels with these numbers (from 1), deletes the others, and numbers the
// rest afresh. One transaction.
void keep_labels(const QList<qint64> &kept);
// Appends one label (lines trimmed, eight at most) numbered after the last; returns its number.
qint64 add_numbered_label(const QStringList &lines);

} // namespace labels
