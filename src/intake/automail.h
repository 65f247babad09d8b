#pragma once

#include "platform/mailsender.h"

namespace intake {

// The automatic mails of one fetch (responses and unsubscribe confirmations). Once the
// mail server could not be reached or stopped answering, the rest of the round sends
// none: a silent server costs one time-out per fetch, not one per mail. A round begun
// inside another joins it.
class AutoMailRound {
public:
    AutoMailRound();
    ~AutoMailRound();
    AutoMailRound(const AutoMailRound &) = delete;
    AutoMailRound &operator=(const AutoMailRound &) = delete;

private:
    bool m_outer = false;
};

// Sends one automatic mail off the screen thread; throws LqError when it did not go,
// and without trying when the round's server stopped answering. Either is logged.
void send_auto_mail(const platform::OutgoingMail &mail);

} // namespace intake
