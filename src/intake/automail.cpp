#include "intake/automail.h"

#include "intake/fetch.h"
#include "platform/asidedelivery.h"
#include "platform/lqerror.h"

namespace intake {

using namespace platform;

namespace {

struct Round {
    bool active = false;
    QString silence; // why the server was given up on, "" while it answers
};

Round &round()
{
    static Round r;
    return r;
}

QString recipientText(const OutgoingMail &mail)
{
    return mail.to.join(QStringLiteral(", "));
}

void logNotSent(const OutgoingMail &mail, int number, const QString &why)
{
    log_quietly(number, QStringLiteral("The automatic mail to %1 was not sent: %2").arg(recipientText(mail), why),
                QStringLiteral("Mailfrm"), QStringLiteral("send_auto_mail"));
}

} // namespace

AutoMailRound::AutoMailRound() : m_outer(!round().active)
{
    if (m_outer)
        round() = Round{true, {}};
}

AutoMailRound::~AutoMailRound()
{
    if (m_outer)
        round() = Round{};
}

void send_auto_mail(const OutgoingMail &mail)
{
    Round &r = round();
    if (!r.silence.isEmpty()) {
        const QString why =
            QStringLiteral("not tried, since an earlier one of this fetch met no answer (%1)").arg(r.silence);
        logNotSent(mail, errnum::Network, why);
        throw LqError(errnum::Network, why, QStringLiteral("SmtpSender"), QStringLiteral("send"));
    }
    const SendOutcome out = deliverAside(mail);
    if (out.kind == SendOutcome::Accepted)
        return;
    const int number = out.number ? out.number : errnum::Mail;
    logNotSent(mail, number, out.text);
    if (out.unanswered && r.active)
        r.silence = out.text;
    throw LqError(number, out.text, QStringLiteral("SmtpSender"), QStringLiteral("send"));
}

} // namespace intake
