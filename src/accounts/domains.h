#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace accounts {

// The domain of an address: the text after its first "@" ("" when there is none).
QString domain_of(const QString &address);

// A domain as a domain: dot-separated labels of letters, digits, "-" and "_".
// Nothing else may pass: a domain goes into the setting url and from there into
// every published form.
bool valid_domain(const QString &domain);

// One recorded use of a domain: a domain_tbl row and one more entry in the
// setting url. Callers that write more in the same transaction use the two
// halves: the row inside it, the setting once it is committed.
void record_domain_use(const QString &domain);
void insert_domain_row(const QSqlDatabase &db, const QString &domain);
void append_url(const QString &domain);

// The registered-domain list: "domain (count)", one line per domain_tbl group.
QStringList registered_domains();

} // namespace accounts
