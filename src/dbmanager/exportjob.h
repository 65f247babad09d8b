#pragma once

#include <QByteArrayView>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace dbmanager {

enum class ExportFileType { Database = 0, Text = 1, Workbook = 2, Csv = 3 };

// How an export ended. Failures are thrown as platform::LqError.
enum class ExportEnd {
    Completed, // the file is written; the wizard closes
    Refused,   // the user said no (or a check refused); nothing written, the step stays open
    Declined,  // the CSV fallback was declined; the wizard closes without writing
};

struct ExportJob {
    QString table;      // export_table
    QStringList fields; // export_fields, in the chosen order
    QString delimiter;  // export_delimiter (text files)
    QString target;     // the file name as typed
    bool append = true; // append_o, else replace_o
    // Wait text for the wait box, and rows done of rows in all.
    std::function<void(const QString &text)> status;
    std::function<void(qint64 done, qint64 total)> progress;

    void showStatus(const QString &text) const;
    void showProgress(qint64 done, qint64 total) const;
};

// The export's rows: the chosen columns of the table, read once from first to last.
// Every chosen name must be a column of the table (a double-quoted unknown name would
// otherwise be read by SQLite as a text constant).
// The rows are read from SQLite itself: the driver's conversion of every value to a
// QVariant cost more than the rest of a text export.
class ExportRows {
public:
    ExportRows(const QString &table, const QStringList &fields);
    ~ExportRows();
    ExportRows(const ExportRows &) = delete;
    ExportRows &operator=(const ExportRows &) = delete;

    const QStringList &columns() const { return m_columns; } // stored spelling, chosen order
    qint64 total() const { return m_total; }
    // The next row; false after the last. A row that cannot be read throws LqError.
    bool next();
    // The value as the Qt driver gives it: a null QString for NULL, qlonglong, double,
    // QString for text, QByteArray for a blob.
    QVariant value(int column) const;
    // Whether the value is text, and its UTF-8 bytes as stored (valid until next()).
    bool isText(int column) const;
    QByteArrayView text(int column) const;

private:
    QStringList m_columns;
    qint64 m_total = 0;
    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

// The columns of a contact table offered for export: all but the system columns.
QStringList exportable_columns(const QString &table);
bool is_export_system_column(const QString &column);

// One writer per file type. available() is false when the writer cannot run on this
// machine; the export then offers a CSV file instead.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    virtual bool available() const { return true; }
    // The question asked when the writer is not available.
    virtual QString unavailableQuestion() const { return {}; }
    virtual ExportEnd write(ExportRows &rows, const ExportJob &job) = 0;
};

std::unique_ptr<ExportWriter> make_export_writer(ExportFileType type);
// Replaces the writer factory (tests); an empty function restores the real writers.
void set_export_writer_factory(std::function<std::unique_ptr<ExportWriter>(ExportFileType)> factory);

// The whole export of step 3: checks the target, opens the rows, runs the writer of
// the file type (or the CSV fallback). Throws platform::LqError on failure.
ExportEnd run_export(ExportFileType type, const ExportJob &job);

// The CSV fallback's file name: only the final name changes. A trailing ".xls" or
// ".xlsx" becomes ".csv"; a name ending in ".csv" stays; otherwise ".csv" is added.
QString csv_fallback_name(const QString &target);

// True when path names the program's own database (never an export target).
bool is_program_database(const QString &path);

} // namespace dbmanager
