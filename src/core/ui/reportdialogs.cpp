/*
 * Gives the platform's report windows callbacks that send printing, PDF saving, the replace
 * question and failures to the core's prompts and error trap. The set is built once and handed
 * over by platform::setReportDialogs; each callback looks up Prompts::instance() when it runs.
 */
#include "core/ui/reportdialogs.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/printer.h"
#include "platform/lqerror.h"
#include "platform/ui/reportwindow.h"

namespace core {

void install_report_dialogs()
{
    platform::ReportDialogs d;
    d.canPrint = [] { return check_printer(); };
    // A cancelled print dialog gives nullopt, and the report gets no print choice.
    d.print = [](const QString &title, int pages) -> std::optional<platform::ReportPrintChoice> {
        const std::optional<PrintJob> job = Prompts::instance().printJob(title, pages);
        if (!job)
            return std::nullopt;
        return platform::ReportPrintChoice{job->printer, job->copies, job->fromPage, job->toPage};
    };
    d.savePdf = [](const QString &title, const QString &proposed) {
        return Prompts::instance().saveFile(title, proposed, QStringLiteral("PDF files (*.pdf)"));
    };
    // The file name is not used; the question is the same for every file.
    d.replace = [](const QString &) {
        return msgbox(QStringLiteral("The file already exists, would you like to replace it?"), MsgButtons::YesNo) ==
               MsgAnswer::Yes;
    };
    d.failed = [](const platform::LqError &error, const QString &source, const QString &procedure) {
        error_trap(error, source, procedure);
    };
    platform::setReportDialogs(d);
}

} // namespace core
