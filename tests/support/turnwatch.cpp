/*
 * Measures the same turns in milliseconds from programending::threadCpuMs, with counters turns and
 * longestMs that a test reads directly. restart() zeroes them, turn() runs a given number of
 * turns, and turnUntil runs the event loop until a condition holds or a turn goes past a bound.
 */
#include "support/turnwatch.h"

#include "support/programending.h"

#include <QTest>

#include <algorithm>

TurnWatch::TurnWatch()
{
    m_ticker.setInterval(0);
    connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
    m_ticker.start();
    // Called after the timer starts, so the first turn is measured from here.
    restart();
}

void TurnWatch::restart()
{
    turns = 0;
    longestMs = 0;
    m_lastMs = programending::threadCpuMs();
}

void TurnWatch::tick()
{
    const qint64 now = programending::threadCpuMs();
    ++turns;
    longestMs = std::max(longestMs, now - m_lastMs);
    m_lastMs = now;
}

bool TurnWatch::turnUntil(const std::function<bool()> &done, qint64 boundMs, int timeoutMs)
{
    // The wait's own look at done() is part of the turn it follows: it must be light.
    return QTest::qWaitFor([&] { return longestMs > boundMs || done(); }, timeoutMs);
}

bool TurnWatch::turn(int count)
{
    const int until = turns + count;
    // Two minutes only guards against a loop that stops turning.
    return QTest::qWaitFor([&] { return turns >= until; }, 120000);
}

void TurnWatch::leaveOut()
{
    m_lastMs = programending::threadCpuMs();
}

qint64 TurnWatch::longestNowMs() const
{
    return std::max(longestMs, programending::threadCpuMs() - m_lastMs);
}

QString TurnWatch::told() const
{
    // For example, "longest turn 12 ms of processor time, 40 turns".
    return QStringLiteral("longest turn %1 ms of processor time, %2 turns").arg(longestMs).arg(turns);
}
