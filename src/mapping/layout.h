#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace mapping {

// One entry of the layout step's separator list.
struct SeparatorEntry {
    QString caption; // as listed
    QString divider; // where the body divides; "" for "Select separator"
    QString layout;  // what map_separator_type takes; "" for "Select separator"
};

// The eight entries, "Select separator" first.
QList<SeparatorEntry> separator_entries();
// The line layout: one value per line, divided at the line feed.
QString line_layout(); // "Line"

QString separator_missing_text(); // "Please select a separator"
QString back_from_fields_text();  // the question of Back from the field half
QString position_taken_text();    // "You have already added a field for this position"
QString codes_missing_text();     // ticked reference code without values

// The body without its outer spaces (spaces only: line breaks and tabs stay), divided
// at every occurrence of divider; empty pieces count. A body of spaces only, or
// empty, gives no piece.
QStringList divide_body(const QString &body, const QString &divider);

// The divided body as the field half shows it: each piece without carriage returns
// (continuous layout: also without line feeds), then "  <Separator" K ">" and CR LF.
QString shown_pieces(const QStringList &pieces, bool continuous);

// "Separator1" .. "SeparatorN".
QStringList position_entries(qsizetype count);
// Entry k of those (from 1).
QString position_entry(qsizetype k);

// The sample value handed to the add-field dialog: the piece without line feeds
// and carriage returns.
QString piece_value(const QString &piece);

// Every occurrence of part removed from text.
QString remove_all(const QString &text, const QString &part, Qt::CaseSensitivity cs);

} // namespace mapping
