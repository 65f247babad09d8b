/*
 * Splits addresses, checks domain text, and records and counts domain uses. Each use is one
 * domain_tbl row plus one comma-joined entry in the url setting, and the registered list groups
 * the rows by name.
 */
#include "accounts/domains.h"

#include "core/database.h"
#include "core/settings.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace accounts {

using namespace platform;

QString domain_of(const QString &address)
{
    // Only the first "@" counts: "a@b@c" gives "b@c", and "user" gives "".
    const int at = address.indexOf(QLatin1Char('@'));
    return at < 0 ? QString() : address.mid(at + 1);
}

bool valid_domain(const QString &domain)
{
    if (domain.isEmpty())
        return false;
    // Empty labels fail, so "example.com." and ".com" are refused.
    for (const QString &label : domain.split(QLatin1Char('.'))) {
        if (label.isEmpty())
            return false;
        // isLetterOrNumber is Unicode-aware, so letters of any script pass.
        for (const QChar c : label)
            if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
                return false;
    }
    return true;
}

void insert_domain_row(const QSqlDatabase &db, const QString &domain)
{
    sql::exec(db, QStringLiteral("INSERT INTO domain_tbl (domain_name) VALUES (?)"), {core::sql_value(domain)});
}

void append_url(const QString &domain)
{
    const QString url = core::setting(QStringLiteral("url"));
    const QString entry = core::sql_value(domain);
    core::save_setting(QStringLiteral("url"), url.isEmpty() ? entry : url + QLatin1Char(',') + entry);
}

void record_domain_use(const QString &domain)
{
    // The row goes in first; if that insert throws, the url setting is left as it was.
    insert_domain_row(core::db_conn(), domain);
    append_url(domain);
}

QStringList registered_domains()
{
    QStringList lines;
    QSqlQuery q =
        sql::exec(core::db_conn(), QStringLiteral("SELECT count(*), domain_name FROM domain_tbl GROUP BY domain_name"));
    while (q.next())
        lines.append(q.value(1).toString() + QStringLiteral(" (") +
                     QString::number(static_cast<qint16>(q.value(0).toInt())) + QLatin1Char(')'));
    return lines;
}

} // namespace accounts
