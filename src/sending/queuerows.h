#pragma once

#include "sending/sendqueue.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace sending {

// The state of each mail of a mailing by its place in the list ("sent", "pending", ...);
// a mail still to go that the server deferred reads "deferred".
QHash<int, QString> queue_row_states(const QSqlDatabase &db, qint64 mailingid);

// Takes a recipient out of a mailing under way: his mail, while still to go or in
// doubt, is not sent. The mailing is closed when nothing is left to send. Returns whether his mail
// was still to go.
bool drop_queued_row(const QSqlDatabase &db, qint64 mailingid, int pos);

// A mailing begun earlier as the manager lists it: its recipients in list order.
struct QueuedMailing {
    bool found = false;
    bool list = true;
    QString account; // mail_account_query
    struct Recipient {
        int pos = 0;
        QString address;
    };
    QVector<Recipient> recipients;
};
QueuedMailing queued_mailing(const QSqlDatabase &db, qint64 mailingid);

// The mail a queued recipient gets, as it goes out and is logged.
BuiltMail queued_mail(const QSqlDatabase &db, qint64 mailingid, int pos);

// The recipients the mailing's mails were refused for, in list order, with the reason.
struct RefusedMail {
    QString address;
    QString reason;
};
QList<RefusedMail> refused_with_reasons(const QSqlDatabase &db, qint64 mailingid);

} // namespace sending
