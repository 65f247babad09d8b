/*
 * Lets a test act as a user while some work runs its own event loop. A zero-interval timer fires
 * on each turn of that loop and performs the action once, the first time a readiness check holds.
 * closeBoxDuringWork uses this to close a window in the middle of its work, then checks that the
 * window was still there when the work returned.
 */
#include "userduring.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

bool actWhileRunning(const std::function<void()> &work, const std::function<bool()> &ready,
                     const std::function<void()> &act)
{
    bool acted = false;
    QTimer user;
    user.setInterval(0);
    // Without a turn of an event loop inside work() the timer never fires, and acted stays false.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!acted && ready()) {
            acted = true;
            act();
        }
    });
    user.start();
    work();
    user.stop();
    return acted;
}

::testing::AssertionResult closeBoxDuringWork(QWidget *window, const std::function<void()> &work,
                                              const std::function<bool()> &ready,
                                              const std::function<void(QWidget *)> &click)
{
    const QPointer<QWidget> w(window);
    bool working = true;
    bool wentDuringWork = false;
    const QMetaObject::Connection watch =
        QObject::connect(window, &QObject::destroyed, [&] { wentDuringWork = working; });
    const bool closed = actWhileRunning(work, ready, [&] {
        // The QPointer guards against a window that went away between ready() and the action.
        if (w && click)
            click(w);
        else if (w)
            QCoreApplication::postEvent(w->windowHandle(), new QCloseEvent);
    });
    // Cleared before disconnecting, so a destruction after the work counts as leaving after it.
    working = false;
    QObject::disconnect(watch);
    if (!closed)
        return ::testing::AssertionFailure() << "the work let no events through";
    // The !w check also catches a window destroyed once working was false but before this line.
    if (wentDuringWork || !w)
        return ::testing::AssertionFailure() << "the window went while its work ran";
    return ::testing::AssertionSuccess();
}
