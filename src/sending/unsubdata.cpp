#include "sending/unsubdata.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/programtables.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QRegularExpression>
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
    // Made again where a restore left it out; where its table alone is gone, the triggers
    // would refuse every change of the blocked list until it is back.
    core::BlockedAddresses::ensureChangeCount(db);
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
    EntryNumbers numbers(db);
    for (const QString &row : rows) {
        const QString address = core::bare_address(core::sql_value(row));
        if (address.isEmpty())
            continue;
        if (!numbers.of(address).isEmpty())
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
        const QString number = entry_number(detail->noformat, counter);
        sql::exec(db, QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES (?, ?)"), {address, number});
        numbers.given(address, number);
        ++counter;
        ++added;
    }
    if (added > 0)
        sql::exec(db, QStringLiteral("UPDATE unsub_detail SET lasttoken = ?"), {counter});
    tx.commit();
    return added;
}

EntryNumbers::EntryNumbers(const QSqlDatabase &db)
    : m_db(db), m_exact(sql::prepare(
                    db, QStringLiteral("SELECT entryno FROM unsub_entryno WHERE email = ? ORDER BY rowid LIMIT 1")))
{
}

QString EntryNumbers::of(const QString &address)
{
    const QString bare = core::bare_address(address);
    if (bare.isEmpty())
        return {};
    if (!m_all) {
        // Nearly always the number was given to this very text (in any ASCII case):
        // the whole table is read only when it was not.
        sql::run(m_exact, {bare});
        const QString number = m_exact.next() ? m_exact.value(0).toString() : QString();
        m_exact.finish();
        if (!number.isEmpty())
            return number;
        readAll();
    }
    return m_byKey.value(core::address_key(bare));
}

void EntryNumbers::given(const QString &address, const QString &number)
{
    if (m_all && !m_byKey.contains(core::address_key(address)))
        m_byKey.insert(core::address_key(address), number);
}

void EntryNumbers::readAll()
{
    m_all = true;
    // The first number of an address counts; one given to its bare address before one
    // given to a whole text such as "Ann Lee <ann@x.com>" by earlier releases.
    QHash<QString, QString> fromWholeTexts;
    QSqlQuery q = sql::exec(m_db, QStringLiteral("SELECT email, entryno FROM unsub_entryno ORDER BY rowid"));
    while (q.next()) {
        const QString text = core::sql_value(q.value(0).toString());
        const QString number = q.value(1).toString();
        if (text.isEmpty() || number.isEmpty())
            continue;
        const QString key = core::address_key(text);
        QHash<QString, QString> &into = core::bare_address(text) == text ? m_byKey : fromWholeTexts;
        if (!into.contains(key))
            into.insert(key, number);
    }
    for (auto it = fromWholeTexts.cbegin(); it != fromWholeTexts.cend(); ++it) {
        if (!m_byKey.contains(it.key()))
            m_byKey.insert(it.key(), it.value());
    }
}

QString entry_number_of(const QSqlDatabase &db, const QString &address)
{
    return EntryNumbers(db).of(address);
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
    // RFC 6068: an address holding "%", "#", "?" or "&" names another one unless encoded.
    const QString to = QString::fromLatin1(QUrl::toPercentEncoding(fromAddress.trimmed(), "!$'()*+,;:@"));
    return QStringLiteral("<mailto:") + to + QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(subject)) + QLatin1Char('>');
}

QString list_unsubscribe_address(const QString &header)
{
    QString text = header.trimmed();
    if (text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>')))
        text = text.mid(1, text.size() - 2).trimmed();
    static const QString scheme = QStringLiteral("mailto:");
    if (!text.startsWith(scheme, Qt::CaseInsensitive))
        return {};
    text = text.mid(scheme.size());
    // The subject comes last; an earlier release wrote the address as it stood, "?" and all.
    const qsizetype query = text.lastIndexOf(QLatin1Char('?'));
    QString to = query < 0 ? text : text.left(query);
    // What this release writes holds no "#", "?" or "%" but in an escape; what holds one
    // is an earlier release's address as it stood.
    static const QRegularExpression raw(QStringLiteral("[#?]|%(?![0-9A-Fa-f]{2})"));
    if (!raw.match(to).hasMatch())
        to = QUrl::fromPercentEncoding(to.toUtf8());
    return to.trimmed();
}

} // namespace sending
