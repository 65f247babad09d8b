#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// A turn of the screen thread that holds it longer than this shows as a frozen window.
constexpr qint64 kScreenTurnBoundMs = 100;

// Counts the turns of the screen thread's event loop (a zero timer's ticks) and the processor
// time the thread spent from one to the next: how long one turn held the windows, told apart
// from how long a busy machine let the thread wait.
class TurnWatch : public QObject {
public:
    TurnWatch();

    // Turns the event loop until done() holds (asked between turns) or a turn held the thread
    // for more than boundMs of processor time; false when neither came within timeoutMs.
    bool turnUntil(const std::function<bool()> &done, qint64 boundMs, int timeoutMs = 600000);
    // Starts counting anew from here: what the test itself did before does not count.
    void restart();
    // Turns the event loop count more times, so that the layouts and paints the work asked for
    // have had theirs; false when it did not within the guard against a loop that never turns.
    bool turn(int count = 10);
    // What the thread used since the last turn does not count: work the test does not measure,
    // run between two turns.
    void leaveOut();
    // The most processor time one turn has taken so far, the turn under way included.
    qint64 longestNowMs() const;
    // For a test's output: "longest turn 12 ms of 345 turns".
    QString told() const;

    int turns = 0;
    qint64 longestMs = 0; // the most processor time between two turns

private:
    void tick();

    qint64 m_lastMs = 0;
    QTimer m_ticker;
};
