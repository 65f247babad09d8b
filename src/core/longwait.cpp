#include "core/longwait.h"

#include <QCoreApplication>
#include <QThread>

namespace core {

namespace {
LongWait::Shower &shower()
{
    static LongWait::Shower s;
    return s;
}
} // namespace

LongWait::LongWait(const QString &text, qint64 total) : m_total(total)
{
    // Windows live on the screen thread only; work elsewhere leaves the screen free anyway.
    const bool onScreenThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (total >= kShownFrom && shower() && onScreenThread)
        m_window = shower()(text);
    if (m_window)
        m_window->progress(0, m_total);
}

LongWait::~LongWait() = default;

void LongWait::progress(qint64 done)
{
    if (m_window)
        m_window->progress(done, m_total);
}

void LongWait::install(Shower s)
{
    shower() = std::move(s);
}

} // namespace core
