#include "platform/screenwait.h"

#include "platform/programendbound.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <chrono>

namespace platform {

namespace {
// How deep the screen thread is in other work's handling of events.
int &depth()
{
    static int d = 0;
    return d;
}

struct Inside {
    Inside() { ++depth(); }
    ~Inside() { --depth(); }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};
} // namespace

void ScreenWait::finish()
{
    // Under the lock: the waiter cannot drop its loop while the quit is posted.
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_finished.notify_all();
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool ScreenWait::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool ScreenWait::wait(QEventLoop::ProcessEventsFlags flags, int timeoutMs, std::stop_source stop)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        if (timeoutMs >= 0)
            timer.start(timeoutMs);
        {
            std::lock_guard lock(m_mutex);
            m_loop = &loop;
        }
        // Neither the work nor the timer ended the loop: the program is ending and
        // no loop turns any more.
        bool ending = false;
        if (!finished()) {
            const Inside inside;
            loop.exec(flags);
            ending = !finished() && !timedOut;
        }
        {
            std::lock_guard lock(m_mutex);
            m_loop = nullptr;
        }
        if (!ending)
            return finished();
        // The program's end is asked: what it stops has until the end's one deadline.
        const auto endBy = askProgramEnd();
        if (!stop.stop_possible())
            return false;
        stop.request_stop();
        if (deadline.isForever() || deadline.deadline<std::chrono::steady_clock>() >= endBy) {
            std::unique_lock lock(m_mutex);
            waitWithinProgramEnd(
                m_finished, lock, [this] { return m_done; }, "work did not end");
            return true;
        }
    }
    std::unique_lock lock(m_mutex);
    if (deadline.isForever())
        m_finished.wait(lock, [this] { return m_done; });
    else
        m_finished.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), [this] { return m_done; });
    return m_done;
}

void ScreenWait::handlePending(QEventLoop::ProcessEventsFlags flags)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        QCoreApplication::processEvents(flags);
        return;
    }
    const Inside inside;
    QCoreApplication::processEvents(flags);
}

void ScreenWait::untilDrawn(QWindow *window, int boundMs)
{
    QElapsedTimer waited;
    waited.start();
    while (window && !window->isExposed() && waited.elapsed() < boundMs) {
        handlePending();
        if (!window->isExposed())
            QThread::msleep(5);
    }
    // The paint its exposure asked for, and what it posted.
    handlePending();
    handlePending();
}

bool ScreenWait::insideOtherWork()
{
    return depth() > 0;
}

} // namespace platform
