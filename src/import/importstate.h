#pragma once

#include "import/textreader.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace import {

// What passes between the import windows, in one place.
struct ImportState {
    QString import_table; // the destination contact table

    // Text and CSV files: the rows of the last successful preview and its delimiter.
    QString import_text_path;
    QList<TextRow> import_rows;
    QChar import_delimiter;
    QStringList import_field_names; // chosen source fields, in order
    QList<int> import_positions;    // their 1-based positions in a row

    // Database files.
    QString import_source_path;
    QString import_source_table;
    QStringList import_source_columns; // chosen source columns, in order

    // Contacts folder: chosen contact properties, in order.
    QStringList import_properties;
};
ImportState &import_state();

// A destination column offered by a step 2: the column and what the list shows.
struct DestinationColumn {
    QString column;
    QString display;
};
// The columns of table a step 2 offers, in table order: all but message_id, lqx_status
// and lqx_RecDate (exact spelling) and lqx_subject, lqx_email (any case). With
// describeNumbered, a column whose name holds "FIELD_" shows its felements_tbl text.
QList<DestinationColumn> destination_columns(const QString &table, bool describeNumbered = false);
bool is_hidden_column(const QString &column);
// The description of a numbered column ("" when felements_tbl has none).
QString numbered_column_description(const QString &column);

// Add new field: a name valid_name accepts, no reserved word, no column of the
// table in any case; then a text column. False (nothing changed) otherwise.
bool add_new_field(const QString &table, const QString &typed, QString *added);
QString improper_field_message(); // "Improper field name or field already exists"

// Rows to write: values in the order of columns.
struct RowsToWrite {
    QStringList columns;
    QList<QStringList> rows;
    QList<int> skippedLines; // text files: lines whose fields do not match the first line's
    QStringList cutFiles;    // contacts: files that hold a card without its end
    QStringList cutContacts; // contacts: who those cards are
};

// Text and CSV: the chosen positions (1-based) of every row; rows with another number of
// fields than the first, or too few for the chosen positions, are skipped.
RowsToWrite text_rows(const QList<TextRow> &rows, const QList<int> &positions, const QStringList &columns);
// "N lines were not imported because their fields do not match the file's first line:
// lines a, b, c" with the first ten lines; "" when none.
QString skipped_lines_message(const QList<int> &lines);

using Progress = std::function<void(qint64 done, qint64 total)>;

// The last step of every path, all or nothing on db_conn: received date and status of
// the table's rows and fill_null_fields, then the rows (values trimmed of spaces) through
// a prepared multi-row insert with bound values, written as that clean-up would leave
// them. Columns must be columns of table. Throws platform::LqError; nothing is written then.
void write_rows(const QString &table, const RowsToWrite &rows, const Progress &progress = {});

} // namespace import
