#include "core/errorlog.h"

#include "core/prompts.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

namespace core {

ErrorVars &error_vars()
{
    static ErrorVars vars;
    return vars;
}

namespace {
std::vector<std::function<void()>> &cleanups()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void add_error_cleanup(const std::function<void()> &cleanup)
{
    cleanups().push_back(cleanup);
}

QString errorlog_path()
{
    return platform::ProgramFolder::file(QStringLiteral("errorlog.txt"));
}

void log_critical_error()
{
    for (const auto &cleanup : cleanups()) {
        try {
            cleanup();
        } catch (...) {
            // closing what may already be closed is allowed to fail
        }
    }
    const ErrorVars &v = error_vars();
    const QString crlf = QStringLiteral("\r\n");
    const QString path = errorlog_path();
    // Each entry is preceded by one empty line; the last line has no break after it.
    // Appending the new bytes gives the same file as rewriting it, and cannot lose the old entries.
    QString entry = QFileInfo(path).size() > 0 ? crlf + crlf : crlf;
    entry += general_date_text(platform::Clock::now()) + crlf + QString::number(v.err_number) + crlf +
             v.err_description + crlf + v.err_source_file + crlf + v.err_procedure;
    QFile f(path);
    // An unwritable log drops the entry: the boxes were shown and the program must go on.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(entry.toUtf8());
}

void error_trap(int number, const QString &description, const QString &source, const QString &procedure)
{
    msgbox(description);
    msgbox(QString::number(number));
    ErrorVars &v = error_vars();
    v.err_number = number;
    v.err_description = description;
    if (!source.isNull())
        v.err_source_file = source;
    if (!procedure.isNull())
        v.err_procedure = procedure;
    log_critical_error();
}

void error_trap(const platform::LqError &error, const QString &source, const QString &procedure)
{
    error_trap(error.number(), error.description(), error.source().isEmpty() ? source : error.source(),
               error.procedure().isEmpty() ? procedure : error.procedure());
}

void error_trap(const std::exception &error, const QString &source, const QString &procedure)
{
    if (const auto *lq = dynamic_cast<const platform::LqError *>(&error)) {
        error_trap(*lq, source, procedure);
        return;
    }
    error_trap(platform::errnum::Invalid, QString::fromLocal8Bit(error.what()), source, procedure);
}

} // namespace core
