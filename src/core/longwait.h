#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace core {

// Work that holds the screen thread for a while (a large file read through at the start or at
// the program's end) shows it as other long work does: a small window telling what is done and
// how far, drawn again as it goes. The screen layer installs that window; without one (the
// logic's tests) nothing shows. Work too small to be noticed shows nothing.
class LongWait {
public:
    // What the screen layer shows while the work lasts; it goes with the object.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void progress(qint64 done, qint64 total) = 0;
    };
    using Shower = std::function<std::unique_ptr<Window>(const QString &text)>;

    // text tells what is done; total is how much there is to do (bytes), known from the start.
    LongWait(const QString &text, qint64 total);
    ~LongWait();
    LongWait(const LongWait &) = delete;
    LongWait &operator=(const LongWait &) = delete;
    void progress(qint64 done);

    // Work of at least this many bytes is shown.
    static constexpr qint64 kShownFrom = qint64(32) << 20;
    static void install(Shower shower);

private:
    std::unique_ptr<Window> m_window;
    qint64 m_total = 0;
};

} // namespace core
