#include "core/aside.h"

#include "platform/screenwait.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <deque>
#include <mutex>
#include <utility>

namespace core {

namespace {

int &underway()
{
    static int n = 0;
    return n;
}

// The end of a job, or what it handed back on its way, waiting for the screen thread.
struct Landing {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> then;    // from the main loop only, while context lives
    std::function<void()> after;   // always, first; among the end's last steps when the program ends first
    std::function<void()> dropped; // instead of then, where then cannot run
    bool counted = false;          // a job's end, counted by aside_underway
};

// Everything work hands back to the screen thread comes through here, taken up in the order
// handed. Never destroyed: a worker may hand something back while static objects go.
struct Runway {
    std::mutex mutex;
    std::deque<Landing> waiting;
    bool called = false;  // a take-up is on its way to the screen thread; under the mutex
    bool endStep = false; // the program's end takes up what is left; screen thread only
};

Runway &runway()
{
    static Runway *r = new Runway;
    return *r;
}

void takeUp();

void callTakeUp()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { takeUp(); }, Qt::QueuedConnection);
}

void hand(Landing landing)
{
    Runway &r = runway();
    const std::lock_guard lock(r.mutex);
    r.waiting.push_back(std::move(landing));
    if (!r.called) {
        r.called = true;
        callTakeUp();
    }
}

// fromLoop: the main loop turns (else the program is ending and no window reacts).
void run(Landing &landing, bool fromLoop)
{
    if (landing.counted)
        --underway();
    if (landing.after)
        landing.after();
    if (fromLoop && landing.then && (!landing.hasContext || landing.context))
        landing.then();
    else if (landing.dropped)
        landing.dropped();
}

// Takes up everything waiting, in order. While more wait, a take-up is called before one runs,
// so that a loop it opens (a message box) takes up the rest, and what comes meanwhile.
void takeUp()
{
    Runway &r = runway();
    {
        const std::lock_guard lock(r.mutex);
        r.called = false;
    }
    for (;;) {
        Landing landing;
        {
            const std::lock_guard lock(r.mutex);
            if (r.waiting.empty())
                return;
            if (platform::ScreenWait::insideOtherWork()) {
                // Other work handles events meanwhile (an export, a save): what follows a job
                // waits its turn rather than run, or write, inside it.
                if (!r.called) {
                    r.called = true;
                    QTimer::singleShot(20, QCoreApplication::instance(), [] { takeUp(); });
                }
                return;
            }
            landing = std::move(r.waiting.front());
            r.waiting.pop_front();
            if (!r.waiting.empty() && !r.called) {
                r.called = true;
                callTakeUp();
            }
        }
        run(landing, true);
    }
}

// Among the end's last steps, every job having ended: what must follow each job runs, the
// windows' reactions go and the screen tasks waiting on a job are dropped.
void landAtEnd()
{
    Runway &r = runway();
    r.endStep = false;
    std::deque<Landing> left;
    {
        const std::lock_guard lock(r.mutex);
        left.swap(r.waiting);
        r.called = false; // a take-up still posted finds nothing
    }
    for (Landing &landing : left)
        run(landing, false);
}

std::stop_source startAside(JobStage stage, std::function<void(std::stop_token)> work, Landing landing,
                            std::stop_source stop)
{
    Runway &r = runway();
    if (!r.endStep) {
        r.endStep = true;
        at_program_end(QCoreApplication::instance(), [] { landAtEnd(); });
    }
    landing.counted = true;
    ++underway();
    return start_job(
        stage,
        [work = std::move(work), landing = std::move(landing)](std::stop_token token) mutable {
            work(token);
            work = nullptr; // what the work holds goes on this thread
            hand(std::move(landing));
        },
        std::move(stop));
}

} // namespace

std::stop_source run_aside(JobStage stage, std::function<void(std::stop_token)> work, QObject *context,
                           std::function<void()> then, std::function<void()> after, std::stop_source stop)
{
    Landing landing;
    landing.context = context;
    landing.hasContext = context != nullptr;
    landing.then = std::move(then);
    landing.after = std::move(after);
    return startAside(stage, std::move(work), std::move(landing), std::move(stop));
}

void land_on_screen(const QPointer<QObject> &context, std::function<void()> fn)
{
    Landing landing;
    landing.context = context;
    landing.hasContext = true;
    landing.then = std::move(fn);
    hand(std::move(landing));
}

void land_on_screen(std::function<void()> fn)
{
    Landing landing;
    landing.then = std::move(fn);
    hand(std::move(landing));
}

int aside_underway()
{
    return underway();
}

namespace detail {

std::stop_source run_aside_or_drop(JobStage stage, std::function<void(std::stop_token)> work, QObject *context,
                                   std::function<void()> resume, std::function<void()> dropped, std::stop_source stop)
{
    Landing landing;
    landing.context = context;
    landing.hasContext = true;
    landing.then = std::move(resume);
    landing.dropped = std::move(dropped);
    return startAside(stage, std::move(work), std::move(landing), std::move(stop));
}

} // namespace detail

} // namespace core
