#include "sending/queuerows.h"

#include "platform/sqldb.h"
#include "sending/queuestore.h"
#include "sending/sendqueue.h"

#include <QSqlQuery>

namespace sending {

using namespace platform;

QHash<int, QString> queue_row_states(const QSqlDatabase &db, qint64 mailingid)
{
    QHash<int, QString> states;
    // Of the mails still to go, only the server's deferrals keep a detail (its reply).
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT pos, CASE WHEN state = ? AND ifnull(detail, '') <> '' "
                                           "THEN ? ELSE state END FROM send_queue_tbl WHERE mailingid = ?"),
                            {kPending, kDeferred, mailingid});
    while (q.next())
        states.insert(q.value(0).toInt(), q.value(1).toString());
    return states;
}

bool drop_queued_row(const QSqlDatabase &db, qint64 mailingid, int pos)
{
    // A run that could not commit its end leaves rows reserved, and what went in its
    // journal: read that first, so a mail that went is logged, not dropped.
    recover_interrupted_run(db, mailingid);
    sql::Transaction tx(db);
    // Still to go, or in doubt: either way nothing more goes to him. One in doubt may
    // have gone, and is logged as such.
    const int givenUp = give_up_doubt(db, mailingid, pos);
    const QSqlQuery q = sql::exec(db,
                                  QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE mailingid = ? AND "
                                                 "pos = ? AND state IN (?, ?)"),
                                  {kDropped, mailingid, pos, kPending, kReserved});
    const bool dropped = q.numRowsAffected() > 0 || givenUp > 0;
    sql::exec(db,
              QStringLiteral("UPDATE send_mailing_tbl SET state = ? WHERE mailingid = ? AND state = ? AND "
                             "NOT EXISTS (SELECT 1 FROM send_queue_tbl WHERE mailingid = ? AND state IN (?, ?, ?))"),
              {kMailingDone, mailingid, kMailingOpen, mailingid, kPending, kReserved, kAttempting});
    tx.commit();
    return dropped;
}

QueuedMailing queued_mailing(const QSqlDatabase &db, qint64 mailingid)
{
    QueuedMailing out;
    const MailingData m = read_mailing(db, mailingid);
    if (!m.found)
        return out;
    out.found = true;
    out.list = m.list;
    out.account = m.account;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT pos, address FROM send_queue_tbl WHERE mailingid = ? ORDER BY pos"), {mailingid});
    while (q.next())
        out.recipients.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

BuiltMail queued_mail(const QSqlDatabase &db, qint64 mailingid, int pos)
{
    BuiltMail out;
    const MailingData m = read_mailing(db, mailingid);
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT ") + kRowColumns +
                                QStringLiteral(" FROM send_queue_tbl WHERE mailingid = ? AND pos = ?"),
                            {mailingid, pos});
    if (m.found && q.next())
        out.mail = build_mail(m, queue_row(q), out.loggedBody);
    return out;
}

QList<RefusedMail> refused_with_reasons(const QSqlDatabase &db, qint64 mailingid)
{
    recover_interrupted_run(db, mailingid);
    QList<RefusedMail> out;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT address, detail FROM send_queue_tbl WHERE mailingid = ? AND "
                                           "state = ? ORDER BY pos"),
                            {mailingid, kRefused});
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString()});
    return out;
}

} // namespace sending
