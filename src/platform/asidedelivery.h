#pragma once

#include "platform/mailsender.h"

#include <stop_token>

namespace platform {

// Hands a mail to the default sender on a worker thread. On the screen thread that thread
// goes on handling its events meanwhile, so no window waits on the mail server; when the
// program ends meanwhile the mail is broken off. Other threads simply wait. One mail at a
// time goes through the default sender, whoever asks; the mail keeps the sender it began
// with until it has ended, whatever the mail settings become meanwhile.
// stop is the caller's own (a window's Close): a mail still waiting for its turn is
// withdrawn at once, one on its way is broken off (Unknown once its last bytes went, else
// Failed); the mails others handed over, queued behind it, still go.
SendOutcome deliverAside(const OutgoingMail &mail, std::stop_token stop = {});

} // namespace platform
