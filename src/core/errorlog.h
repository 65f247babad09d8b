#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace platform {
class LqError;
}

namespace core {

// The last error's values, kept for the whole run (a procedure that sets no
// labels leaves the previous ones in place).
struct ErrorVars {
    int err_number = 0;
    QString err_description;
    QString err_source_file;
    QString err_procedure;
};
ErrorVars &error_vars();

// Closes the shared recordsets and appends one entry to errorlog.txt.
void log_critical_error();
// Work that log_critical_error runs first, with its errors ignored (the parsing
// engine registers closing its recordsets here).
void add_error_cleanup(const std::function<void()> &cleanup);

// The error trap: the description, then the number, in two message boxes; the
// variables set; the entry logged. The operation is abandoned, the program goes on.
void error_trap(const platform::LqError &error, const QString &source, const QString &procedure);
void error_trap(const std::exception &error, const QString &source, const QString &procedure);
void error_trap(int number, const QString &description, const QString &source, const QString &procedure);

QString errorlog_path();

} // namespace core
