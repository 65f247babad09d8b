/*
 * Measures the thread's processor time between ticks of a zero-interval timer, keeping the longest
 * gap as the longest turn. tick() moves m_lastNs, raises m_longestNs and counts turns. turn() runs
 * the event loop until the count grows, and leaveOut() moves the mark so that time since the last
 * tick is not counted.
 */
#include "support/turncpu.h"

#include <QTest>

#include <algorithm>
#include <ctime>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // For example, 2 s and 500 ns give 2000000500.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

TurnCpuWatch::TurnCpuWatch() : m_lastNs(threadCpuNs())
{
    m_ticker.setInterval(0);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    m_ticker.start();
}

bool TurnCpuWatch::turn(int count)
{
    const int until = m_turns + count;
    // A guard against a loop that never turns again, not a bound the work must meet.
    return QTest::qWaitFor([&] { return m_turns >= until; }, 120000);
}

double TurnCpuWatch::longestMs() const
{
    // Counts the turn under way: 30 ms since the last tick against a longest of 10 ms gives 30.0.
    return double(std::max(m_longestNs, threadCpuNs() - m_lastNs)) / 1e6;
}

void TurnCpuWatch::leaveOut()
{
    m_lastNs = threadCpuNs();
}

void TurnCpuWatch::tick()
{
    const qint64 now = threadCpuNs();
    m_longestNs = std::max(m_longestNs, now - m_lastNs);
    m_lastNs = now;
    ++m_turns;
}
