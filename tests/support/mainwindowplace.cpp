/*
 * Registers a plain main window with a File menu under the name menuFrm, shows it at a given
 * rectangle, and checks that other forms open centred over it and below its menu bar.
 * opens_centred_over_main_window shows a form, can wait for the window manager to frame and place
 * it, measures it, then unloads it and flushes deferred deletes. show_main_window must run first,
 * since the other helpers look menuFrm up and fail without it.
 */
#include "support/mainwindowplace.h"

#include "core/ui/screens.h"
#include "support/windowsystem.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>

QMainWindow *show_main_window(const QRect &at)
{
    core::Screens::registerForm(QStringLiteral("menuFrm"), [] {
        auto *main = new QMainWindow;
        main->menuBar()->addMenu(QStringLiteral("&File"));
        main->setCentralWidget(new QWidget);
        return main;
    });
    auto *main = core::Screens::load<QMainWindow>(QStringLiteral("menuFrm"));
    main->setGeometry(at);
    core::Screens::show(QStringLiteral("menuFrm"));
    // EXPECT rather than ASSERT, so the window is still returned when exposure times out and the
    // test can go on to report its own checks.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main)) << "the main window was not shown within 5 s";
    return main;
}

::testing::AssertionResult centred_over_main_window(const QWidget *window)
{
    auto *main = core::Screens::find<QMainWindow>(QStringLiteral("menuFrm"));
    if (!main || !main->isVisible())
        return ::testing::AssertionFailure() << "no main window shown";
    // Client areas: a window manager tells a new window's frame only some time after it is shown.
    const QRect placed = window->geometry();
    // Compares centres. For example, a 400x300 window at 190,140 over a 780x580 main window at 0,0
    // has both centres at 390,290, an offset of 0,0.
    const QPoint off = placed.center() - main->geometry().center();
    // The menu bar's lower edge in global coordinates; a window whose top lies above it would
    // cover the menu, so it fails.
    const int menuBottom = main->menuBar()->mapToGlobal(QPoint(0, main->menuBar()->height())).y();
    // Up to 2 pixels off on each axis is accepted, which covers halving an odd difference in
    // sizes.
    if (std::abs(off.x()) > 2 || std::abs(off.y()) > 2 || placed.top() < menuBottom)
        return ::testing::AssertionFailure()
               << "window at " << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
               << ", main window at " << main->geometry().x() << "," << main->geometry().y() << " "
               << main->geometry().width() << "x" << main->geometry().height() << ", menu bar ends at " << menuBottom;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult opens_centred_over_main_window(const QString &form, int waitMs)
{
    core::Screens::show(form);
    QWidget *w = core::Screens::find(form);
    if (!w)
        return ::testing::AssertionFailure() << "no form " << form.toStdString();
    if (!QTest::qWaitForWindowExposed(w))
        return ::testing::AssertionFailure() << form.toStdString() << " was not shown within 5 s";
    // The window manager frames the window (unless it has no frame), then places it, in
    // its own time.
    const bool frameless = w->windowFlags() & Qt::FramelessWindowHint;
    // With no wait, or a window that gets no frame, framing is not waited for and counts as done.
    const ::testing::AssertionResult framed =
        (waitMs <= 0 || frameless) ? ::testing::AssertionSuccess() : windowsystem::framed(w, waitMs);
    // Polls until the window is centred or waitMs runs out; the check is run once more below to
    // get its message.
    [[maybe_unused]] const bool centred =
        framed && waitMs > 0 && QTest::qWaitFor([w] { return bool(centred_over_main_window(w)); }, waitMs);
    ::testing::AssertionResult placed = centred_over_main_window(w);
    // When framing failed, its message explains the misplacement; otherwise, when a wait was
    // given, the note says placement did not follow framing in time.
    if (!placed && !framed)
        placed << "; " << framed.message();
    else if (!placed && waitMs > 0)
        placed << "; not placed so within " << waitMs << " ms after the window manager framed it";
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        // A form that closes itself (a wait window) may be gone by now.
        const QPointer<QWidget> shown(w);
        // Gives the screen 300 ms to show the window before it is grabbed; QPointer then tells
        // whether the form still exists.
        QTest::qWait(300);
        if (shown)
            shown->screen()->grabWindow(0).save(out + QStringLiteral("/%1_over_main.png").arg(form));
    }
    core::Screens::unload(form);
    // Runs any deleteLater posted by unloading now, so the form is gone before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return placed;
}

void move_main_window(const QRect &at)
{
    auto *main = core::Screens::find<QMainWindow>(QStringLiteral("menuFrm"));
    // ASSERT in a void function returns on failure, so the later steps never use a null window.
    ASSERT_TRUE(main);
    main->setGeometry(at);
    ASSERT_TRUE(windowsystem::framed(main));
    // Waits for the exact rectangle, because the window manager may first put the window somewhere
    // else.
    ASSERT_TRUE(QTest::qWaitFor([main, at] { return main->geometry() == at; }, 30000))
        << "the window manager did not put the main window at " << at.x() << "," << at.y() << " " << at.width() << "x"
        << at.height() << " within 30 s; it is at " << main->geometry().x() << "," << main->geometry().y() << " "
        << main->geometry().width() << "x" << main->geometry().height();
}
