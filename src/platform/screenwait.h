#pragma once

#include <QEventLoop>

class QWindow;

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace platform {

// A wait for work that ends elsewhere: on a worker thread, or in an answer that
// comes as an event. On the thread of the screens events are handled meanwhile
// (as flags allow), so windows repaint. Once the program's end has been asked every
// event loop returns at once; the work is then told to stop and the wait blocks
// until it has ended instead of spinning, for the program's bound at most: work still
// running after it would use what the end is about to destroy, so the process then ends
// at once, as a kill would end it. Other threads block from the start.
class ScreenWait {
public:
    // From any thread: the work has ended and the wait returns.
    void finish();
    bool finished() const;

    // True once finish() came; false when timeoutMs (< 0: none) ran out first or the
    // wait gave up. stop is requested when the event loop cannot run, and must bring
    // finish() about; without one (no stop state, the default) there is nothing to
    // wait for then and the wait gives up at once.
    bool wait(QEventLoop::ProcessEventsFlags flags, int timeoutMs,
              std::stop_source stop = std::stop_source(std::nostopstate));

    // Handles the events waiting now on the screen thread while its caller goes on working,
    // so that windows are drawn and progress moves. By default no user input runs: nothing
    // a click could change moves under the caller (input waits until the caller is done).
    static void handlePending(QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents);

    // True while the screen thread handles events from inside other work (handlePending, a
    // wait): work a timer starts then waits its turn instead of running inside it.
    static bool insideOtherWork();

    // Handles pending events (no input) until the window system shows the window and it has
    // been drawn, for boundMs at most: a progress window shown right before work that blocks
    // the screen thread is then on screen with its text, not an empty frame.
    static void untilDrawn(QWindow *window, int boundMs = 2000);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    QEventLoop *m_loop = nullptr; // the loop turning now; finish() quits it
};

} // namespace platform
