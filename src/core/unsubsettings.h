#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <limits>
#include <optional>

namespace core {

// The unsubscribe settings row (unsub_detail), in its column order. A new database
// has none until the Subscription Manager first saves one.
struct UnsubDetail {
    QString unsub_text;
    QString unsub_keyword;
    QString unsub_fontname;
    QString unsub_fontsize;
    bool enable_unsub = false;
    int noformat = -1;
    QString msgname;
    qint64 lasttoken = 300; // -1 when it holds no whole number
};

// No counter of ours comes near the end of the numbers: one past this was set outside the
// program, and counting on from it would run off the end.
inline constexpr qint64 kCounterEnd = std::numeric_limits<qint64>::max() - (qint64(1) << 32);

// A new entry number from the numbering format and the counter; a format outside
// 0..3 numbers as format 0.
QString entry_number(int noformat, qint64 counter);
// The counter an entry number was made from, whatever its format; none for a text no
// format gives.
std::optional<qint64> entry_counter(const QString &entryno);

// The first row of unsub_detail; none when the table is empty.
std::optional<UnsubDetail> read_unsub_detail(const QSqlDatabase &db);
// Replaces the row (delete and insert, inside the caller's transaction when there is one).
void write_unsub_detail(const QSqlDatabase &db, const UnsubDetail &detail);
// The first message type, keyword UNSUBSCRIBE, requests off, counter 300.
UnsubDetail default_unsub_detail(const QSqlDatabase &db);

// Whether the intake honours requests now: enabled, the start date set and a keyword.
bool unsubscribe_requests_honoured(const std::optional<UnsubDetail> &detail, const QString &enabledUnsubDate);
bool unsubscribe_requests_honoured(const QSqlDatabase &db);

// The day honouring began (setting enabledUnsubDate, M/D/YYYY): set once, when
// requests are first switched on; never moved.
void note_unsubscribe_start(const QDate &today);

// Switches the honouring of requests on, as the Subscription Manager's Save with its
// box ticked does: the stored settings (the defaults when there are none) enabled,
// a blank keyword given the default one, the start day noted.
void switch_unsubscribe_requests_on(const QSqlDatabase &db, const QDate &today);

} // namespace core
