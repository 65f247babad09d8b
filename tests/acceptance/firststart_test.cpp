#include "programscreens.h"

#include "core/ui/frmsplash.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "core/ui/tipoftheday.h"
#include "support/formfill.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using core::Screens;

namespace {

// Counts the start-up's own tasks (run once the splash has gone, before the tip).
int *startTasksRun = nullptr;

// Run by ctest on Xvfb with openbox: the program's first start as a new user meets it,
// the splash dismissed by a key as the window system delivers it.
class UnderWindowManagerFirstStart : public ProgramScreens {
protected:
    void SetUp() override
    {
        ProgramScreens::SetUp();
        static const bool counted = [] {
            core::add_start_task([] {
                if (startTasksRun)
                    ++*startTasksRun;
            });
            return true;
        }();
        ASSERT_TRUE(counted);
        startTasksRun = &m_tasksRun;
    }
    void TearDown() override
    {
        startTasksRun = nullptr;
        delete core::TipOfTheDay::lastDialog();
        ProgramScreens::TearDown();
    }

    // The splash over the main window, dismissed by a key; true once the start-up's
    // tasks have run (the tip, when it comes, comes with them).
    bool dismissSplashByKey()
    {
        auto *splash = Screens::find<core::frmSplash>(QStringLiteral("frmSplash"));
        if (!splash || !QTest::qWaitForWindowExposed(splash))
            return false;
        splash->activateWindow();
        if (!QTest::qWaitForWindowActive(splash))
            return false;
        const int before = m_tasksRun;
        windowsystem::keys({QStringLiteral("space")});
        return QTest::qWaitFor([&] { return m_tasksRun > before; }, 30000);
    }
    void shot(const QString &name)
    {
        if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
            QTest::qWait(500); // the window manager draws the frames
            EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(out + QLatin1Char('/') + name));
        }
    }

    int m_tasksRun = 0;
};

// The set-up, then the mapping wizard it leads into, with no tip over it; the tip comes at
// the first start that has a map.
TEST_F(UnderWindowManagerFirstStart, NoTipStandsOverTheWizardTheSetUpLeadsInto)
{
    ASSERT_TRUE(core::TipOfTheDay().showAtStartup()); // as a new user has it
    ASSERT_TRUE(core::Main());
    QTemporaryDir backup;
    complete_first_run_setup({{"Sales", "sales", "acme", "com"}}, backup.path());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("menuFrm")));

    ASSERT_TRUE(dismissSplashByKey());
    QWidget *wizard = Screens::find(QStringLiteral("MapWizardStep1_frm"));
    ASSERT_TRUE(wizard && wizard->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard->window()));
    EXPECT_EQ(core::TipOfTheDay::lastDialog(), nullptr) << "a tip stands over the mapping wizard";
    // The wizard's window is the one the user works in.
    EXPECT_TRUE(QTest::qWaitFor([wizard] { return QApplication::activeWindow() == wizard->window(); }, 30000));
    shot(QStringLiteral("first_start_wizard.png"));
    EXPECT_TRUE(core::TipOfTheDay().showAtStartup()); // the user's choice is left as it was

    // The next start, once a map exists: the tip of the day.
    registerScreens();
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
    ASSERT_TRUE(core::Main());
    ASSERT_TRUE(dismissSplashByKey());
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("MapWizardStep1_frm")));
    core::TipDialog *tip = core::TipOfTheDay::lastDialog();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(tip));
    shot(QStringLiteral("next_start_tip.png"));
}

} // namespace
