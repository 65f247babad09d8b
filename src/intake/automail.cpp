#include "intake/automail.h"

#include "core/aside.h"
#include "intake/fetch.h"
#include "platform/asidedelivery.h"
#include "platform/lqerror.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace intake {

using namespace platform;

namespace {

QString recipientText(const OutgoingMail &mail)
{
    return mail.to.join(QStringLiteral(", "));
}

struct NotSent {
    QString recipients;
    int number;
    QString why;
};

int &underway()
{
    static int n = 0;
    return n;
}

} // namespace

// The mails of one round, handed from the fetch on the screen thread to the job that sends
// them. The job owns it with the fetch, so either may go first.
struct AutoMailRound::Outbox {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<OutgoingMail> mails;
    bool closed = false;          // the fetch hands over no more
    std::vector<NotSent> notSent; // written by the job, logged on the screen thread once it has ended
    std::shared_ptr<MailSender> sender;

    void send(std::stop_token stop)
    {
        QString silence; // why the server was given up on, "" while it answers
        for (;;) {
            OutgoingMail mail;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, stop, [this] { return closed || !mails.empty(); });
                if (mails.empty()) {
                    if (closed)
                        break;
                    // Stopped (the program's end) while the fetch may still hand mails over.
                    closed = true;
                    break;
                }
                mail = std::move(mails.front());
                mails.pop_front();
            }
            if (!silence.isEmpty()) {
                notSent.push_back(
                    {recipientText(mail), errnum::Network,
                     QStringLiteral("not tried, since an earlier one of this fetch met no answer (%1)").arg(silence)});
                continue;
            }
            const SendOutcome out = deliverInTurn(mail, sender, stop);
            if (out.kind == SendOutcome::Accepted)
                continue;
            notSent.push_back({recipientText(mail), out.number ? out.number : errnum::Mail, out.text});
            if (out.unanswered || stop.stop_requested())
                silence = out.text;
        }
        sender.reset(); // a sender replaced meanwhile ends here, off the screen thread
        // Handed over after the stop: never tried.
        const std::lock_guard lock(mutex);
        for (const OutgoingMail &mail : mails)
            notSent.push_back(
                {recipientText(mail), errnum::Mail, QStringLiteral("Sending was stopped before the mail went.")});
        mails.clear();
    }

    void logNotSent()
    {
        for (const NotSent &n : notSent)
            log_quietly(n.number, QStringLiteral("The automatic mail to %1 was not sent: %2").arg(n.recipients, n.why),
                        QStringLiteral("Mailfrm"), QStringLiteral("send_auto_mail"));
        notSent.clear();
    }
};

namespace {

std::shared_ptr<AutoMailRound::Outbox> &current()
{
    static std::shared_ptr<AutoMailRound::Outbox> box;
    return box;
}

// The round's job starts with its first mail: a round without one costs nothing.
std::shared_ptr<AutoMailRound::Outbox> startSending()
{
    auto box = std::make_shared<AutoMailRound::Outbox>();
    // A sign-on the sender may need asks the user: here, not on the worker.
    box->sender = defaultSender();
    ++underway();
    core::run_aside(
        core::JobStage::Mail, [box](std::stop_token stop) { box->send(stop); }, nullptr, {},
        [box] {
            box->logNotSent();
            --underway();
        });
    return box;
}

void close(const std::shared_ptr<AutoMailRound::Outbox> &box)
{
    if (!box)
        return;
    {
        const std::lock_guard lock(box->mutex);
        box->closed = true;
    }
    box->changed.notify_all();
}

bool &roundActive()
{
    static bool active = false;
    return active;
}

} // namespace

AutoMailRound::AutoMailRound() : m_outer(!roundActive())
{
    if (m_outer)
        roundActive() = true;
}

AutoMailRound::~AutoMailRound()
{
    if (!m_outer)
        return;
    roundActive() = false;
    close(std::exchange(current(), nullptr));
}

void send_automatic_mail(const OutgoingMail &mail)
{
    std::shared_ptr<AutoMailRound::Outbox> box = current();
    if (!box) {
        box = startSending();
        if (roundActive())
            current() = box;
    }
    {
        const std::lock_guard lock(box->mutex);
        box->mails.push_back(mail);
    }
    box->changed.notify_all();
    if (!roundActive())
        close(box); // a mail on its own is a round of its own
}

int automatic_mails_underway()
{
    return underway();
}

} // namespace intake
