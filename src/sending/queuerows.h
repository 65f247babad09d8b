#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

namespace sending {

// The state of each mail of a mailing by its place in the list ("sent", "pending", ...).
QHash<int, QString> queue_row_states(const QSqlDatabase &db, qint64 mailingid);

// Takes a recipient out of a mailing under way: his mail, while still to go or in
// doubt, is not sent. The mailing is closed when nothing is left to send. Returns whether his mail
// was still to go.
bool drop_queued_row(const QSqlDatabase &db, qint64 mailingid, int pos);

} // namespace sending
