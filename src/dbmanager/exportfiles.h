#pragma once

#include <QString>

namespace dbmanager {

// A new empty file beside target, for writing a result that then replaces target.
QString export_temp_path(const QString &target);
// Moves temp over target in one step (the old file's permissions are kept).
void replace_export_file(const QString &temp, const QString &target);

// Removes a temporary file unless released (path cleared).
struct ExportTempFile {
    QString path;
    ~ExportTempFile();
};

} // namespace dbmanager
