#include "core/aside.h"

#include "platform/screenwait.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace core {

namespace {

int &underway()
{
    static int n = 0;
    return n;
}

// Lives on the screen thread until the end of its job has been handled there.
class Landing : public QObject {
public:
    Landing(QObject *context, std::function<void()> then, std::function<void()> after)
        : m_context(context), m_hasContext(context != nullptr), m_then(std::move(then)), m_after(std::move(after))
    {
        ++underway();
    }

    // fromLoop: the main loop turns (else the program is ending and no window reacts).
    void land(bool fromLoop)
    {
        if (m_landed)
            return;
        if (fromLoop && platform::ScreenWait::insideOtherWork()) {
            // Other work handles events meanwhile (an export, a save): what follows this job
            // waits its turn rather than run, or write, inside it.
            QTimer::singleShot(20, this, [this] { land(true); });
            return;
        }
        m_landed = true;
        --underway();
        const std::function<void()> after = std::exchange(m_after, {});
        const std::function<void()> then = std::exchange(m_then, {});
        if (after)
            after();
        if (fromLoop && then && (!m_hasContext || m_context))
            then();
        if (fromLoop)
            deleteLater();
    }

private:
    QPointer<QObject> m_context;
    bool m_hasContext;
    std::function<void()> m_then;
    std::function<void()> m_after;
    bool m_landed = false;
};

} // namespace

std::stop_source run_aside(JobStage stage, std::function<void(std::stop_token)> work, QObject *context,
                           std::function<void()> then, std::function<void()> after, std::stop_source stop)
{
    auto *landing = new Landing(context, std::move(then), std::move(after));
    // Ending with the main loop gone, the job's end is handled among the end's last steps.
    at_program_end(landing, [landing] { landing->land(false); });
    // The landing goes only once the job's end reached it: the post below comes first.
    return start_job(
        stage,
        [work = std::move(work), landing](std::stop_token token) mutable {
            work(token);
            work = nullptr; // what the work holds goes on this thread
            QMetaObject::invokeMethod(
                landing, [landing] { landing->land(true); }, Qt::QueuedConnection);
        },
        std::move(stop));
}

int aside_underway()
{
    return underway();
}

} // namespace core
