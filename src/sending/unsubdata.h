#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace sending {

// The unsubscribe settings row (unsub_detail), in its column order.
struct UnsubDetail {
    QString unsub_text;
    QString unsub_keyword;
    QString unsub_fontname;
    QString unsub_fontsize;
    bool enable_unsub = false;
    int noformat = -1;
    QString msgname;
    qint64 lasttoken = 300;
};

// The first row of unsub_detail; none when the table is empty.
std::optional<UnsubDetail> read_unsub_detail(const QSqlDatabase &db);
// Replaces the row (delete and insert, inside the caller's transaction when there is one).
void write_unsub_detail(const QSqlDatabase &db, const UnsubDetail &detail);
// The row as it ships: the first message type, keyword UNSUBSCRIBE, requests off, counter 300.
UnsubDetail default_unsub_detail(const QSqlDatabase &db);

// Indexes the look-ups rely on and the send queue tables; an older mailapp.mdb
// gets them on first use.
void ensure_sending_schema(const QSqlDatabase &db);

// A new entry number from the numbering format and the counter; a format outside
// 0..3 numbers as format 0.
QString entry_number(int noformat, qint64 counter);

// Gives every row address without an entry number its number, in list order, in
// one transaction (the counter row is created first when missing). Returns the
// number of new numbers.
int assign_entry_numbers(const QSqlDatabase &db, const QStringList &rows);

// The stored entry number of an address (trimmed, any case); "" when none.
QString entry_number_of(const QSqlDatabase &db, const QString &address);

// Keyword, one blank and the address's number; one blank without a settings row.
QString unsub_token(const QSqlDatabase &db, const QString &address);

// Whether the intake honours requests now: enabled, the start date set and a keyword.
bool unsubscribe_requests_honoured(const std::optional<UnsubDetail> &detail, const QString &enabledUnsubDate);

// "<mailto:FROM?subject=KEYWORD%20NUMBER>" (RFC 2369, RFC 6068).
QString list_unsubscribe_header(const QString &fromAddress, const QString &keyword, const QString &entryNumber);

} // namespace sending
