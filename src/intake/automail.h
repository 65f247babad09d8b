#pragma once

#include "platform/mailsender.h"

#include <memory>

namespace intake {

// The automatic mails of one fetch (responses and unsubscribe confirmations). They go in
// order, off the screen thread, while the fetch goes on: the fetch never waits for a mail
// server. Once the mail server could not be reached or stopped answering, the rest of the
// round sends none: a silent server costs one time-out per fetch, not one per mail. A
// round begun inside another joins it.
class AutoMailRound {
public:
    AutoMailRound();
    ~AutoMailRound();
    AutoMailRound(const AutoMailRound &) = delete;
    AutoMailRound &operator=(const AutoMailRound &) = delete;

    struct Outbox;

private:
    bool m_outer = false;
};

// Hands one automatic mail to the round's sending; a mail that does not go is named in the
// error log, as is every one not tried once the round's server stopped answering.
void send_automatic_mail(const platform::OutgoingMail &mail);

// Rounds whose mails are still being sent or whose ends are not yet logged (tests).
int automatic_mails_underway();

} // namespace intake
