#include "support/repaintwatch.h"

#include "support/windowsystem.h"

#include <QElapsedTimer>
#include <QRect>

#include <algorithm>

RepaintWatch::RepaintWatch() : m_thread([this] { run(); }) {}

RepaintWatch::~RepaintWatch()
{
    stop();
}

void RepaintWatch::lookFor(const QList<Drawing> &drawings)
{
    std::lock_guard lock(m_mutex);
    m_drawings = drawings;
    m_changed.notify_all();
}

void RepaintWatch::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool RepaintWatch::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopped.load(); });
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

QString RepaintWatch::whyNotDrawn(const QString &work, int boundMs) const
{
    if (!seen)
        return QStringLiteral("the %1 ended before its windows were on screen").arg(work);
    if (m_coverNotShown)
        return QStringLiteral("the X server did not show the window covering them within 10 s");
    if (under.isNull())
        return QStringLiteral("the %1 ended before the windows were covered").arg(work);
    if (redrawMs.isEmpty())
        return QStringLiteral("the windows were not drawn again during the %1").arg(work);
    if (longestUndrawnMs() >= boundMs)
        return QStringLiteral("the windows were left undrawn for %1 ms").arg(longestUndrawnMs());
    return {};
}

int RepaintWatch::longestUndrawnMs() const
{
    int longest = unfinishedMs;
    for (int ms : redrawMs)
        longest = std::max(longest, ms);
    return longest;
}

QList<QRect> RepaintWatch::places(const QImage &screen) const
{
    QList<Drawing> drawings;
    {
        std::lock_guard lock(m_mutex);
        drawings = m_drawings;
    }
    QList<QRect> found;
    for (const Drawing &d : drawings) {
        const QPoint at = windowsystem::find_image(screen, d.image, d.background);
        if (at.x() < 0)
            return {};
        found.append(QRect(at, d.image.size()));
    }
    return found;
}

void RepaintWatch::run()
{
    // A picture counts only when the work still ran once it was taken.
    const auto take = [this](QImage &screen) {
        screen = windowsystem::screen_image();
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
            const windowsystem::Cover cover(span.adjusted(-6, -6, 6, 6));
            QElapsedTimer waited;
            waited.start();
            while (!cover.shown()) {
                if (!pause(10))
                    return;
                if (waited.elapsed() > 10000) {
                    m_coverNotShown = true;
                    return;
                }
            }
            if (!take(screen))
                return;
            if (under.isNull())
                under = screen;
        }
        QElapsedTimer since;
        since.start();
        while (true) {
            if (!take(screen)) {
                unfinishedMs = int(since.elapsed());
                return;
            }
            if (places(screen).size() == expected())
                break;
            if (!pause(20)) {
                unfinishedMs = int(since.elapsed());
                return;
            }
        }
        redrawMs.append(int(since.elapsed()));
        if (after.isNull())
            after = screen;
        last = screen;
        if (!pause(100))
            return;
    }
}
