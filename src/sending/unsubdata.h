#pragma once

#include "core/unsubsettings.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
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

// Gives every row's address without an entry number its number, in list order, in
// one transaction (the counter row is created first when missing). The number is given
// to the row's bare address ("Ann Lee <ann@x.com>": ann@x.com), the one the mail goes
// to and a request comes from. Returns the number of new numbers.
int assign_entry_numbers(const QSqlDatabase &db, const QStringList &rows);

// The entry numbers of addresses, compared as every reader of addresses compares them
// (core::address_key): a number given to any spelling of an address is that address's.
class EntryNumbers {
public:
    explicit EntryNumbers(const QSqlDatabase &db);
    // The address's number; "" when none.
    QString of(const QString &address);
    // A number just given (in the caller's transaction).
    void given(const QString &address, const QString &number);

private:
    void readAll();
    QSqlDatabase m_db;
    QSqlQuery m_exact;
    bool m_all = false;
    QHash<QString, QString> m_byKey;
};

// The stored entry number of an address (as EntryNumbers finds it); "" when none.
QString entry_number_of(const QSqlDatabase &db, const QString &address);

// Keyword, one blank and the address's number; one blank without a settings row.
QString unsub_token(const QSqlDatabase &db, const QString &address);

// "<mailto:FROM?subject=KEYWORD%20NUMBER>" (RFC 2369, RFC 6068).
QString list_unsubscribe_header(const QString &fromAddress, const QString &keyword, const QString &entryNumber);
// The address such a header names, read back; also as earlier releases wrote it, with
// the address unencoded. "" when it is no mailto URI.
QString list_unsubscribe_address(const QString &header);

} // namespace sending
