#pragma once

#include <QChar>
#include <QString>

namespace dbmanager {

// The choices of the export wizard, kept in memory for the rest of the program run
// so that a step reached again finds them and the next export starts from them.
struct ExportState {
    QString export_table;
    int export_file_type = 0;       // 0 database file, 1 delimited text, 2 workbook, 3 CSV
    int export_delimiter_index = 0; // 0 tab, 1 colon, 2 semicolon, 3 comma
    QString export_delimiter;
    QString export_fields; // chosen columns joined by ","; empty: no choice remembered
};

ExportState &export_state();
void reset_export_state(); // program start (tests)

// The delimiter of place 0..3 of the delimiter list.
QString delimiter_for_index(int index);

} // namespace dbmanager
