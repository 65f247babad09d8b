#pragma once

#include <functional>

namespace core {

// Whether work a timer starts waits for a tick of its own: an intake runs (its dialogs let
// timers tick), or other work handles events on the screen thread (a fetch's walk, an export,
// an import's transaction, a map's save). The work would run, and write, inside it.
bool timer_work_waits();

// The automatic fetch of the main window: counts the 10-second ticks and, when
// the count reaches the stored interval (`autofetch`.`minutes`, in ticks), has
// the inbox window loaded, whose load fetches. What "load", "unload" and the
// visibility test do is handed in, so the counting runs without any screen.
class AutoFetch {
public:
    enum class Tick { Off, Counting, Busy, Fetched, InboxOpen };

    struct Hooks {
        std::function<int()> minutes; // default: the single row of `autofetch`
        std::function<bool()> inboxLoaded;
        std::function<bool()> inboxVisible;
        std::function<void()> loadInbox; // its load runs a complete fetch
        std::function<void()> unloadInbox;
    };

    explicit AutoFetch(Hooks hooks);

    // One tick of the timer. Throws LqError when the interval cannot be read.
    Tick tick();
    int count() const { return m_count; }

    // `autofetch`.`minutes` as the timer reads it: a 16-bit whole number, 0 without a row.
    static int stored_minutes();

private:
    Hooks m_hooks;
    int m_count = 0;
};

} // namespace core
