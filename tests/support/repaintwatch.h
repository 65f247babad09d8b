#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Watches what the X server shows, from a thread of its own, while work holds the program's
// screen thread (tests run by tests/support/under_window_manager.sh). Once every drawing it
// was given is on screen, it covers the area they span with a window of another client, takes
// that away and waits for them to be drawn again, over and over until stopped. Pictures
// taken as or after the watch stops do not count.
//
// The watch counts the work's yields (the event loop's turns, which a timer of no delay meets
// one by one) and holds each until it has taken a step of its own since the one before, until
// it has seen the drawings drawn again `cycles` times and later while it waits for them to be
// drawn again: work on a busy machine cannot outrun the watch, and how soon something is drawn
// again is told in the work's yields, not in time a starved process may not be given.
class RepaintWatch {
public:
    struct Drawing {
        QImage image;
        QColor background; // the pixels of image that are not drawing
    };

    // From the screen thread, before the work begins.
    explicit RepaintWatch(int cycles = 1);
    ~RepaintWatch();
    RepaintWatch(const RepaintWatch &) = delete;
    RepaintWatch &operator=(const RepaintWatch &) = delete;

    // From the screen thread, as the windows are shown: what must be on screen.
    void lookFor(const QList<Drawing> &drawings);
    // From the screen thread: the work's yields wait for the watch again until it has seen the
    // drawings drawn again on a screen it took from now on, kept as `marked`.
    void holdUntilDrawnAgain();
    // From the screen thread: the work is over (callable more than once); what follows is
    // read after it.
    void stop();

    bool seen = false;           // every drawing was on screen during the work
    QList<int> redrawYields;     // for each cover gone during the work, the yields until all were drawn again
    int unfinishedYields = -1;   // the yields since the last cover went, still not drawn again, as the work ended
    QImage before, under, after; // the screen as they were first seen, first covered, first drawn again
    QImage last;                 // the screen as they were last drawn again
    QImage marked;               // the first screen taken after holdUntilDrawnAgain() showing them drawn again
    // The most yields any cover's place stayed undrawn after it went, the last one's too; -1 when none went.
    int longestUndrawnYields() const;
    // The yields each cover's place stayed undrawn, for the test's output ("3 2 4, 1 unfinished").
    QString yieldsTold() const;
    // Saves before, under and after as <name>.png, <name>_covered.png and <name>_drawn_again.png
    // in $LQ_SCREENSHOT_DIR, when it is set.
    void saveShots(const QString &name) const;
    // Why what was watched was not on screen during the work and drawn again at least `times`
    // times, each within fewer than boundYields of the work's yields after its cover went; empty
    // when it was. work names the work in the message.
    QString whyNotDrawn(const QString &work, int boundYields, int times = 1) const;

private:
    void run();
    // Where each drawing stands on the screen; fewer than asked when one is missing.
    QList<QRect> places(const QImage &screen) const;
    // Sleeps up to ms; false once stopped.
    bool pause(int ms);
    // The watch took a step: a yield held for it may go on.
    void stepped();
    // Whether the work's yields wait for the watch's steps from now on.
    void holding(bool hold);
    // At each of the work's yields, on the screen thread.
    void atYield();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Drawing> m_drawings;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_yields{0};
    const int m_cycles;
    bool m_holding = true;             // yields wait for the watch's steps (under m_mutex)
    quint64 m_steps = 0;               // the watch's steps so far (under m_mutex)
    quint64 m_stepsAtYield = 0;        // ...as the last yield went on (screen thread)
    std::optional<quint64> m_markFrom; // marked is to be a screen taken from this step on (under m_mutex)
    bool m_coverNotShown = false;      // the X server did not show a cover before the guard ran out
    QTimer m_yield;
    std::thread m_thread;
};
