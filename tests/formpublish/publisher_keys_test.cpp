/*
 * Drives the publish screen with real key presses under a window manager to check that Enter in
 * the open host-type list only picks an entry, while Enter on the closed list starts publishing.
 * The fixture loads the sample design, fixes the clock and generates the form page. It then
 * registers the screens, shows the publish screen and waits until that screen is the active
 * window, because the keys go to whichever window has focus. TearDown unloads and resets the
 * screen registry before the base teardown, so no screen outlives its test.
 */
#include "sampledesign.h"

#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "formpublish/formpage.h"
#include "formpublish/ui/finish02.h"
#include "formpublish/ui/register.h"
#include "platform/clock.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh).
namespace {

class UnderWindowManagerPublisher : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        loadSampleDesign();
        platform::Clock::setFixed(QDateTime(QDate(2002, 5, 30), QTime(21, 5, 7)));
        formpublish::generate_form_page(true);
        core::Screens::reset();
        core::register_screens();
        formpublish::register_screens();
        core::Screens::show(formpublish::finish02::formName());
        screen = core::Screens::find<formpublish::finish02>(formpublish::finish02::formName());
        ASSERT_TRUE(screen);
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        core::Screens::reset();
        SampleDesignTest::TearDown();
    }

    formpublish::finish02 *screen = nullptr;
};

TEST_F(UnderWindowManagerPublisher, EnterInTheOpenHostTypeListOnlyChoosesTheHost)
{
    windowsystem::click(screen->hosttype_c);
    // Waiting for the popup makes Down and Return reach the open list instead of the combo box
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget(); }, 30000));
    windowsystem::keys({QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000));
    // The pause lets any deferred handling of Return run first, so a Return that leaked through to
    // the screen would leave a prompt here.
    QTest::qWait(200);
    // Down from the first entry moves to the next one, which must be the Unix host.
    EXPECT_EQ(screen->hosttype_c->currentText(), QStringLiteral("Linux/Unix"));
    // With the Unix host chosen, email_C stays hidden.
    EXPECT_FALSE(screen->email_C->isVisible());
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(" | ").toStdString();

    // Enter in the closed list still publishes, which wants the script first.
    windowsystem::keys({QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompts.messages().isEmpty(); }, 30000));
    EXPECT_EQ(prompts.messages().join(QStringLiteral(" | ")),
              QStringLiteral("Please generate script, before publishing"));
}

} // namespace
