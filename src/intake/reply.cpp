#include "intake/reply.h"

#include "core/aside.h"
#include "core/checks.h"
#include "core/database.h"
#include "core/prompts.h"
#include "core/restoring/backup.h"
#include "core/restoring/backupfiles.h"
#include "core/settings.h"
#include "intake/fetch.h"
#include "intake/mailtable.h"
#include "intake/replyrecord.h"
#include "platform/asidedelivery.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/programendbound.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

#include <optional>

namespace intake {

using namespace platform;

QString reply_text(const QString &originalBody)
{
    return QStringLiteral("\r\n\r\n\r\n-----Your Original Message-----\r\n") + originalBody;
}

QString reply_subject_text(const QString &subject)
{
    return QStringLiteral("Re: ") + subject;
}

QString resolve_reply_recipient(const QString &toText)
{
    const QString to = toText.trimmed();
    if (core::valid_email(to))
        return to;
    return resolveAddress(to);
}

void tell_reply_record_waits(const QString &to, const ReplyOutcome &outcome)
{
    // A record the program folder could not take lives in memory only.
    const QString kept = outcome.recordKept ? QStringLiteral("The record is kept")
                                            : QStringLiteral("The record is kept until the program ends");
    core::msgbox(QStringLiteral("The reply to %1 was sent, but the database could not take its record now (%2). "
                                "%3 and written to the sent items once the database is free.")
                     .arg(to.trimmed(), outcome.recordWaits, kept),
                 core::MsgButtons::Ok, {}, core::MsgIcon::Information);
}

void tell_reply_end(const QString &to, const ReplyOutcome &outcome)
{
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception &e) {
            trap(e, QStringLiteral("Showdetails"), QStringLiteral("send_b"));
        }
        return;
    }
    if (!outcome.recordWaits.isEmpty())
        tell_reply_record_waits(to, outcome);
}

// What the window's close asked of its reply. Screen thread only.
struct ReplyClosing {
    bool closed = false;
    bool ended = false; // the reply's end has been handled
    std::function<void()> then;
};

void ReplyUnderway::close(std::function<void()> then)
{
    const std::shared_ptr<ReplyClosing> closing = std::exchange(m_closing, nullptr);
    const std::stop_source stop = std::exchange(m_stop, std::stop_source(std::nostopstate));
    if (!closing || closing->ended) {
        if (then)
            then();
        return;
    }
    closing->closed = true;
    closing->then = std::move(then);
    stop.request_stop();
}

namespace {

// Replies whose ends the screen thread has not handled yet. Each writes its row into the
// database as the server takes it: a restore meanwhile could leave it in the file it replaces.
int &repliesUnderway()
{
    static int count = 0;
    static const bool blocking = [] {
        core::add_restore_blocker([] {
            return count > 0 ? QStringLiteral("A reply is being sent. Please wait until it has ended before "
                                              "restoring a backup.")
                             : QString();
        });
        return true;
    }();
    (void)blocking;
    return count;
}

} // namespace

ReplyUnderway send_direct_reply(const QString &to, const QString &subject, const QString &text, const QString &account,
                                QObject *context, std::function<void(const ReplyOutcome &)> done)
{
    const QString address = resolve_reply_recipient(to);
    const QString body = normalize_line_ends(text);
    OutgoingMail mail;
    mail.to = {address};
    mail.subject = subject.trimmed();
    mail.textBody = body;
    // A sign-on the sender may need asks the user: here, not on the worker.
    std::shared_ptr<MailSender> sender = defaultSender();
    struct Sending {
        SendOutcome out;
        bool stopped = false;
        ReplyRow row;
        std::optional<ReplyRecord> record;
        bool logged = false;
        QString notLogged; // why the database did not take the row on the reply's thread
        ReplyOutcome result;
    };
    auto sending = std::make_shared<Sending>();
    sending->row = {core::sql_value(to), core::sql_value(subject), core::sql_value(body), core::sql_value(account), {}};
    const QString database = core::database_path();
    const auto taken = [sending] {
        return sending->out.kind == SendOutcome::Accepted || sending->out.kind == SendOutcome::Unknown;
    };
    auto tookIt = std::make_shared<std::atomic_bool>(false);
    const auto work = [sending, mail, sender = std::move(sender), database, taken,
                       tookIt](std::stop_token stop) mutable {
        sending->out = deliverInTurn(mail, std::move(sender), stop);
        sending->stopped = stop.stop_requested();
        // A reply whose last bytes went may have arrived, broken off by the user or never
        // answered by the server: the log keeps it so the audit finds it. Written as the server
        // takes it, as a mailing logs its mails, whatever the screen thread is busy with.
        if (!taken())
            return;
        tookIt->store(true);
        sending->row.date = core::sent_date_text(Clock::now());
        // Kept in the program folder first: whatever keeps the database from taking it now,
        // a reply the server took gets its row, once.
        sending->record.emplace(sending->row);
        try {
            core::restoring::OwnConnection own(QStringLiteral("reply"));
            const QSqlDatabase db = sql::openSqlite(database, own.name());
            // Close and the program's end wait for no database held elsewhere.
            sql::setBreakableBusyWait(db, &stop);
            sending->result.sentid = sending->record->write(db);
            sending->logged = true;
        } catch (const LqError &e) {
            // Held elsewhere (another program, an export reading it) or not writable here: the
            // row waits for the database, tried again as the reply's end lands and after.
            sending->notLogged = e.description();
        } catch (const std::exception &e) {
            sending->notLogged = QString::fromLocal8Bit(e.what());
        }
    };
    // Replies waiting on one silent server end alike: each in doubt says which it is.
    const QString named = QStringLiteral("Reply to %1, subject \"%2\": ").arg(address, mail.subject);
    ++repliesUnderway();
    ReplyUnderway underway;
    underway.m_closing = std::make_shared<ReplyClosing>();
    underway.m_taken = std::move(tookIt);
    const auto log = [sending, named, taken, closing = underway.m_closing, to] {
        --repliesUnderway();
        closing->ended = true;
        const SendOutcome &out = sending->out;
        const auto failure = [&out, &named] {
            const QString text = out.kind == SendOutcome::Unknown ? named + out.text : out.text;
            return std::make_exception_ptr(LqError(out.number ? out.number : errnum::Mail, text,
                                                   QStringLiteral("SmtpSender"), QStringLiteral("send")));
        };
        if (!taken()) {
            if (!sending->stopped)
                sending->result.error = failure();
        } else {
            if (!sending->logged && !write_or_wait(*sending->record, &sending->result.recordWaits) &&
                sending->result.recordWaits.isEmpty())
                sending->result.recordWaits =
                    sending->notLogged.isEmpty() ? QStringLiteral("the database is not open") : sending->notLogged;
            sending->result.recordKept = !sending->record->path().isEmpty();
            // One the window's close broke off at the server's last answer may have arrived as well.
            if (out.kind == SendOutcome::Unknown && (!sending->stopped || closing->closed))
                sending->result.error = failure();
        }
        if (!closing->closed || platform::programEndAsked())
            return;
        // Its window was closed on it: a user who thinks Close stopped a reply the server took, or
        // may have, would send it again. Told from here, once, whatever became of the window; one
        // nothing of which went is withdrawn without a word. What the close asked for comes after:
        // a window it brings back would cover the message.
        const ReplyOutcome told = taken() ? sending->result : ReplyOutcome{};
        core::land_on_screen([to, told, then = std::move(closing->then)] {
            tell_reply_end(to, told);
            if (then)
                then();
        });
    };
    underway.m_stop = core::run_aside(
        core::JobStage::Mail, work, context,
        [sending, closing = underway.m_closing, done = std::move(done)] {
            if (done && !closing->closed)
                done(sending->result);
        },
        log);
    return underway;
}

} // namespace intake
