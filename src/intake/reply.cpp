#include "intake/reply.h"

#include "core/aside.h"
#include "core/checks.h"
#include "core/database.h"
#include "core/settings.h"
#include "intake/mailtable.h"
#include "platform/asidedelivery.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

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

std::stop_source send_direct_reply(const QString &to, const QString &subject, const QString &text,
                                   const QString &account, QObject *context,
                                   std::function<void(const ReplyOutcome &)> done)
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
        ReplyOutcome result;
    };
    auto sending = std::make_shared<Sending>();
    const auto work = [sending, mail, sender = std::move(sender)](std::stop_token stop) mutable {
        sending->out = deliverInTurn(mail, std::move(sender), stop);
        sending->stopped = stop.stop_requested();
    };
    const auto log = [sending, to, subject, body, account] {
        const SendOutcome &out = sending->out;
        const auto failure = [&out] {
            return std::make_exception_ptr(LqError(out.number ? out.number : errnum::Mail, out.text,
                                                   QStringLiteral("SmtpSender"), QStringLiteral("send")));
        };
        if (out.kind != SendOutcome::Accepted && out.kind != SendOutcome::Unknown) {
            if (!sending->stopped)
                sending->result.error = failure();
            return;
        }
        // A reply whose last bytes went may have arrived, broken off by the user or never
        // answered by the server: the log keeps it so the audit finds it.
        try {
            QSqlQuery q =
                sql::exec(core::db_conn(),
                          QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                         "lqx_sentaccount, lqx_sentmailid) VALUES (?, ?, ?, ?, ?, '')"),
                          {core::sql_value(to), core::sql_value(subject), core::sent_date_text(Clock::now()),
                           core::sql_value(body), core::sql_value(account)});
            sending->result.sentid = q.lastInsertId().toLongLong();
        } catch (...) {
            sending->result.error = std::current_exception();
            return;
        }
        if (out.kind == SendOutcome::Unknown && !sending->stopped)
            sending->result.error = failure();
    };
    return core::run_aside(
        core::JobStage::Mail, work, context,
        [sending, done = std::move(done)] {
            if (done)
                done(sending->result);
        },
        log);
}

} // namespace intake
