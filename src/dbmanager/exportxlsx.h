#pragma once

#include "dbmanager/exportjob.h"

namespace dbmanager {

// Writes a new .xlsx workbook at path with one sheet: row 1 the column names, then one
// row per record. Every value is written as text (never a formula); NULL leaves the
// cell empty. Throws platform::LqError.
void write_xlsx_workbook(const QString &path, ExportRows &rows, const ExportJob &job);

// True when path is an .xlsx package (a zip holding a workbook with its sheets).
bool is_xlsx_workbook(const QString &path);
// The sheet names of an .xlsx workbook in their order; empty when it is not one.
QStringList xlsx_sheet_names(const QString &path);

// Adds one sheet with the rows to the existing workbook at path, leaving its other
// parts byte for byte as they were. Returns the new sheet's name.
QString append_xlsx_sheet(const QString &path, ExportRows &rows, const ExportJob &job);

// The workbook writer (file type 2).
class XlsxExportWriter : public ExportWriter {
public:
    QString unavailableQuestion() const override;
    ExportEnd write(ExportRows &rows, const ExportJob &job) override;
};

} // namespace dbmanager
