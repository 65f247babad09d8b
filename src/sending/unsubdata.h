#pragma once

#include "core/unsubsettings.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace sending {

using core::default_unsub_detail;
using core::entry_number;
using core::read_unsub_detail;
using core::UnsubDetail;
using core::unsubscribe_requests_honoured;
using core::write_unsub_detail;

// Indexes the look-ups rely on and the send queue tables; an older mailapp.mdb
// gets them on first use.
void ensure_sending_schema(const QSqlDatabase &db);

// Gives every row address without an entry number its number, in list order, in
// one transaction (the counter row is created first when missing). Returns the
// number of new numbers.
int assign_entry_numbers(const QSqlDatabase &db, const QStringList &rows);

// The stored entry number of an address (trimmed, any case); "" when none.
QString entry_number_of(const QSqlDatabase &db, const QString &address);

// Keyword, one blank and the address's number; one blank without a settings row.
QString unsub_token(const QSqlDatabase &db, const QString &address);

// "<mailto:FROM?subject=KEYWORD%20NUMBER>" (RFC 2369, RFC 6068).
QString list_unsubscribe_header(const QString &fromAddress, const QString &keyword, const QString &entryNumber);

} // namespace sending
