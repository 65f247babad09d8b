#include "sending/queuerows.h"

#include "platform/sqldb.h"

#include <QSqlQuery>

namespace sending {

using namespace platform;

QHash<int, QString> queue_row_states(const QSqlDatabase &db, qint64 mailingid)
{
    QHash<int, QString> states;
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT pos, state FROM send_queue_tbl WHERE mailingid = ?"), {mailingid});
    while (q.next())
        states.insert(q.value(0).toInt(), q.value(1).toString());
    return states;
}

bool drop_queued_row(const QSqlDatabase &db, qint64 mailingid, int pos)
{
    sql::Transaction tx(db);
    const QSqlQuery q = sql::exec(db,
                                  QStringLiteral("UPDATE send_queue_tbl SET state = 'dropped' WHERE mailingid = ? AND "
                                                 "pos = ? AND state = 'pending'"),
                                  {mailingid, pos});
    const bool dropped = q.numRowsAffected() > 0;
    sql::exec(db,
              QStringLiteral("UPDATE send_mailing_tbl SET state = 'done' WHERE mailingid = ? AND state = 'open' AND "
                             "NOT EXISTS (SELECT 1 FROM send_queue_tbl WHERE mailingid = ? AND state IN "
                             "('pending', 'attempting'))"),
              {mailingid, mailingid});
    tx.commit();
    return dropped;
}

} // namespace sending
