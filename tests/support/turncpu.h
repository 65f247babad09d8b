#pragma once

#include <QTimer>

// Measures the processor time the screen thread spends in each turn of its event loop: a timer
// of no delay comes due once a turn, and what the thread used between two of its ticks is what
// that turn held it (a window's work, its layouts and paints, a handler the test calls between
// two turns). Processor time, not the clock: a busy machine does not lengthen a turn.
class TurnCpuWatch {
public:
    // From the screen thread, just before the work to be measured.
    TurnCpuWatch();
    TurnCpuWatch(const TurnCpuWatch &) = delete;
    TurnCpuWatch &operator=(const TurnCpuWatch &) = delete;

    // Turns the event loop until it has turned count more times, so that the layouts and paints
    // the work asked for have had theirs; false when it did not within the guard.
    bool turn(int count = 10);
    // The most processor time one turn has taken so far, the turn under way included, in
    // milliseconds.
    double longestMs() const;
    // What the thread has used since the last turn does not count: work the test does not
    // measure, run between two turns.
    void leaveOut();

private:
    void tick();

    QTimer m_ticker;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    int m_turns = 0;
};
