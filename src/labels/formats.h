#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace labels {

constexpr int kLines = 8;
using LabelLines = std::array<QString, kLines>;

// One saved label format (a row of lbl_save).
struct LabelFormat {
    QString recdesc;
    QString table_name;
    QString ltype;
    QString lsize;
    LabelLines lines; // column names joined by "," without blanks; "" for no columns
};

// The eight line texts of the format page; program-wide, kept after the page closes.
LabelLines &label_lines();
void clear_label_lines();

// The name of the format the Format Details window shows.
QString &label_details_format();

// Contact tables, the table whose format was saved last first, then newest first.
QStringList contact_tables();
// The stored spelling of a registered contact table that exists; "" otherwise.
QString registered_contact_table(const QString &table);

// The table's current format (lastsaved yes), if any.
std::optional<LabelFormat> current_format(const QString &table);
struct SavedNames {
    QStringList names; // current format first
    int current = -1;  // position of the (last) current one; -1 when none
};
SavedNames saved_names(const QString &table);
// A saved format by name within a table, or by name alone when table is empty.
std::optional<LabelFormat> find_format(const QString &name, const QString &table = {});
bool name_exists(const QString &name);

// The columns the Add dialog offers: all but the contact table's system columns.
// Throws LqError for a table that is not a registered contact table.
QStringList offered_columns(const QString &table);
// Appends a column to a line text; false (line unchanged) when it holds three already.
bool add_to_line(QString &line, const QString &field);

// Refusals shared by New and Save, "" when the page may be written.
QString check_lines(const LabelLines &lines);
// A label type names a file in the program folder: it must stay a plain name.
QString check_type_name(const QString &ltype);

// New: clears the table's current mark and inserts the format, in one transaction.
void insert_new_format(const LabelFormat &format);
// Save: marks the table as the last formatted, replaces the format named
// format.recdesc and makes it the table's current one, in one transaction.
void save_format(const LabelFormat &format);

} // namespace labels
