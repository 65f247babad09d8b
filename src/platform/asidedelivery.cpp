#include "platform/asidedelivery.h"

#include "platform/lqerror.h"

#include <QScopeGuard>

#include <condition_variable>
#include <mutex>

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

} // namespace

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

} // namespace platform
