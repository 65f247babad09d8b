#pragma once

#include <QString>

namespace sending {

// A mail's states in send_queue_tbl (see QueueState in sendqueue.h).
inline const QString kPending = QStringLiteral("pending");
inline const QString kAttempting = QStringLiteral("attempting");
inline const QString kSent = QStringLiteral("sent");
inline const QString kRefused = QStringLiteral("refused");
inline const QString kSkipped = QStringLiteral("skipped");
inline const QString kDropped = QStringLiteral("dropped");
inline const QString kReserved = QStringLiteral("reserved");
// In doubt and given up on: handed over whole, the reply lost; the server may have it.
inline const QString kUnconfirmed = QStringLiteral("unconfirmed");
// Not stored: how a pending mail the server deferred reads (its reply kept as detail).
inline const QString kDeferred = QStringLiteral("deferred");

// A mailing's states in send_mailing_tbl: open while mails of it may still go, done
// when none is left to go, dropped when the user gave it up.
inline const QString kMailingOpen = QStringLiteral("open");
inline const QString kMailingDone = QStringLiteral("done");
inline const QString kMailingDropped = QStringLiteral("dropped");

} // namespace sending
