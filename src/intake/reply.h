#pragma once

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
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
// Tells the user what became of the reply to `to`: its error through the reply window's error
// trap (logged), else a row that waits; nothing for a reply that went and is logged.
void tell_reply_end(const QString &to, const ReplyOutcome &outcome);

struct ReplyClosing;

// A reply on its way, as its window holds it.
class ReplyUnderway {
public:
    ReplyUnderway() = default;
    // From the Send until the reply's end or the window's close.
    bool underway() const { return m_stop.stop_possible(); }
    // The server has taken it, or its last bytes: nothing of it is the user's to lose any more.
    bool taken() const { return m_taken && m_taken->load(); }
    // The window closes on the reply: it is broken off, or withdrawn when nothing of it went. Its
    // own end then tells the user, once and in the window's stead, of a reply the server took or
    // may have (tell_reply_end), and then runs `then`; both on the screen thread from the main
    // loop, nothing at the program's end. The window's done does not run.
    void close(std::function<void()> then = {});

private:
    friend ReplyUnderway send_direct_reply(const QString &, const QString &, const QString &, const QString &,
                                           QObject *, std::function<void(const ReplyOutcome &)>);
    std::stop_source m_stop{std::nostopstate};
    std::shared_ptr<ReplyClosing> m_closing;
    std::shared_ptr<std::atomic_bool> m_taken; // set by the reply's thread
};

// Sends the reply through the program's sender off the screen thread and returns at once.
// As the server takes it, it is kept in the program folder and logged as one sentitems_tbl
// row from that thread, whatever the screen thread or the window do meanwhile; a database held
// elsewhere leaves the row waiting for it (ReplyRecord), never dropped, also across the
// program's end. Then done runs on the screen thread while context lives. A failing send logs
// nothing and reports its error; one that may have arrived (its last bytes went, no answer came)
// is logged, then reported, naming its recipient and subject. Closed (ReplyUnderway::close), it
// tells what there is to tell itself; broken off by the program's end, it reports nothing,
// logged only when it may have arrived. Throws LqError at once when the recipient cannot be
// resolved.
ReplyUnderway send_direct_reply(const QString &to, const QString &subject, const QString &text, const QString &account,
                                QObject *context, std::function<void(const ReplyOutcome &)> done);

} // namespace intake
