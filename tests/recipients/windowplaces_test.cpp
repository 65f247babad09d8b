/*
 * Checks that the recipient forms open centred over the main window, whether shown through the
 * registry, created directly, or placed by a real window manager. The fixture installs the report
 * dialogs and shows the main window before each test; the placement checks come from the shared
 * mainwindowplace support.
 */
#include "screenfixture.h"

#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "recipients/ui/mlistreport_frm.h"
#include "support/mainwindowplace.h"

#include <QScreen>
#include <QTest>

using core::Screens;

namespace {

class RecipientWindowPlaces : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        core::install_report_dialogs();
        show_main_window();
    }
};

TEST_F(RecipientWindowPlaces, TheMailingListGeneratorOpensCentredOverTheMainWindow)
{
    QWidget *generator = Screens::load(QStringLiteral("FilterMails"));
    ASSERT_TRUE(generator);
    // The size is set before showing so centring is measured with the final size.
    generator->resize(600, 380);
    Screens::show(QStringLiteral("FilterMails"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(generator));
    EXPECT_TRUE(centred_over_main_window(generator));
}

TEST_F(RecipientWindowPlaces, TheListReportOpensCentredOverTheMainWindow)
{
    // This report is built directly, not through the registry, and closed at the end.
    auto *report = new recipients::mlistreport_frm;
    report->resize(520, 400);
    report->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
    EXPECT_TRUE(centred_over_main_window(report));
    report->close();
}

TEST_F(RecipientWindowPlaces, TheListDialogsOpenCentredOverTheMainWindow)
{
    // Saved lists, the wait while a list is made and the single-mail address picker.
    for (const char *name : {"mailinglist_frm", "mailinglist_save_frm", "genmlistwait_frm", "selmailids_frm"}) {
        // The trace names the form when one of the four fails.
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        EXPECT_TRUE(opens_centred_over_main_window(form));
    }
}

} // namespace

namespace {

// Run by ctest on Xvfb with openbox: the window manager's frames and placement.
class UnderWindowManagerPlaces : public RecipientWindowPlaces {};

TEST_F(UnderWindowManagerPlaces, TheGeneratorOpensCentredOverTheFramedMainWindow)
{
    // Moving the main window off its default place means a form merely left at a default spot
    // would not pass as centred.
    move_main_window(QRect(60, 120, 1000, 700));
    Screens::show(QStringLiteral("FilterMails"));
    QWidget *generator = Screens::find(QStringLiteral("FilterMails"));
    ASSERT_TRUE(generator);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(generator)) << "the generator was not shown within 5 s";
    // The window manager frames and places it in its own time.
    [[maybe_unused]] const bool placed =
        QTest::qWaitFor([generator] { return bool(centred_over_main_window(generator)); }, 30000);
    EXPECT_TRUE(centred_over_main_window(generator));
    // The screen grab takes in the window manager's frames, written only when LQ_SCREENSHOT_DIR is
    // set.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(generator->screen()->grabWindow(0).save(out + QStringLiteral("/generator_over_main.png")));
    }
}

} // namespace
