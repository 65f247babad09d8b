#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Watches what the X server shows, from a thread of its own, while work holds the program's
// screen thread (tests run by tests/support/under_window_manager.sh). Once every drawing it
// was given is on screen, it covers the area they span with a window of another client, takes
// that away and waits for them to be drawn again, over and over until stopped. Pictures
// taken as or after the watch stops do not count.
class RepaintWatch {
public:
    struct Drawing {
        QImage image;
        QColor background; // the pixels of image that are not drawing
    };

    RepaintWatch();
    ~RepaintWatch();
    RepaintWatch(const RepaintWatch &) = delete;
    RepaintWatch &operator=(const RepaintWatch &) = delete;

    // From the screen thread, as the windows are shown: what must be on screen.
    void lookFor(const QList<Drawing> &drawings);
    // The work is over (callable more than once); what follows is read after it.
    void stop();

    bool seen = false;           // every drawing was on screen during the work
    QList<int> redrawMs;         // for each cover gone during the work, how long until all were drawn again
    int unfinishedMs = -1;       // how long the last cover had been gone, still not drawn again, as the work ended
    QImage before, under, after; // the screen as they were first seen, first covered, first drawn again
    QImage last;                 // the screen as they were last drawn again
    // The longest any cover's place stayed undrawn after it went, the last one's too; -1 when none went.
    int longestUndrawnMs() const;
    // Saves before, under and after as <name>.png, <name>_covered.png and <name>_drawn_again.png
    // in $LQ_SCREENSHOT_DIR, when it is set.
    void saveShots(const QString &name) const;
    // Why what was watched was not on screen during the work and drawn again within boundMs each
    // time it was covered; empty when it was. work names the work in the message.
    QString whyNotDrawn(const QString &work, int boundMs) const;

private:
    void run();
    // Where each drawing stands on the screen; fewer than asked when one is missing.
    QList<QRect> places(const QImage &screen) const;
    // Sleeps up to ms; false once stopped.
    bool pause(int ms);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Drawing> m_drawings;
    std::atomic<bool> m_stopped{false};
    bool m_coverNotShown = false; // the X server did not show a cover within its bound
    std::thread m_thread;
};
