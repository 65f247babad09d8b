#pragma once

#include "sending/queuerows.h"
#include "sending/sendqueue.h"

#include <QList>
#include <QPair>
#include <QString>

namespace sending {

// What a finished run tells, in one message: the refusals of the whole mailing with
// their reasons (total being the mailing's mails), and the recipients the server
// deferred (address, reply), which stay queued. Empty when there is neither.
QString run_end_text(int total, const QList<RefusedMail> &refused, const QList<QPair<QString, QString>> &deferred);

// The start's offer of a mailing left open: the question, and the one asked when it
// is declined (keep what waits, or drop it). A mailing whose only mails left are ones
// the server deferred was not interrupted: the offer names them as deferred. The rest goes
// from the From the mailing began with: the offer names it when the Mail Settings'
// From (settingsFrom) is another now.
struct UnfinishedOffer {
    QString offer;
    QString keep;
};
UnfinishedOffer unfinished_offer(const QueueState &s, const QString &settingsFrom = {});

} // namespace sending
