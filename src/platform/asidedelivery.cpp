#include "platform/asidedelivery.h"

#include "platform/lqerror.h"
#include "platform/screenwait.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace platform {

void AsideStop::breakOff()
{
    const std::lock_guard lock(m_mutex);
    m_requested = true;
    if (m_sender)
        m_sender->breakOff(m_requested);
}

bool AsideStop::requested() const
{
    return m_requested;
}

SendOutcome deliverAside(const OutgoingMail &mail, AsideStop *stop)
{
    // A sign-on the sender may need asks the user: here, not on the worker.
    MailSender &sender = defaultSender();
    auto *smtp = dynamic_cast<SmtpSender *>(&sender);
    static std::mutex oneAtATime;
    const auto deliver = [&] {
        SendOutcome out;
        try {
            const std::lock_guard lock(oneAtATime);
            if (stop) {
                const std::lock_guard stopLock(stop->m_mutex);
                if (stop->m_requested) {
                    out.kind = SendOutcome::Failed;
                    out.number = errnum::Mail;
                    out.text = QStringLiteral("Sending was stopped before the mail went.");
                    return out;
                }
                stop->m_sender = smtp;
            }
            // A stop breaks off this mail alone: the mails queued behind it still go.
            out = smtp && stop ? smtp->deliver(mail, stop->m_requested) : sender.deliver(mail);
        } catch (const std::exception &e) {
            out.kind = SendOutcome::Failed;
            out.number = errnum::Mail;
            out.text = QString::fromUtf8(e.what());
        }
        if (stop) {
            const std::lock_guard stopLock(stop->m_mutex);
            stop->m_sender = nullptr;
        }
        return out;
    };
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return deliver();
    SendOutcome out;
    ScreenWait waiting;
    std::thread worker([&] {
        out = deliver();
        waiting.finish();
    });
    // When the program ends meanwhile the mail is broken off.
    waiting.wait(QEventLoop::AllEvents, -1, [smtp] {
        if (smtp)
            smtp->cancel();
    });
    worker.join();
    return out;
}

} // namespace platform
