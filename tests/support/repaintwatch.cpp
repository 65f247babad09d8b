/*
 * Runs a watcher thread beside the program's screen thread. The constructor starts run() and a
 * zero-interval timer whose atYield() holds each event-loop turn, while holding is on, until the
 * watch has taken a step since the turn before. run() first takes pictures until every drawing
 * from lookFor() is found. It then, over and over, shows a cover over their span, takes it away
 * and counts the yields until all are found again, filling the public fields. Both sides share
 * m_steps, m_holding, m_markFrom and m_drawings under m_mutex, signalled through m_changed, and
 * stop() ends both before the results are read.
 */
#include "support/repaintwatch.h"

#include "support/windowsystem.h"

#include <QRect>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace {
// Guards against a watch or an X server that hangs; never a bound the watch must meet.
constexpr auto kHangGuard = std::chrono::seconds(90);
} // namespace

// m_thread is the last member declared, so every other member is built before run() starts on the
// new thread.
RepaintWatch::RepaintWatch(int cycles) : m_cycles(cycles), m_thread([this] { run(); })
{
    // A timer of no delay comes due at every turn of the event loop: each yield of the work.
    m_yield.setInterval(0);
    QObject::connect(&m_yield, &QTimer::timeout, [this] { atYield(); });
    m_yield.start();
}

RepaintWatch::~RepaintWatch()
{
    // Joins the thread here so run() is no longer running while the members are destroyed.
    stop();
}

void RepaintWatch::lookFor(const QList<Drawing> &drawings)
{
    std::lock_guard lock(m_mutex);
    m_drawings = drawings;
    m_changed.notify_all();
}

void RepaintWatch::holdUntilDrawnAgain()
{
    std::lock_guard lock(m_mutex);
    // Marks from the watch's next step on: run() keeps a drawn-again screen as marked only when
    // the step its take recorded is at least this; holding is set again so the yields wait for
    // that screen.
    m_markFrom = m_steps + 1;
    m_holding = true;
    m_changed.notify_all();
}

void RepaintWatch::stop()
{
    m_yield.stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    // Joining from the watch's own thread would wait on itself, so that case is skipped.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool RepaintWatch::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    // A wait on m_changed rather than a sleep, so stop() cuts the pause short; any other notify
    // just resumes the wait.
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopped.load(); });
}

void RepaintWatch::stepped()
{
    std::lock_guard lock(m_mutex);
    ++m_steps;
    m_changed.notify_all();
}

void RepaintWatch::holding(bool hold)
{
    std::lock_guard lock(m_mutex);
    m_holding = hold;
    m_changed.notify_all();
}

void RepaintWatch::atYield()
{
    ++m_yields;
    std::unique_lock lock(m_mutex);
    // Goes on when stopped, when holding is off, or once the watch has stepped since the last
    // yield went on; kHangGuard only bounds a hung watch.
    m_changed.wait_for(lock, kHangGuard, [this] { return m_stopped || !m_holding || m_steps > m_stepsAtYield; });
    m_stepsAtYield = m_steps;
}

QString RepaintWatch::yieldsTold() const
{
    QStringList each;
    for (int n : redrawYields)
        each << QString::number(n);
    // Example: redrawYields 3, 2, 4 with 1 unfinished and 120 yields gives "3 2 4, 1 unfinished
    // (of 120 yields)".
    QString told = each.isEmpty() ? QStringLiteral("none drawn again") : each.join(QLatin1Char(' '));
    if (unfinishedYields >= 0)
        told += QStringLiteral(", %1 unfinished").arg(unfinishedYields);
    return told + QStringLiteral(" (of %1 yields)").arg(m_yields.load());
}

void RepaintWatch::saveShots(const QString &name) const
{
    const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (out.isEmpty())
        return;
    before.save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    under.save(out + QLatin1Char('/') + name + QStringLiteral("_covered.png"));
    after.save(out + QLatin1Char('/') + name + QStringLiteral("_drawn_again.png"));
}

QString RepaintWatch::whyNotDrawn(const QString &work, int boundYields, int times) const
{
    // Checked in this order, so the first cause found is the one told.
    if (!seen)
        return QStringLiteral("the %1 ended before its windows were on screen").arg(work);
    if (m_coverNotShown)
        return QStringLiteral("the X server did not show the window covering them");
    if (under.isNull())
        return QStringLiteral("the %1 ended before the windows were covered").arg(work);
    if (redrawYields.size() < times)
        return QStringLiteral("the windows were drawn again %1 times during the %2, not %3")
            .arg(redrawYields.size())
            .arg(work)
            .arg(times);
    // Counts the last, unfinished stretch too, so work that ends boundYields yields after its last
    // cover went fails even when every finished redraw was quick.
    if (longestUndrawnYields() >= boundYields)
        return QStringLiteral("the windows were left undrawn for %1 of the %2's yields")
            .arg(longestUndrawnYields())
            .arg(work);
    return {};
}

int RepaintWatch::longestUndrawnYields() const
{
    // Stays -1 when no cover went; with redrawYields 3, 2, 4 and 1 unfinished the result is 4.
    int longest = unfinishedYields;
    for (int n : redrawYields)
        longest = std::max(longest, n);
    return longest;
}

QList<QRect> RepaintWatch::places(const QImage &screen) const
{
    QList<Drawing> drawings;
    {
        // Copied under the lock so the slow image search runs without it, leaving atYield() and
        // lookFor() free meanwhile.
        std::lock_guard lock(m_mutex);
        drawings = m_drawings;
    }
    QList<QRect> found;
    for (const Drawing &d : drawings) {
        const QPoint at = windowsystem::find_image(screen, d.image, d.background);
        // A negative x marks a drawing not found; one missing empties the whole answer.
        if (at.x() < 0)
            return {};
        found.append(QRect(at, d.image.size()));
    }
    return found;
}

void RepaintWatch::run()
{
    // A picture counts only when the work still ran once it was taken.
    quint64 takenAt = 0; // the step the last picture was taken in
    // Records the step the picture begins in, then steps so held yields go on; a picture taken as
    // the watch stopped returns false and is dropped.
    const auto take = [this, &takenAt](QImage &screen) {
        {
            std::lock_guard lock(m_mutex);
            takenAt = m_steps + 1;
        }
        screen = windowsystem::screen_image();
        stepped();
        return !m_stopped;
    };
    const auto expected = [this] {
        std::lock_guard lock(m_mutex);
        return m_drawings.size();
    };
    QImage screen;
    QRect span;
    while (!seen) {
        if (!pause(50) || !take(screen))
            return;
        const QList<QRect> at = places(screen);
        // An empty result covers both a missing drawing and no drawings given yet; comparing with
        // expected() rejects a search made on a list lookFor() has since replaced.
        if (at.isEmpty() || at.size() != expected())
            continue;
        for (const QRect &r : at)
            span = span.united(r);
        seen = true;
        before = screen;
    }
    // Covers and uncovers them again and again until the work is over.
    while (true) {
        {
            // Six pixels of margin on each side so the cover hides the drawings' edges too; it
            // stays up only for this block.
            const windowsystem::Cover cover(span.adjusted(-6, -6, 6, 6));
            const auto guardEnds = std::chrono::steady_clock::now() + kHangGuard;
            while (!cover.shown()) {
                // Stepping while waiting for the cover keeps held yields moving, so the X server's
                // delay does not stall the work.
                stepped();
                if (!pause(10))
                    return;
                if (std::chrono::steady_clock::now() > guardEnds) {
                    m_coverNotShown = true;
                    return;
                }
            }
            if (!take(screen))
                return;
            if (under.isNull())
                under = screen;
        }
        // Gone: the X server has handled its destruction, and the program's windows are to be
        // drawn again at the work's next yields, each held until the watch has looked.
        const int wentAt = m_yields;
        // From here each yield waits for a step, so redrawYields gets the work's turns between the
        // cover going and the picture that found every drawing.
        holding(true);
        while (true) {
            if (!take(screen)) {
                unfinishedYields = m_yields - wentAt;
                return;
            }
            if (places(screen).size() == expected())
                break;
            if (!pause(20)) {
                unfinishedYields = m_yields - wentAt;
                return;
            }
        }
        redrawYields.append(m_yields - wentAt);
        if (after.isNull())
            after = screen;
        last = screen;
        // Once it has been seen drawn again often enough (and as asked since), the work goes on
        // freely between covers.
        bool enough = redrawYields.size() >= m_cycles;
        {
            std::lock_guard lock(m_mutex);
            // Only a screen whose take began at or after the marked step is kept as marked.
            if (m_markFrom && takenAt >= *m_markFrom) {
                marked = screen;
                m_markFrom.reset();
            }
            enough = enough && !m_markFrom;
            // With cycles 2 the yields stay held through the first two redraws, then run free,
            // unless a mark is still pending.
            m_holding = !enough;
            m_changed.notify_all();
        }
        if (!pause(enough ? 1000 : 100))
            return;
    }
}
