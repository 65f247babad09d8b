#include "core/appflags.h"
#include "core/programend.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"
#include "labels/ui/register.h"
#include "labelsfixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>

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
    EXPECT_FALSE(main->item(QStringLiteral("lprint"))->isEnabled());

    formatter->trigger();
    settle();
    auto *page = Screens::find<LabelPref>(LabelPref::formName());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(qobject_cast<QMdiSubWindow *>(page->parentWidget()));
    EXPECT_EQ(page->Combo3->currentText(), QStringLiteral("Clients"));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        EXPECT_TRUE(
            main->grab().save(QDir(qEnvironmentVariable("LQ_SCREENSHOT_DIR")).filePath("menufrm_labelpref.png")));

    set_print_item_enabled(true);
    EXPECT_TRUE(main->item(QStringLiteral("lprint"))->isEnabled());
    set_print_item_enabled(false);

    wizard->trigger();
    auto *w = Screens::find<Labels>(Labels::formName());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    w->Form_Activate();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Configure Label format before generating labels"));
}

} // namespace
