#pragma once

#include "sending/sendqueue.h"

#include <QSqlDatabase>
#include <QStringList>

// A list mailing of the offer to these recipients, opened and not yet sent: its id.
inline qint64 openOfferMailing(const QSqlDatabase &db, const QStringList &to, const QString &fromAddress)
{
    sending::MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Our offer. Reply with Keyword Entry no: to stop.");
    for (const QString &a : to)
        spec.rows.append({a, QStringLiteral("Offer"), QStringLiteral("Dear")});
    return sending::prepare_mailing(db, spec, fromAddress);
}
