#include "intake/reply.h"

#include "core/checks.h"
#include "core/database.h"
#include "core/settings.h"
#include "intake/mailtable.h"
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

qint64 send_direct_reply(const QString &to, const QString &subject, const QString &text, const QString &account,
                         std::stop_token stop)
{
    const QString address = resolve_reply_recipient(to);
    const QString body = normalize_line_ends(text);
    OutgoingMail mail;
    mail.to = {address};
    mail.subject = subject.trimmed();
    mail.textBody = body;
    const SendOutcome out = deliverAside(mail, stop);
    const bool stopped = stop.stop_requested();
    const auto failure = [&out] {
        return LqError(out.number ? out.number : errnum::Mail, out.text, QStringLiteral("SmtpSender"),
                       QStringLiteral("send"));
    };
    if (out.kind != SendOutcome::Accepted && out.kind != SendOutcome::Unknown) {
        if (stopped)
            return 0;
        throw failure();
    }

    // A reply whose last bytes went may have arrived, broken off by the user or never
    // answered by the server: the log keeps it so the audit finds it.
    QSqlQuery q = sql::exec(core::db_conn(),
                            QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                           "lqx_sentaccount, lqx_sentmailid) VALUES (?, ?, ?, ?, ?, '')"),
                            {core::sql_value(to), core::sql_value(subject), core::sent_date_text(Clock::now()),
                             core::sql_value(body), core::sql_value(account)});
    if (out.kind == SendOutcome::Unknown && !stopped)
        throw failure();
    return q.lastInsertId().toLongLong();
}

} // namespace intake
