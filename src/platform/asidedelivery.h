#pragma once

#include "platform/mailsender.h"

#include <memory>
#include <stop_token>

namespace platform {

// Hands a mail to sender and returns once it has ended: for a worker thread, never the
// screen thread (which takes the sender, a sign-on may ask the user, and goes on). One
// mail at a time goes through the default sender, whoever asks; the mail keeps the sender
// it began with until it has ended, whatever the mail settings become meanwhile.
// stop is the mail's own (a window's Close, the program's end): a mail still waiting for
// its turn is withdrawn at once, one on its way is broken off (Unknown once its last bytes
// went, else Failed); the mails others handed over, queued behind it, still go.
SendOutcome deliverInTurn(const OutgoingMail &mail, std::shared_ptr<MailSender> sender, std::stop_token stop = {});

} // namespace platform
