#include "sending/sendbatch.h"

#include "core/aside.h"
#include "core/database.h"
#include "core/programend.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "sending/mailingrun.h"

#include <QPointer>
#include <QSqlDatabase>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace sending {

struct SendBatch::Worker {
    std::stop_source stop;   // Stop, the batch's end or the program's end
    std::stop_source ending; // the program's end
    bool runEnded = false;   // its database work is over; under the registry's mutex
};

namespace {

SendBatch::SenderFactory &factorySlot()
{
    static SendBatch::SenderFactory f;
    return f;
}

// The workers running, whatever became of their batches. Never destroyed: a worker may
// still be on its way out when static objects go (the program's end joins it).
struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<std::shared_ptr<SendBatch::Worker>> running;
};
Workers &workers()
{
    static Workers *w = new Workers;
    return *w;
}

// What the worker says lands on the user-interface thread as every end of work off it does:
// never inside other work that handles events, and only while its batch is there.
template <class F> void postToBatch(const QPointer<QObject> &batch, F f)
{
    core::land_on_screen(batch, [batch, f] { f(static_cast<SendBatch *>(batch.data())); });
}

} // namespace

void SendBatch::setSenderFactory(SenderFactory factory)
{
    factorySlot() = std::move(factory);
}

SendBatch::SendBatch(qint64 mailingid, const platform::MailClientConfig &config, QObject *parent)
    : QObject(parent), m_mailingid(mailingid), m_config(config)
{
}

SendBatch::~SendBatch()
{
    // The run ends on its worker; its result has nowhere to land any more.
    if (m_worker)
        m_worker->stop.request_stop();
}

void SendBatch::stop()
{
    if (m_worker)
        m_worker->stop.request_stop();
}

int SendBatch::runsUnderWay()
{
    Workers &w = workers();
    std::lock_guard lock(w.mutex);
    return int(std::count_if(w.running.begin(), w.running.end(),
                             [](const std::shared_ptr<Worker> &worker) { return !worker->runEnded; }));
}

void SendBatch::stopAllWorkers()
{
    Workers &w = workers();
    std::lock_guard lock(w.mutex);
    for (const std::shared_ptr<Worker> &worker : w.running)
        worker->ending.request_stop();
}

bool SendBatch::waitForWorkers(int timeoutMs)
{
    Workers &w = workers();
    std::unique_lock lock(w.mutex);
    return w.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w.running.empty(); });
}

void SendBatch::start()
{
    const QString path = core::database_path();
    const qint64 id = m_mailingid;
    const platform::MailClientConfig config = m_config;
    const SenderFactory factory = factorySlot();
    const QPointer<QObject> self(this);
    const QString name = QStringLiteral("sendbatch-%1").arg(quintptr(this));
    auto worker = std::make_shared<Worker>();
    m_worker = worker;
    m_running = true;
    {
        Workers &w = workers();
        std::lock_guard lock(w.mutex);
        w.running.insert(worker);
    }
    // A job of the program's end, which stops it as it stops every run, and waits for it.
    const auto run = [self, worker, path, id, config, factory, name](std::stop_token end) {
        const std::stop_callback ending(end, [&worker] { worker->stop.request_stop(); });
        RunReport report;
        QString error;
        int number = 0;
        std::unique_ptr<platform::SmtpSender> sender;
        {
            try {
                QSqlDatabase db = platform::sql::openSqlite(path, name);
                // At the program's end no wait for a database held elsewhere holds it up.
                platform::sql::setBreakableBusyWait(db, &end);
                // The Mail Settings' server, with the From the mailing began with.
                const platform::MailClientConfig own = config_for_mailing(db, id, config);
                sender = factory ? factory(own) : std::make_unique<platform::SmtpSender>(own);
                const Progress progress = [self](int current, int total) {
                    postToBatch(self, [current, total](SendBatch *b) { Q_EMIT b->progress(current, total); });
                };
                report = MailingRun(db, id, *sender, progress, worker->stop.get_token(), end).run();
                db.close();
            } catch (const platform::LqError &e) {
                error = e.description();
                number = e.number();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
                number = platform::errnum::Database;
            }
        }
        QSqlDatabase::removeDatabase(name);
        Workers &w = workers();
        {
            std::lock_guard lock(w.mutex);
            worker->runEnded = true;
        }
        // The result lands before the connection is closed: saying QUIT is no part of it.
        postToBatch(self, [report, error, number](SendBatch *b) {
            b->m_running = false;
            Q_EMIT b->finished(report, error, number);
        });
        sender.reset();
        // Notified under the lock: a waiter cannot see the set empty while this touches it.
        std::lock_guard lock(w.mutex);
        w.running.erase(worker);
        w.ended.notify_all();
    };
    core::start_job(core::JobStage::Mailings, run, worker->ending);
}

} // namespace sending
