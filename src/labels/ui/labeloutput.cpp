/*
 * Prints and previews label sheets. The chosen format's sheet layout and the rows from
 * read_formula_rows go to print_sheet_job. It sets up a QPrinter on a named printer, or on a PDF
 * file when the name holds a slash, draws the requested pages and copies, and then reports any
 * labels whose lines were cut. lprint_Click is the menu entry: it refuses until a run has set
 * label_print_marker, keeps printerclicked raised while printing and routes LqError to the error
 * trap. SystemLabelPrinter lends a QPrinter to the LabelPrinter interface until finish releases
 * it.
 */
#include "labels/ui/labeloutput.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/menufrm.h"
#include "core/ui/printer.h"
#include "core/ui/screens.h"
#include "labels/labelprinter.h"
#include "labels/labelrun.h"
#include "labels/sheet.h"
#include "labels/ui/labels.h"
#include "labels/ui/preview.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QAction>
#include <QPdfWriter>
#include <QPrinter>
#include <QScopeGuard>

namespace labels {

using core::Screens;

namespace {

// Shows one information box listing every cut label number, and nothing when no label was cut.
void reportCut(const QList<int> &cut)
{
    if (cut.isEmpty())
        return;
    core::msgbox(QStringLiteral("Some lines were too long for their label even in the smallest type and were cut "
                                "short. Labels: %1")
                     .arg(label_numbers_text(cut)),
                 core::MsgButtons::Ok, QString(), core::MsgIcon::Information);
}

// Throws LqError when no format is chosen, so no caller draws on an unknown sheet; otherwise it
// loads the layout file named by the format's ltype.
SheetLayout chosenLayout()
{
    const LabelRunState &state = LabelRunState::instance();
    if (!state.format)
        throw platform::LqError(platform::errnum::Invalid, QStringLiteral("No label format has been chosen."));
    return load_sheet_layout(sheet_layout_path(state.format->ltype));
}

// The machine's printers through Qt's print dialog, a PDF file among them.
class SystemLabelPrinter : public LabelPrinter {
public:
    bool installed() const override { return core::printer_available(); }
    // Returns nullptr when the printer prompt gives no name (cancelled). The QPrinter is owned
    // here until finish resets it, so a caller must not use the device after finish.
    QPagedPaintDevice *begin(const QPageLayout &layout) override
    {
        const QString name = core::Prompts::instance().printer(QStringLiteral("Print"));
        if (name.isEmpty())
            return nullptr;
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // A slash in the name marks a file path, as in out/labels.pdf, so output goes to a PDF
        // file instead of a queue.
        if (name.contains(QLatin1Char('/'))) {
            m_printer->setOutputFormat(QPrinter::PdfFormat);
            m_printer->setOutputFileName(name);
        } else {
            m_printer->setPrinterName(name);
        }
        // A CUPS queue offers its media of this size; otherwise the size is a custom one.
        m_printer->setPageLayout(layout);
        // Full-page mode puts the origin at the paper corner rather than the printable area, so
        // label positions from the layout match the sheet.
        m_printer->setFullPage(true);
        return m_printer.get();
    }
    void finish() override { m_printer.reset(); }

private:
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace

bool show_the_label_preview()
{
    // False when the wait window cannot be loaded; exec blocks while it runs, and the result is
    // whether the preview form got loaded meanwhile.
    auto *wait = Screens::load<genrepwait_frm>(genrepwait_frm::formName());
    if (!wait)
        return false;
    wait->exec();
    Screens::unload(genrepwait_frm::formName());
    return Screens::isLoaded(PreviewLbls::formName());
}

void set_printer_check(const std::function<bool()> &check)
{
    core::set_printer_check(check);
}

void print_sheet_job(const core::PrintJob &job, const SheetLayout &layout, const QList<QStringList> &rows)
{
    QPrinter printer(QPrinter::HighResolution);
    if (job.printer.contains(QLatin1Char('/'))) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(job.printer);
    } else {
        printer.setPrinterName(job.printer);
    }
    // Checked before drawing, so an unusable printer name throws instead of silently producing no
    // pages.
    if (!printer.isValid())
        throw platform::LqError(platform::errnum::File,
                                QStringLiteral("The printer \"%1\" cannot be used.").arg(job.printer));
    printer.setDocName(LabelRunState::instance().label_format_name);
    printer.setCreator(core::program_title());
    printer.setFullPage(true);
    // Copies are drawn here, collated, so a printer and a file get the same pages.
    printer.setCopyCount(1);
    const DrawResult drawn = draw_sheets(printer, layout, rows, job.fromPage, job.toPage, job.copies);
    // Checked after drawing, since a printer can fail partway through the job.
    if (printer.printerState() == QPrinter::Error)
        throw platform::LqError(platform::errnum::File,
                                QStringLiteral("The printer \"%1\" reported an error.").arg(job.printer));
    reportCut(drawn.cutLabels);
}

bool print_label_sheets()
{
    const SheetLayout layout = chosenLayout();
    // Read before anything numbers the labels, so printed labels carry no numbers.
    const QList<QStringList> rows = read_formula_rows();
    // The page count, from the layout and the row count, lets the dialog offer a page range.
    const auto job = core::Prompts::instance().printJob(QStringLiteral("Print"), sheet_page_count(layout, rows.size()));
    // A cancelled dialog or an empty printer name prints nothing and returns false.
    if (!job || job->printer.isEmpty())
        return false;
    print_sheet_job(*job, layout, rows);
    return true;
}

void lprint_Click()
{
    LabelRunState &state = LabelRunState::instance();
    if (state.label_print_marker.isEmpty()) {
        if (core::msgbox(QStringLiteral("You have not generated the labels yet. Would you like to generate labels "
                                        "now?"),
                         core::MsgButtons::YesNo, QStringLiteral("Label Printing")) == core::MsgAnswer::Yes)
            Screens::show(Labels::formName());
        return;
    }
    // The preview is closed before printing begins.
    close_label_preview();
    state.printerclicked = true;
    // The guard lowers printerclicked on every exit: a failed printer check, a return or a trapped
    // error.
    const auto done = qScopeGuard([&state] { state.printerclicked = false; });
    if (!core::check_printer())
        return;
    try {
        print_label_sheets();
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("menuFrm"), QStringLiteral("lprint_Click"));
    }
}

// The flag is stored even when the main menu window is not loaded, and the menu item is updated
// only if both the window and the item exist.
void set_print_item_enabled(bool enabled)
{
    LabelRunState::instance().print_enabled = enabled;
    if (auto *main = core::Screens::find<core::menuFrm>(QStringLiteral("menuFrm")))
        if (QAction *item = main->item(QStringLiteral("lprint")))
            item->setEnabled(enabled);
}

void install_system_label_printer()
{
    // Static, so the installed pointer stays valid until the program ends.
    static SystemLabelPrinter printer;
    LabelPrinter::install(&printer);
}

} // namespace labels
