#include "core/addresskey.h"

#include "platform/gmimesupport.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace core {

namespace {

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A plain address needs no parser: nothing in it could be a display name, a comment,
// a route or a second address.
bool plainAddress(const QString &text)
{
    static const QString specials = QStringLiteral("<>\"(),;:\\[]");
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || specials.contains(c); });
}

// Case-folded and composed as a key holds it: folding may leave a letter decomposed, and the
// next reading composes it again.
QString folded(const QString &text)
{
    return isAscii(text) ? text.toLower() : text.toCaseFolded().normalized(QString::NormalizationForm_C);
}

QString domainKey(const QString &domain)
{
    if (isAscii(domain))
        return domain.toLower();
    // IDNA 2008 / UTS 46: the ASCII form is the domain's own name, whatever case it was written in.
    const QByteArray ace = QUrl::toAce(domain);
    if (!ace.isEmpty())
        return QString::fromLatin1(ace).toLower();
    // Refused as written (a capital it has no mapping for, as Georgian's) but perhaps not once
    // folded: the folded domain's ASCII form, so that a key is its own key.
    const QString lower = folded(domain);
    const QByteArray foldedAce = QUrl::toAce(lower);
    return foldedAce.isEmpty() ? lower : QString::fromLatin1(foldedAce).toLower();
}

} // namespace

QString bare_address(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || plainAddress(trimmed))
        return trimmed;
    const QString address = platform::single_mailbox_address(trimmed);
    return address.isEmpty() ? trimmed : address.trimmed();
}

QString address_key(const QString &text)
{
    // Composed before it is read: a letter that composes into a special (U+037E into ";")
    // would otherwise make the key read as another text than the one it was made from.
    const QString bare = bare_address(isAscii(text) ? text : text.normalized(QString::NormalizationForm_C));
    const qsizetype at = bare.lastIndexOf(QLatin1Char('@'));
    QString key = folded(at < 0 ? bare : bare.left(at));
    if (at >= 0)
        key += QLatin1Char('@') + domainKey(bare.mid(at + 1));
    return key;
}

bool same_address(const QString &a, const QString &b)
{
    return address_key(a) == address_key(b);
}

BlockedAddresses::BlockedAddresses(const QSqlDatabase &db)
{
    reload(db);
}

void BlockedAddresses::reload(const QSqlDatabase &db)
{
    QStringList rows;
    {
        QSqlQuery q = platform::sql::exec(db, QStringLiteral("SELECT email FROM unsubscribe_tbl"));
        while (q.next())
            rows << q.value(0).toString();
    }
    if (rows == m_rows)
        return;
    m_keys.clear();
    for (const QString &row : rows) {
        const QString key = address_key(row);
        if (!key.isEmpty())
            m_keys.insert(key);
    }
    m_rows = std::move(rows);
}

namespace {
const char *const kCountTriggers[][2] = {
    {"lq_blocked_count_insert", "AFTER INSERT"},
    {"lq_blocked_count_update", "AFTER UPDATE"},
    {"lq_blocked_count_delete", "AFTER DELETE"},
};
} // namespace

bool BlockedAddresses::hasChangeCount(const QSqlDatabase &db)
{
    using platform::sql::count;
    return count(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                                    "'unsubscribe_tbl' AND name IN ('lq_blocked_count_insert', "
                                    "'lq_blocked_count_update', 'lq_blocked_count_delete')")) == 3 &&
           count(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                    "'lq_blocked_count'")) == 1;
}

bool BlockedAddresses::ensureChangeCount(const QSqlDatabase &db)
{
    using platform::sql::exec;
    if (hasChangeCount(db))
        return true;
    std::optional<platform::sql::Transaction> tx;
    if (!platform::sql::inTransaction(db))
        tx.emplace(db);
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_blocked_count (n INTEGER NOT NULL)"));
    exec(db, QStringLiteral("INSERT INTO lq_blocked_count (n) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM "
                            "lq_blocked_count)"));
    for (const auto &t : kCountTriggers)
        exec(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 %2 ON unsubscribe_tbl BEGIN UPDATE lq_blocked_count "
                                "SET n = n + 1; END")
                     .arg(QLatin1String(t[0]), QLatin1String(t[1])));
    if (tx)
        tx->commit();
    return hasChangeCount(db); // not when a trigger of another's holds one of the names
}

const QString &BlockedAddresses::changeCountQuery()
{
    static const QString query = QStringLiteral("SELECT max(n) FROM lq_blocked_count");
    return query;
}

bool BlockedAddresses::contains(const QString &address) const
{
    return !m_keys.isEmpty() && m_keys.contains(address_key(address));
}

} // namespace core
