#include "core/autofetch.h"

#include "core/appflags.h"
#include "core/database.h"
#include "platform/screenwait.h"
#include "platform/sqldb.h"

#include <limits>

namespace core {

bool timer_work_waits()
{
    return intake_running() || platform::ScreenWait::insideOtherWork();
}

AutoFetch::AutoFetch(Hooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.minutes)
        m_hooks.minutes = &AutoFetch::stored_minutes;
}

int AutoFetch::stored_minutes()
{
    const QVariant v = platform::sql::scalar(db_conn(), QStringLiteral("SELECT minutes FROM autofetch LIMIT 1"));
    bool ok = false;
    const double value = v.toDouble(&ok);
    if (!ok || value <= 0)
        return 0;
    if (value > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    return qRound(value);
}

AutoFetch::Tick AutoFetch::tick()
{
    const int minutes = m_hooks.minutes();
    if (minutes <= 0)
        return Tick::Off;
    // A tick that arrives while an intake runs must not start a second one inside the first,
    // nor inside other work that lets events through: it waits for a tick of its own.
    if (timer_work_waits())
        return Tick::Busy;
    ++m_count;
    // Reaching or passing: an interval lowered below the count fetches at once
    // instead of never again.
    if (m_count < minutes)
        return Tick::Counting;
    m_count = 0;

    const bool wasVisible = m_hooks.inboxVisible && m_hooks.inboxVisible();
    set_auditor_mode(false);
    Tick result = Tick::InboxOpen;
    if (!(m_hooks.inboxLoaded && m_hooks.inboxLoaded())) {
        if (m_hooks.loadInbox)
            m_hooks.loadInbox();
        result = Tick::Fetched;
    }
    if (!wasVisible && m_hooks.unloadInbox)
        m_hooks.unloadInbox();
    return result;
}

} // namespace core
