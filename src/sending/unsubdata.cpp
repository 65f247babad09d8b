#include "sending/unsubdata.h"

#include "core/database.h"
#include "core/programtables.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QUrl>

namespace sending {

using namespace platform;

void ensure_sending_schema(const QSqlDatabase &db)
{
    static const char *const statements[] = {
        "CREATE INDEX IF NOT EXISTS unsub_entryno_email ON unsub_entryno (email)",
        "CREATE INDEX IF NOT EXISTS unsub_entryno_entryno ON unsub_entryno (entryno)",
        "CREATE INDEX IF NOT EXISTS unsubscribe_tbl_email ON unsubscribe_tbl (email)",
    };
    for (const char *s : statements)
        sql::exec(db, QString::fromLatin1(s));
    core::ensure_send_tables(db);
    // Mailings of an earlier release have no token: their journals have none either.
    if (sql::findColumn(db, QStringLiteral("send_mailing_tbl"), QStringLiteral("journal_token")).isEmpty())
        sql::exec(db, QStringLiteral("ALTER TABLE send_mailing_tbl ADD COLUMN journal_token TEXT"));
}

int assign_entry_numbers(const QSqlDatabase &db, const QStringList &rows)
{
    ensure_sending_schema(db);
    sql::Transaction tx(db);
    std::optional<UnsubDetail> detail = read_unsub_detail(db);
    if (!detail) {
        detail = default_unsub_detail(db);
        write_unsub_detail(db, *detail);
    }
    qint64 counter = detail->lasttoken;
    int added = 0;
    for (const QString &row : rows) {
        const QString address = core::sql_value(row);
        if (address.isEmpty())
            continue;
        if (sql::count(db, QStringLiteral("SELECT count(*) FROM unsub_entryno WHERE email = ?"), {address}) > 0)
            continue;
        // A counter set by hand: counting on from it would give numbers out again or run
        // off the end of the numbers. Nothing is given (the transaction goes back).
        if (counter < 0)
            throw LqError(errnum::Invalid,
                          QStringLiteral("The counter of entry numbers (lasttoken in unsub_detail) holds no whole "
                                         "number: no entry number can be given without the risk of giving one "
                                         "twice. No entry number was given."));
        if (counter >= core::kCounterEnd)
            throw LqError(errnum::Invalid,
                          QStringLiteral("The counter of entry numbers (lasttoken in unsub_detail) has reached the "
                                         "end of its numbers: no further entry number can be given. No entry "
                                         "number was given."));
        sql::exec(db, QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES (?, ?)"),
                  {address, entry_number(detail->noformat, counter)});
        ++counter;
        ++added;
    }
    if (added > 0)
        sql::exec(db, QStringLiteral("UPDATE unsub_detail SET lasttoken = ?"), {counter});
    tx.commit();
    return added;
}

QString entry_number_of(const QSqlDatabase &db, const QString &address)
{
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT entryno FROM unsub_entryno WHERE email = ?"), {core::sql_value(address)});
    return q.next() ? q.value(0).toString() : QString();
}

QString unsub_token(const QSqlDatabase &db, const QString &address)
{
    const std::optional<UnsubDetail> detail = read_unsub_detail(db);
    if (!detail)
        return QStringLiteral(" ");
    return detail->unsub_keyword + QLatin1Char(' ') + entry_number_of(db, address);
}

QString list_unsubscribe_header(const QString &fromAddress, const QString &keyword, const QString &entryNumber)
{
    const QString subject = keyword.trimmed() + QLatin1Char(' ') + entryNumber;
    return QStringLiteral("<mailto:") + fromAddress.trimmed() + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(subject)) + QLatin1Char('>');
}

} // namespace sending
