/*
 * Answers whether the machine can print and warns the user when it cannot. printer_available runs
 * a replaceable check held in a function-local static, which starts as the machine probe; tests
 * swap it through set_printer_check, and check_printer adds a critical message box on a false
 * answer.
 */
#include "core/ui/printer.h"

#include "core/prompts.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace core {

namespace {

bool machineCanPrint()
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        return true;
#if QT_CONFIG(printdialog) && defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Qt's own print dialog offers a PDF file as the printer.
    QPrinter pdf;
    pdf.setOutputFormat(QPrinter::PdfFormat);
    return pdf.isValid();
#else
    return false;
#endif
}

std::function<bool()> &printerCheck()
{
    // Initialised on the first call only; set_printer_check writes through the returned reference.
    static std::function<bool()> check = machineCanPrint;
    return check;
}

} // namespace

bool printer_available()
{
    return printerCheck()();
}

void set_printer_check(const std::function<bool()> &check)
{
    // An empty function is replaced by the machine probe, so printer_available never calls an
    // empty std::function.
    printerCheck() = check ? check : std::function<bool()>(machineCanPrint);
}

bool check_printer()
{
    if (printer_available())
        return true;
    msgbox(QStringLiteral("No printer installed in the machine!"), MsgButtons::Ok, QStringLiteral("Printer not Found."),
           MsgIcon::Critical);
    return false;
}

} // namespace core
