#pragma once

#include "platform/asidedelivery.h"

#include <QString>

#include <stop_token>

namespace intake {

// The reply window's text: three empty lines to write in, the marker line, then
// the answered mail unchanged.
QString reply_text(const QString &originalBody);
QString reply_subject_text(const QString &subject); // "Re: " + subject

// The address a reply goes to: the To text trimmed when it is an address, else
// resolved; throws LqError when it cannot be resolved.
QString resolve_reply_recipient(const QString &toText);

// Sends the reply through the program's sender, off the screen thread, and logs it as one
// sentitems_tbl row; returns the row's sentid. A failing send logs nothing and throws; one
// that may have arrived (its last bytes went, no answer came) is logged, then throws.
// Broken off or withdrawn through stop, it returns 0 quietly, logged only when it may have
// arrived.
qint64 send_direct_reply(const QString &to, const QString &subject, const QString &text, const QString &account,
                         std::stop_token stop = {});

} // namespace intake
