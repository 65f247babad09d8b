#pragma once

#include "platform/mailsender.h"

#include <atomic>
#include <mutex>

namespace platform {

// Lets a window break off the one mail it handed over aside (its Close); the mails others
// handed over, queued behind it, still go.
class AsideStop {
public:
    // From the thread that waits in deliverAside: the mail is broken off at once, or never
    // handed over. Broken off after its last bytes went, it is Unknown; else Failed.
    void breakOff();
    bool requested() const;

private:
    friend SendOutcome deliverAside(const OutgoingMail &mail, AsideStop *stop);
    std::mutex m_mutex;
    SmtpSender *m_sender = nullptr; // while the mail is on its way
    std::atomic_bool m_requested = false;
};

// Hands a mail to the default sender on a worker thread. On the screen thread that thread
// goes on handling its events meanwhile, so no window waits on the mail server; when the
// program ends meanwhile the mail is broken off. Other threads simply wait. One mail at a
// time goes through the default sender, whoever asks.
SendOutcome deliverAside(const OutgoingMail &mail, AsideStop *stop = nullptr);

} // namespace platform
