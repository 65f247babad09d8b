/*
 * Drives the templates wizard through the real main window. Before each test the fixture registers
 * the core and templates screens, clears the app flags and installs a program-end handler that
 * does nothing; afterwards it resets the handler to null and clears the flags again. The test
 * loads the menu form and triggers its actions. It checks that a new template opens as an MDI
 * child with empty wizard state, that F1 reaches help page 4, and that the open action shows the
 * template form.
 */
#include "wizardfixture.h"

#include "core/appflags.h"
#include "core/help.h"
#include "core/programend.h"
#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "templates/ui/background_frm.h"
#include "templates/ui/demoform.h"
#include "templates/ui/register.h"
#include "templates/ui/template_frm.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMdiSubWindow>

using core::Screens;
using namespace templates;

namespace {

// The wizard from the real main window's menu.
class TemplatesInMainWindow : public WizardScreensTest {
protected:
    void SetUp() override
    {
        WizardScreensTest::SetUp();
        core::register_screens();
        templates::register_screens();
        core::reset_app_flags();
        // The handler takes the exit code and ignores it, and TearDown puts null back, so each
        // test starts with the same handler.
        core::set_program_end_handler([](int) {});
    }
    void TearDown() override
    {
        WizardScreensTest::TearDown();
        core::set_program_end_handler(nullptr);
        core::reset_app_flags();
    }
};

TEST_F(TemplatesInMainWindow, NewTemplateStartsEmptyInsideAndOpenExistingShowsTheOpener)
{
    auto *main = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(main, nullptr);
    main->resize(1000, 720);
    main->show();
    main->refreshItems();
    // Earlier values are planted here: a new template must clear the wizard state but leave the
    // logo picture path as it was.
    demoform::state().imageURL = QStringLiteral("http://earlier.example.com");
    wizard_logo_picture_path() = QStringLiteral("/earlier/logo.gif");

    QAction *nt = main->item(QStringLiteral("nt"));
    ASSERT_TRUE(nt);
    ASSERT_TRUE(nt->isEnabled());
    nt->trigger();
    settle();
    auto *first = Screens::find<background_frm>(background_frm::formName());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(qobject_cast<QMdiSubWindow *>(first->parentWidget())); // a child of the main window
    EXPECT_EQ(first->imgURL_t->text(), QStringLiteral("http://"));
    EXPECT_EQ(demoform::state(), WizardState());
    EXPECT_EQ(wizard_logo_picture_path(), QStringLiteral("/earlier/logo.gif"));
    if (!qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        main->grab().save(
            QDir(qEnvironmentVariable("LQ_SCREENSHOT_DIR")).filePath(QStringLiteral("menufrm_stage1.png")));

    // F1 in the step: help context 4.
    QString shownPage;
    // The viewer records the requested page instead of showing it, and is reset to null once the
    // page has been checked.
    core::set_help_viewer([&shownPage](const QString &page) { shownPage = page; });
    first->Text1->setFocus();
    first->activateWindow();
    // The F1 key click only counts once the main window is active and the field has focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(first->Text1, Qt::Key_F1);
    EXPECT_EQ(shownPage, core::help_page(4));
    core::set_help_viewer(nullptr);

    main->item(QStringLiteral("ot"))->trigger();
    settle();
    EXPECT_TRUE(Screens::isVisible(template_Frm::formName()));
    // Unloads every screen, so the next test starts without them.
    Screens::unloadAll();
}

} // namespace
