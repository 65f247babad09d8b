#include "labels/ui/labeloutput.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "labels/labelprinter.h"
#include "labels/labelrun.h"
#include "labels/sheet.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QAction>
#include <QDesktopServices>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

namespace labels {

namespace {

std::function<void(const QString &)> &opener()
{
    static std::function<void(const QString &)> open = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return open;
}

void reportCut(const QList<int> &cut)
{
    if (cut.isEmpty())
        return;
    core::msgbox(QStringLiteral("Some lines were too long for their label even in the smallest type and were cut "
                                "short. Labels: %1")
                     .arg(label_numbers_text(cut)),
                 core::MsgButtons::Ok, QString(), core::MsgIcon::Information);
}

SheetLayout chosenLayout()
{
    const LabelRunState &state = LabelRunState::instance();
    if (!state.format)
        throw platform::LqError(platform::errnum::Invalid, QStringLiteral("No label format has been chosen."));
    return load_sheet_layout(sheet_layout_path(state.format->ltype));
}

// The machine's printers through Qt; none installed is the "not installed" case.
class SystemLabelPrinter : public LabelPrinter {
public:
    bool installed() const override { return !QPrinterInfo::availablePrinterNames().isEmpty(); }
    QPagedPaintDevice *begin(const QPageLayout &layout) override
    {
        const QString name = core::Prompts::instance().printer(QStringLiteral("Print"));
        if (name.isEmpty())
            return nullptr;
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setPrinterName(name);
        // A CUPS queue offers its media of this size; otherwise the size is a custom one.
        m_printer->setPageLayout(layout);
        m_printer->setFullPage(true);
        return m_printer.get();
    }
    void finish() override { m_printer.reset(); }

private:
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace

void set_preview_opener(const std::function<void(const QString &)> &open)
{
    opener() = open;
}

bool show_the_label_preview()
{
    try {
        const SheetLayout layout = chosenLayout();
        const QString path = platform::ProgramFolder::file(QStringLiteral("labels.pdf"));
        DrawResult drawn;
        {
            QPdfWriter writer(path);
            writer.setCreator(core::program_title());
            writer.setTitle(LabelRunState::instance().label_format_name);
            drawn = draw_sheets(writer, layout, read_formula_rows());
        }
        reportCut(drawn.cutLabels);
        opener()(path);
        return true;
    } catch (const platform::LqError &e) {
        core::error_trap(e, QStringLiteral("PreviewLbls"), QStringLiteral("Form_Load"));
        return false;
    }
}

bool print_label_sheets()
{
    const SheetLayout layout = chosenLayout();
    // Read before anything numbers the labels, so printed labels carry no numbers.
    const QList<QStringList> rows = read_formula_rows();
    const QString name = core::Prompts::instance().printer(QStringLiteral("Print"));
    if (name.isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(name);
    printer.setFullPage(true);
    const DrawResult drawn = draw_sheets(printer, layout, rows);
    reportCut(drawn.cutLabels);
    return true;
}

void set_print_item_enabled(bool enabled)
{
    LabelRunState::instance().print_enabled = enabled;
    if (auto *main = core::Screens::find<core::menuFrm>(QStringLiteral("menuFrm")))
        if (QAction *item = main->item(QStringLiteral("lprint")))
            item->setEnabled(enabled);
}

void install_system_label_printer()
{
    static SystemLabelPrinter printer;
    LabelPrinter::install(&printer);
}

} // namespace labels
