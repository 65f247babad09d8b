#pragma once

#include "dbmanager/exportjob.h"

namespace dbmanager {

// True for an SQLite database file (or an empty file, which SQLite takes as a new one).
bool is_sqlite_file(const QString &path);

// Copies the table into the SQLite database at path under newTable: message_id and the
// chosen columns, in the table's own column order with their types, and every row.
// The database is created when path does not exist. Throws platform::LqError.
void copy_table_to_database_file(const QString &table, const QStringList &fields, const QString &path,
                                 const QString &newTable, const ExportJob &job);

QString improper_table_name_message();

// The database-file writer (file type 0): writes an SQLite database, our own format.
class DatabaseExportWriter : public ExportWriter {
public:
    QString unavailableQuestion() const override;
    ExportEnd write(ExportRows &rows, const ExportJob &job) override;
};

} // namespace dbmanager
