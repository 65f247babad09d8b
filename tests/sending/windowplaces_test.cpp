/*
 * Checks that the sending screens open centred over the main window: the print report, the
 * mailing-list manager "NewMail", and the subscription forms "unsub_frm", "unsubconfirm_frm" and
 * "unsub_help_frm". The fixture prepares each test by resetting the Screens registry, registering
 * the sending screens, installing the report dialogs and showing the main window. Teardown unloads
 * every screen and flushes deferred deletions before resetting again, so no window from one test
 * reaches the next.
 */
#include "auditfixture.h"

#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "recipients/currentmailing.h"
#include "sending/ui/printrpt.h"
#include "sending/ui/register.h"
#include "support/mainwindowplace.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTest>

using core::Screens;

namespace {

class SendingWindowPlaces : public AuditFixture {
protected:
    void SetUp() override
    {
        AuditFixture::SetUp();
        // The registry is reset first, and the main window is shown only after screens and report
        // dialogs are in place, since every test measures against it.
        Screens::reset();
        sending::register_screens();
        core::install_report_dialogs();
        show_main_window();
    }
    void TearDown() override
    {
        Screens::unloadAll();
        // Unloading can leave widgets queued for deferred deletion. Dispatching DeferredDelete
        // events here deletes them before the registry is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Screens::reset();
        AuditFixture::TearDown();
    }
};

TEST_F(SendingWindowPlaces, TheAuditReportOpensCentredOverTheMainWindow)
{
    auto *report = new sending::PrintRpt;
    // The size is set before show, so the window already has its final size when it is first
    // placed.
    report->resize(520, 400);
    report->show();
    // The position is only checked once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
    EXPECT_TRUE(centred_over_main_window(report));
    report->close();
}

TEST_F(SendingWindowPlaces, TheMailingListManagerOpensCentredOverTheMainWindow)
{
    // A default-constructed mailing makes the manager open on the same state whatever earlier
    // tests left.
    recipients::current_mailing() = recipients::CurrentMailing();
    Screens::show(QStringLiteral("NewMail"));
    QWidget *manager = Screens::find(QStringLiteral("NewMail"));
    ASSERT_TRUE(manager);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager));
    EXPECT_TRUE(centred_over_main_window(manager));
}

TEST_F(SendingWindowPlaces, TheSubscriptionManagerAndItsDialogsOpenCentredOverTheMainWindow)
{
    // The manager, its confirmation-mail dialog and its help panel.
    for (const char *name : {"unsub_frm", "unsubconfirm_frm", "unsub_help_frm"}) {
        // All three forms share one loop, so the trace tags any failure with the form's name.
        SCOPED_TRACE(name);
        const QString form = QString::fromLatin1(name);
        EXPECT_TRUE(opens_centred_over_main_window(form));
    }
}

TEST_F(SendingWindowPlaces, TheSubscriptionManagerOpensOverTheMainWindowWhateverWindowIsActive)
{
    // The user moved the mailing-list manager aside and works in it.
    recipients::current_mailing() = recipients::CurrentMailing();
    Screens::show(QStringLiteral("NewMail"));
    QWidget *manager = Screens::find(QStringLiteral("NewMail"));
    ASSERT_TRUE(manager);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager));
    // The manager is shifted 160 right and 90 down, off the main window's centre. A form centred
    // on the active window would then miss by that offset.
    manager->move(manager->pos() + QPoint(160, 90));
    manager->activateWindow();
    // The manager must be active before unsub_frm opens, or the test would not separate the two
    // placements.
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager));

    Screens::show(QStringLiteral("unsub_frm"));
    QWidget *subscriptions = Screens::find(QStringLiteral("unsub_frm"));
    ASSERT_TRUE(subscriptions);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(subscriptions));
    EXPECT_TRUE(centred_over_main_window(subscriptions));
}

} // namespace
