#include "platform/screenwait.h"
#include "support/programending.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>

using platform::ScreenWait;
using programending::runInApplicationLoop;
using programending::threadCpuMs;

namespace {

// Work on a thread of its own that ends after a while, or once told to stop and
// then a while later (as a transfer that still winds up its connection).
class Work {
public:
    Work(int runMs, int windUpMs)
        : m_thread([this, runMs, windUpMs] {
              QElapsedTimer clock;
              clock.start();
              while (!m_stop && (runMs < 0 || clock.elapsed() < runMs))
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              if (m_stop)
                  std::this_thread::sleep_for(std::chrono::milliseconds(windUpMs));
              m_ended = true;
              wait->finish();
          })
    {
    }
    ~Work()
    {
        m_stop = true;
        m_thread.join();
    }
    void stop() { m_stop = true; }
    bool ended() const { return m_ended; }

    std::shared_ptr<ScreenWait> wait = std::make_shared<ScreenWait>();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

} // namespace

// The screen thread handles its events while it waits, and the wait ends with the
// work or at its time-out, never asking the work to stop.
TEST(ScreenWait, EndsWithTheWorkOrAtItsTimeOutWhileEventsAreHandled)
{
    struct Case {
        const char *name;
        int runMs;     // -1: until stopped
        int timeoutMs; // -1: none
        bool finished;
    } cases[] = {{"the work ends", 400, -1, true}, {"the time-out comes first", -1, 400, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work(c.runMs, 0);
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        int stops = 0;
        std::stop_source stop;
        const std::stop_callback counted(stop.get_token(), [&] { ++stops; });
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(work.wait->wait(QEventLoop::AllEvents, c.timeoutMs, stop), c.finished);
        EXPECT_GE(clock.elapsed(), 350);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_GE(ticks, 3);
        EXPECT_EQ(stops, 0);
        EXPECT_EQ(work.ended(), c.finished);
    }
}

// Once the program's end is asked no event loop turns: the work is told to stop
// once and the wait sleeps until it has ended. Without a way to stop it the wait
// gives up at once.
TEST(ScreenWait, OnceTheProgramIsEndingTheWorkIsStoppedAndAwaitedWithoutSpinning)
{
    Work work(-1, 1500);
    int stops = 0;
    bool finished = false;
    bool endedWhenReturned = false;
    qint64 took = -1;
    qint64 cpu = -1;
    bool gaveUp = true;
    qint64 gaveUpAfter = -1;
    runInApplicationLoop([&] {
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        QElapsedTimer clock;
        qint64 cpuBefore = 0;
        std::stop_source stop;
        const std::stop_callback onStop(stop.get_token(), [&] {
            ++stops;
            clock.start();
            cpuBefore = threadCpuMs();
            work.stop();
        });
        finished = work.wait->wait(QEventLoop::AllEvents, -1, stop);
        endedWhenReturned = work.ended();
        took = clock.isValid() ? clock.elapsed() : -1;
        cpu = threadCpuMs() - cpuBefore;

        // Nothing to stop: an answer that could only come as an event.
        ScreenWait answer;
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        gaveUp = !answer.wait(QEventLoop::AllEvents, 20000);
        gaveUpAfter = sinceAsked.elapsed();
    });
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(endedWhenReturned);
    EXPECT_GE(took, 1400); // the work's own wind-up
    EXPECT_LT(cpu, 500);   // slept through it
    EXPECT_TRUE(gaveUp);
    EXPECT_LT(gaveUpAfter, 2000);
}

// Work that ignores its stop once the program is ending holds the end for the program's
// bound, not for ever: the process then ends at once, as a kill would end it.
TEST(ScreenWaitDeathTest, WorkThatIgnoresItsStopAtTheEndEndsTheProcessAfterTheBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A wait that never ended shows as another code, well after the bound.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(60));
                std::_Exit(3);
            }).detach();
            Work work(-1, 0);
            runInApplicationLoop([&] {
                QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
                std::stop_source ignored;
                work.wait->wait(QEventLoop::AllEvents, -1, ignored);
            });
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "did not end within");
}
