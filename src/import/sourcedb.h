#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace import {

// What a chosen file holds, told by its first bytes, never by its name.
enum class SourceKind { NotDatabase, Sqlite, Access };
SourceKind source_kind(const QString &path);

QString not_a_database_message();  // "The file you selected is not a database file that can be imported."
QString own_database_message();    // "This is the program's own database. Please choose another file."
QString table_not_found_message(); // "The table by the name you entered was not found ..."
bool is_own_database(const QString &path);

// A database file read for an import. Every method throws platform::LqError.
class SourceDatabase {
public:
    virtual ~SourceDatabase() = default;
    // Opens path by its content; LqError with not_a_database_message() when it is neither kind.
    static std::unique_ptr<SourceDatabase> open(const QString &path);

    virtual SourceKind kind() const = 0;
    // The user tables, in the file's own order (system tables of the engine, MSys*, left out).
    virtual QStringList tables() = 0;
    // The stored spelling of a typed name, without regard to case; "" when none.
    virtual QString findTable(const QString &typed) = 0;
    // The table's columns in their order; table must be a stored spelling.
    virtual QStringList columns(const QString &table) = 0;
    // Every row of the table, values of the given columns (stored spellings) in that
    // order as text: NULL becomes "", numbers and dates their text form.
    virtual QList<QStringList> rows(const QString &table, const QStringList &columns) = 0;
};

// mdbtools' programs: each run gets an argument list and a time limit; only a run that
// ends by itself with exit code 0 counts. Listings get the limit, exports of rows ten
// times the limit.
struct ToolRun {
    bool ok = false;
    QByteArray out;
    QString error; // for the error log
};
ToolRun run_tool(const QString &program, const QStringList &arguments, int timeLimitMs = -1);
void set_tool_time_limit(int milliseconds); // tests; 30 s by default
int tool_time_limit();

// The parsing of mdbtools' output, kept apart for tests.
QStringList parse_mdb_tables(const QByteArray &out);
QStringList parse_mdb_schema(const QByteArray &out);

} // namespace import
