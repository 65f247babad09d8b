#include "support/testhome.h"

#include "accounts/ui/register.h"
#include "core/appflags.h"
#include "core/programend.h"
#include "core/ui/frmsplash.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "core/ui/tipoftheday.h"
#include "intake/ui/register.h"
#include "mapping/mapdraft.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/register.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using core::Screens;

namespace {

// Counts the start-up's own tasks (run once the splash has gone, before the tip).
int *startTasksRun = nullptr;

// Run by ctest on Xvfb with openbox: the program's first start as a new user meets it,
// the splash dismissed by a key as the window system delivers it.
class UnderWindowManagerFirstStart : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        Screens::reset();
        mapping::map_draft().reset();
        core::reset_app_flags();
        core::set_program_end_handler([](int) {});
        core::register_screens();
        accounts::register_screens();
        intake::register_screens();
        mapping::register_screens();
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
        if (core::TipDialog *tip = core::TipOfTheDay::lastDialog())
            delete tip;
        Screens::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mapping::set_hourglass(false);
        mapping::map_draft().reset();
        core::set_program_end_handler(nullptr);
        core::reset_app_flags();
        TestHome::TearDown();
    }

    static void xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    static void type(const QString &form, const QString &box, const QString &text)
    {
        QWidget *page = Screens::find(form);
        ASSERT_NE(page, nullptr) << form.toStdString();
        auto *edit = page->findChild<QLineEdit *>(box);
        ASSERT_NE(edit, nullptr) << box.toStdString();
        edit->setText(text);
    }
    static void click(const QString &form, const QString &button)
    {
        QWidget *page = Screens::find(form);
        ASSERT_NE(page, nullptr) << form.toStdString();
        auto *b = page->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        b->click();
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
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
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
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("Stage1")));
    type(QStringLiteral("Stage1"), QStringLiteral("Admin_t"), QStringLiteral("Ann"));
    type(QStringLiteral("Stage1"), QStringLiteral("org_t"), QStringLiteral("Acme"));
    click(QStringLiteral("Stage1"), QStringLiteral("next_b"));
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("Stage3")));
    type(QStringLiteral("Stage3"), QStringLiteral("query_t"), QStringLiteral("Sales"));
    type(QStringLiteral("Stage3"), QStringLiteral("email_t"), QStringLiteral("sales"));
    type(QStringLiteral("Stage3"), QStringLiteral("domain_t"), QStringLiteral("acme"));
    type(QStringLiteral("Stage3"), QStringLiteral("ext_t"), QStringLiteral("com"));
    click(QStringLiteral("Stage3"), QStringLiteral("add_b"));
    click(QStringLiteral("Stage3"), QStringLiteral("next_b"));
    ASSERT_TRUE(Screens::isVisible(QStringLiteral("backup_frm")));
    QTemporaryDir backup;
    type(QStringLiteral("backup_frm"), QStringLiteral("Folder_t"), backup.path());
    click(QStringLiteral("backup_frm"), QStringLiteral("next_b"));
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
    Screens::reset();
    core::register_screens();
    accounts::register_screens();
    intake::register_screens();
    mapping::register_screens();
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
