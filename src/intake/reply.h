#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <stop_token>

class QObject;

namespace intake {

// The reply window's text: three empty lines to write in, the marker line, then
// the answered mail unchanged.
QString reply_text(const QString &originalBody);
QString reply_subject_text(const QString &subject); // "Re: " + subject

// The address a reply goes to: the To text trimmed when it is an address, else
// resolved; throws LqError when it cannot be resolved.
QString resolve_reply_recipient(const QString &toText);

// What became of a reply once its sending has ended.
struct ReplyOutcome {
    qint64 sentid = 0;        // its sentitems_tbl row; 0 when none was written
    std::exception_ptr error; // the failure to report, if any
    QString recordWaits;      // why its row waits for the database; "" once it is written
    bool recordKept = false;  // a row that waits is kept in the program folder, across the program's end
};

// Tells the user that the reply to `to` went while its row waits for the database (outcome's
// recordWaits), and how long its record is kept.
void tell_reply_record_waits(const QString &to, const ReplyOutcome &outcome);

// Sends the reply through the program's sender off the screen thread and returns at once.
// As the server takes it, it is kept in the program folder and logged as one sentitems_tbl
// row from that thread, whatever the screen thread or the window do meanwhile; a database held
// elsewhere leaves the row waiting for it (ReplyRecord), never dropped, also across the
// program's end. Then done runs on the screen thread while context lives. A failing send logs nothing and reports its
// error; one that may have arrived (its last bytes went, no answer came) is logged, then reported, naming its recipient
// and subject. Broken off or withdrawn through the returned stop, it reports nothing, logged only when it may have
// arrived; but one the server took whose row waits is told once (tell_reply_record_waits) through the screen's way
// back, context or not, and done does not run. Throws LqError at once when the recipient cannot be resolved.
std::stop_source send_direct_reply(const QString &to, const QString &subject, const QString &text,
                                   const QString &account, QObject *context,
                                   std::function<void(const ReplyOutcome &)> done);

} // namespace intake
