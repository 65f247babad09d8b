#include "core/programend.h"

#include "platform/mailsender.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace core {

namespace {
std::function<void(int)> &handler()
{
    static std::function<void(int)> h;
    return h;
}
int &ends()
{
    static int n = 0;
    return n;
}
} // namespace

void end_program(int code)
{
    ++ends();
    if (handler()) {
        handler()(code);
        return;
    }
    platform::askProgramEnd(); // its deadline runs from here
    QCoreApplication::exit(code);
}

void set_program_end_handler(const std::function<void(int)> &h)
{
    handler() = h;
}

int program_end_count()
{
    return ends();
}

// ---- the jobs

struct EndingJob::Entry {
    JobStage stage;
    std::stop_source stop;
    bool ended = false; // under the registry's mutex
    std::thread thread; // start_job's own, joined by the registry
};

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<EndingJob::Entry>> jobs;

    // Joins the threads of jobs that ended; under the mutex.
    void reap()
    {
        for (auto it = jobs.begin(); it != jobs.end();) {
            if ((*it)->ended) {
                if ((*it)->thread.joinable())
                    (*it)->thread.join(); // it only returns now
                it = jobs.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<EndingJob::Entry> add(JobStage stage, std::stop_source stop)
    {
        auto entry = std::make_shared<EndingJob::Entry>();
        entry->stage = stage;
        entry->stop = std::move(stop);
        install_program_end();
        bool stopAtOnce = false;
        {
            const std::lock_guard lock(mutex);
            reap();
            // Read under the lock: the end takes it after asking, so it either sees this
            // job or this job sees the end.
            stopAtOnce = platform::programEndAsked();
            jobs.push_back(entry);
        }
        if (stopAtOnce)
            entry->stop.request_stop();
        return entry;
    }

    void end(EndingJob::Entry &entry)
    {
        // Notified under the lock: the end cannot see the job gone and go on while the
        // job still touches the registry.
        const std::lock_guard lock(mutex);
        entry.ended = true;
        changed.notify_all();
    }
};

// Never destroyed: a job may still be on its way out when static objects go.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

EndingJob::EndingJob(JobStage stage, std::stop_source stop) : m_entry(registry().add(stage, std::move(stop))) {}

EndingJob::~EndingJob()
{
    registry().end(*m_entry);
}

std::stop_token EndingJob::token() const
{
    return m_entry->stop.get_token();
}

std::stop_source EndingJob::source() const
{
    return m_entry->stop;
}

std::stop_source start_job(JobStage stage, std::function<void(std::stop_token)> work, std::stop_source stop)
{
    Registry &r = registry();
    std::shared_ptr<EndingJob::Entry> entry = r.add(stage, std::move(stop));
    stop = entry->stop;
    // The thread is stored under the lock, before it can be reaped.
    const std::lock_guard lock(r.mutex);
    entry->thread = std::thread([&r, entry, work = std::move(work)]() mutable {
        work(entry->stop.get_token());
        work = nullptr; // what it holds goes before the end may go on
        r.end(*entry);
    });
    return stop;
}

bool end_jobs()
{
    Registry &r = registry();
    const auto deadline = platform::askProgramEnd();
    std::unique_lock lock(r.mutex);
    bool allEnded = true;
    for (const JobStage stage : {JobStage::Mailings, JobStage::Mail, JobStage::Transfers}) {
        const auto ofStage = [stage](const std::shared_ptr<EndingJob::Entry> &e) { return e->stage == stage; };
        // Not under the lock: a job's stop callbacks may end a registration.
        std::vector<std::stop_source> stops;
        for (const auto &entry : r.jobs)
            if (ofStage(entry))
                stops.push_back(entry->stop);
        lock.unlock();
        for (std::stop_source &stop : stops)
            stop.request_stop();
        lock.lock();
        allEnded = r.changed.wait_until(lock, deadline, [&] {
            return std::none_of(r.jobs.begin(), r.jobs.end(), [&](const auto &e) { return ofStage(e) && !e->ended; });
        });
        if (!allEnded)
            break;
    }
    // Jobs of a stage already passed that were started meanwhile were stopped at once.
    if (allEnded)
        allEnded = r.changed.wait_until(lock, deadline, [&] {
            return std::all_of(r.jobs.begin(), r.jobs.end(), [](const auto &e) { return e->ended; });
        });
    r.reap();
    return allEnded;
}

namespace {
struct Step {
    QPointer<QObject> context;
    std::function<void()> run;
};
std::vector<Step> &steps()
{
    static std::vector<Step> s;
    return s;
}
} // namespace

void at_program_end(QObject *context, std::function<void()> step)
{
    install_program_end();
    std::vector<Step> &all = steps();
    all.erase(std::remove_if(all.begin(), all.end(), [](const Step &s) { return !s.context; }), all.end());
    all.push_back({context, std::move(step)});
}

void finish_program_jobs()
{
    platform::askProgramEnd();
    // Its goodbye may wait on the server: said by a job of the end, within its deadline,
    // and none is left to say it from a static destructor after main.
    install_program_end();
    platform::setDefaultSender(nullptr);
    if (!end_jobs())
        platform::endProcessAtOnce("a job did not stop");
    // A step may add or drop others: each runs once, from a copy.
    const std::vector<Step> now = std::exchange(steps(), {});
    for (const Step &step : now)
        if (step.context)
            step.run();
}

void install_program_end()
{
    static std::once_flag once;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    std::call_once(once, [app] {
        QObject::connect(app, &QCoreApplication::aboutToQuit, &finish_program_jobs);
        // A sender the mail settings replace says goodbye off the screen thread, which
        // would otherwise wait on a server that does not answer; the end waits for it.
        platform::setSenderRetirement([](std::shared_ptr<platform::MailSender> replaced) {
            start_job(JobStage::Mail, [replaced = std::move(replaced)](std::stop_token) mutable { replaced.reset(); });
        });
    });
}

} // namespace core
