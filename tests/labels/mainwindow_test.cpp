/*
 * Checks the label menu items inside the real main window. The fixture registers the core and
 * label screens and makes Clients. It swaps the program-end handler for one that does nothing, so
 * closing the main window leaves the test process running. The first test follows the formatter
 * into an MDI subwindow and the wizard into a window of its own. The second follows a preview
 * through its frame's close button, the Print item and the main window's close, each time checking
 * that formula_tbl's first lines lose their numbers.
 */
#include "core/appflags.h"
#include "core/programend.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"
#include "labels/ui/preview.h"
#include "labels/ui/register.h"
#include "labelsfixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using core::Screens;
using namespace labels;

namespace {

// The label items of the real main window.
class LabelsInMainWindow : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        core::register_screens();
        labels::register_screens();
        core::reset_app_flags();
        core::set_program_end_handler([](int) {});
        makeTable(QStringLiteral("Clients"), {QStringLiteral("Name")});
    }
    void TearDown() override
    {
        LabelsTest::TearDown();
        // The handler and flags are cleared only after the screens have been unloaded by the base
        // TearDown.
        core::set_program_end_handler(nullptr);
        core::reset_app_flags();
    }
};

TEST_F(LabelsInMainWindow, FormatterOpensThePageInsideAndTheWizardBeside)
{
    auto *main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(main, nullptr);
    main->resize(1000, 720);
    main->show();
    main->refreshItems();
    QAction *formatter = main->item(QStringLiteral("label1"));
    QAction *wizard = main->item(QStringLiteral("gen_lab"));
    ASSERT_TRUE(formatter && wizard);
    EXPECT_TRUE(formatter->isEnabled());
    EXPECT_TRUE(wizard->isEnabled());
    // Print starts disabled and turns on only through set_print_item_enabled, which is checked
    // below and then switched back off.
    EXPECT_FALSE(main->item(QStringLiteral("lprint"))->isEnabled());

    formatter->trigger();
    settle();
    auto *page = Screens::find<LabelPref>(LabelPref::formName());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow *>(page->parentWidget()));
    // Clients is the only table SetUp makes, so it is the one the page shows.
    EXPECT_EQ(page->Combo3->currentText(), QStringLiteral("Clients"));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR")) {
        EXPECT_TRUE(
            main->grab().save(QDir(qEnvironmentVariable("LQ_SCREENSHOT_DIR")).filePath("menufrm_labelpref.png")));
    }

    set_print_item_enabled(true);
    EXPECT_TRUE(main->item(QStringLiteral("lprint"))->isEnabled());
    set_print_item_enabled(false);

    wizard->trigger();
    auto *w = Screens::find<Labels>(Labels::formName());
    ASSERT_NE(w, nullptr);
    // Unlike the formatter page, the wizard is a top-level window. With no format saved,
    // activating it gives the configure prompt.
    EXPECT_TRUE(w->isWindow());
    w->Form_Activate();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Configure Label format before generating labels"));
}

TEST_F(LabelsInMainWindow, PreviewInsideTheMainWindowPrintItemAndClosingTheProgram)
{
    auto *main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(main, nullptr);
    main->resize(1100, 800);
    main->show();
    // Forty labels, each with a name, a street and a town line, fill the preview with numbered
    // first lines.
    startPostRun(QStringLiteral("1\" x 2-5/8\""), QStringLiteral("strselectionl"));
    for (int i = 1; i <= 40; ++i)
        sql("INSERT INTO formula_tbl VALUES (?, ?, 'Springfield 12345', '', '', '', '', '')",
            {QStringLiteral("Contact %1").arg(i), QStringLiteral("%1 Main Street").arg(i)});

    Screens::show(PreviewLbls::formName());
    settle();
    auto *p = Screens::find<PreviewLbls>(PreviewLbls::formName());
    ASSERT_NE(p, nullptr);
    auto *frame = qobject_cast<QMdiSubWindow *>(p->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    EXPECT_EQ(p->zoom(), 100);
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR")) {
        QTest::qWait(300);
        EXPECT_TRUE(main->grab().save(QDir(qEnvironmentVariable("LQ_SCREENSHOT_DIR")).filePath("menufrm_preview.png")));
    }

    // The frame's close button closes the preview, numbers and all.
    EXPECT_EQ(formulaRows().at(0).at(0), QStringLiteral("1)  Contact 1"));
    frame->close();
    settle();
    EXPECT_FALSE(Screens::isLoaded(PreviewLbls::formName()));
    EXPECT_EQ(formulaRows().at(0).at(0), QStringLiteral("Contact 1"));
    Screens::show(PreviewLbls::formName());

    // Labels > Print through the menu: the preview goes, then no printer here.
    set_printer_check([] { return false; });
    set_print_item_enabled(true);
    main->item(QStringLiteral("lprint"))->trigger();
    set_printer_check({});
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("No printer installed in the machine!"));
    EXPECT_FALSE(Screens::isLoaded(PreviewLbls::formName()));
    EXPECT_TRUE(main->item(QStringLiteral("lprint"))->isEnabled());
    EXPECT_EQ(formulaRows().at(0).at(0), QStringLiteral("Contact 1"));

    // Closing the main window takes the numbers off.
    Screens::show(PreviewLbls::formName());
    EXPECT_EQ(formulaRows().at(0).at(0), QStringLiteral("1)  Contact 1"));
    // Closing the main window asks about a backup. Answering No lets it close, and the last of the
    // forty rows must then be unnumbered too.
    prompts.answer(core::MsgAnswer::No); // no backup
    main->close();
    EXPECT_EQ(formulaRows().at(39).at(0), QStringLiteral("Contact 40"));
}

} // namespace
