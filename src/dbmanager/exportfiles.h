#pragma once

#include <QString>

namespace dbmanager {

// A new empty file beside target, for writing a result that then replaces target. It is
// locked while this process uses it; our temporary files in that folder that nobody
// holds (left by a killed export) are removed first.
QString export_temp_path(const QString &target);
// Moves temp over target in one step (the old file's permissions are kept); the file and
// then its folder reach the disk, so a power cut leaves the old file or the new one.
void replace_export_file(const QString &temp, const QString &target);
// Whether name is one of our temporary export files.
bool is_export_temp_name(const QString &fileName);

// Removes a temporary file unless released (path cleared).
struct ExportTempFile {
    QString path;
    ~ExportTempFile();
};

} // namespace dbmanager
