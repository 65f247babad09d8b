#include "platform/asidedelivery.h"

#include "platform/lqerror.h"
#include "platform/screenwait.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The turns of the mails handed over aside: one at a time, and a mail waiting for its
// turn sees its stop at once.
class Turns {
public:
    bool take(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait(lock, stop, [this] { return !m_busy; }))
            return false;
        m_busy = true;
        return true;
    }
    void give()
    {
        const std::lock_guard lock(m_mutex);
        m_busy = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_busy = false;
};

Turns &turns()
{
    static Turns t;
    return t;
}

SendOutcome deliverInTurn(const OutgoingMail &mail, std::shared_ptr<MailSender> sender, std::stop_token stop)
{
    SendOutcome out;
    if (!turns().take(stop)) {
        out.kind = SendOutcome::Failed;
        out.number = errnum::Mail;
        out.text = QStringLiteral("Sending was stopped before the mail went.");
        return out;
    }
    {
        const auto done = qScopeGuard([] { turns().give(); });
        try {
            out = sender->deliver(mail, stop);
        } catch (const std::exception &e) {
            out.kind = SendOutcome::Failed;
            out.number = errnum::Mail;
            out.text = QString::fromUtf8(e.what());
        }
    }
    // A sender replaced meanwhile ends here, off the screen thread, once its last mail has.
    sender.reset();
    return out;
}

} // namespace

SendOutcome deliverAside(const OutgoingMail &mail, std::stop_token stop)
{
    // A sign-on the sender may need asks the user: here, not on the worker.
    std::shared_ptr<MailSender> sender = defaultSender();
    // The mail's own stop: the caller's, or the program's end while the screen thread waits.
    std::stop_source own;
    const std::stop_callback forward(stop, [&own] { own.request_stop(); });
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return deliverInTurn(mail, std::move(sender), own.get_token());
    SendOutcome out;
    ScreenWait waiting;
    std::thread worker([&, sender = std::move(sender)]() mutable {
        out = deliverInTurn(mail, std::move(sender), own.get_token());
        waiting.finish();
    });
    waiting.wait(QEventLoop::AllEvents, -1, own);
    worker.join();
    return out;
}

} // namespace platform
