#include "core/restoring/restorecounter.h"

#include "core/restoring/damagedread.h"
#include "core/restoring/restoretables.h"
#include "core/unsubsettings.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <optional>

namespace core::restoring {

using namespace platform;

namespace {

[[noreturn]] void numbersAtTheirEnd()
{
    throw LqError(errnum::Invalid,
                  QStringLiteral("The chosen file cannot be restored: entry numbers were given out up to the end of "
                                 "the numbers, and no new entry number could follow them. Nothing was changed."));
}

// A counter the program can count on: a whole number as stored (text would read as 0),
// short of the end of the numbers.
bool soundCounter(const QVariant &value)
{
    return !value.isNull() && value.typeId() == QMetaType::LongLong && value.toLongLong() >= 0 &&
           value.toLongLong() <= kCounterEnd;
}

// Whether every settings row of the restored file holds a counter the program can count on.
bool counterSound(const QSqlDatabase &db)
{
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT lasttoken FROM main.unsub_detail"));
    while (q.next()) {
        if (!soundCounter(q.value(0)))
            return false;
    }
    return true;
}

// Sets the restored file's counter past highest, then `more` numbers further: never back,
// and one the program cannot count on counts from the first counter of a new file.
void countPast(const QSqlDatabase &db, qint64 highest, qint64 more)
{
    if (highest >= kCounterEnd)
        numbersAtTheirEnd();
    const std::optional<UnsubDetail> detail = read_unsub_detail(db);
    const bool sound = detail && counterSound(db);
    const qint64 counter = sound ? detail->lasttoken : default_unsub_detail(db).lasttoken;
    const qint64 from = std::max(counter, highest + 1);
    if (more > kCounterEnd - from)
        numbersAtTheirEnd();
    const qint64 next = from + more;
    if (sound && next <= counter)
        return;
    if (detail) {
        sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET lasttoken = ?"), {next});
    } else {
        // The backup was taken before any number was given: its first would be one
        // given already.
        UnsubDetail fresh = default_unsub_detail(db);
        fresh.lasttoken = next;
        write_unsub_detail(db, fresh);
    }
}

} // namespace

// The entry-number counter never goes back: a number given out is never given again.
bool carryCounter(const QSqlDatabase &replaced, const QString &schema, const QSqlDatabase &db)
{
    if (tableIn(replaced, schema, QStringLiteral("unsub_detail")).isEmpty() ||
        tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return true;
    QList<QVariantList> rows;
    QVariant highest;
    bool sound = true;
    QVariant honouredKeyword; // requests were honoured under this keyword
    {
        QSqlQuery q = sql::exec(replaced, QStringLiteral("SELECT * FROM %1.unsub_detail").arg(schema));
        const int token = q.record().indexOf(QStringLiteral("lasttoken"));
        const int enabled = q.record().indexOf(QStringLiteral("enable_unsub"));
        const int keyword = q.record().indexOf(QStringLiteral("unsub_keyword"));
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
            if (token >= 0 && !soundCounter(q.value(token)))
                sound = false;
            else if (token >= 0 && (highest.isNull() || q.value(token).toLongLong() > highest.toLongLong()))
                highest = q.value(token);
            if (enabled >= 0 && keyword >= 0 && q.value(enabled).toInt() != 0 &&
                !q.value(keyword).toString().trimmed().isEmpty())
                honouredKeyword = q.value(keyword);
        }
        if (q.lastError().isValid())
            throw sql::engineError(q.lastError());
    }
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM main.unsub_detail")) == 0) {
        for (const QVariantList &row : rows)
            sql::exec(db,
                      QStringLiteral("INSERT INTO main.unsub_detail VALUES (%1)")
                          .arg(QStringList(row.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                      row);
        return sound;
    }
    if (!highest.isNull())
        sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET lasttoken = ? WHERE ? > coalesce(lasttoken, 0)"),
                  {highest, highest});
    // Mails that went out since the backup may have told their readers to reply with
    // this keyword: those replies are still honoured.
    if (!honouredKeyword.isNull())
        sql::exec(db, QStringLiteral("UPDATE main.unsub_detail SET enable_unsub = -1, unsub_keyword = ?"),
                  {honouredKeyword});
    return sound;
}

void settleCounter(const QSqlDatabase &db)
{
    if (tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty() || counterSound(db))
        return;
    countPastKnown(db);
}

void countPastKnown(const QSqlDatabase &db)
{
    if (tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return;
    countPast(db, highestKnownCounter(db), 0);
}

// The highest counter value behind a number the restored file knows: its entry numbers
// (those carried over among them) and the tokens its send queue's mails carry. -1 when
// it knows none.
qint64 highestKnownCounter(const QSqlDatabase &db)
{
    qint64 highest = -1;
    const auto take = [&highest](const QString &entryno) {
        if (const std::optional<qint64> counter = entry_counter(entryno.trimmed()))
            highest = std::max(highest, *counter);
    };
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT entryno FROM main.unsub_entryno"));
    while (q.next())
        take(q.value(0).toString());
    if (!tableIn(db, QStringLiteral("main"), QStringLiteral("send_queue_tbl")).isEmpty()) {
        // A token is the keyword, a blank and the number.
        QSqlQuery t = sql::exec(db, QStringLiteral("SELECT token FROM main.send_queue_tbl"));
        while (t.next())
            take(t.value(0).toString().trimmed().section(QLatin1Char(' '), -1));
    }
    return highest;
}

// Entry numbers the damaged file's indexes still hold, rows unread or not, into highest.
// Returns whether one of them was read to its end: then every number is known.
bool numbersInIndexes(const QSqlDatabase &damaged, qint64 *highest)
{
    const QString table = tableIn(damaged, QStringLiteral("main"), QStringLiteral("unsub_entryno"));
    if (table.isEmpty())
        return false;
    bool whole = false;
    for (const TableIndex &index : indexes_of(damaged, table)) {
        if (!index.columns.contains(QStringLiteral("entryno"), Qt::CaseInsensitive))
            continue;
        QSqlQuery q(damaged);
        q.setForwardOnly(true);
        // Only the index's own pages are read: it holds the number.
        if (!q.exec(QStringLiteral("SELECT entryno FROM %1 INDEXED BY %2")
                        .arg(sql::quoteIdent(table), sql::quoteIdent(index.name))))
            continue;
        while (q.next()) { // a bad page ends it with what was read
            if (const std::optional<qint64> counter = entry_counter(q.value(0).toString().trimmed()))
                *highest = std::max(*highest, *counter);
        }
        whole = whole || !q.lastError().isValid();
    }
    return whole;
}

namespace {

// The highest counter value behind a number the rows of the restored file hold; -1 when none.
qint64 highestInRows(const QSqlDatabase &db)
{
    qint64 highest = -1;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT entryno FROM main.unsub_entryno"));
    while (q.next()) {
        if (const std::optional<qint64> counter = entry_counter(q.value(0).toString().trimmed()))
            highest = std::max(highest, *counter);
    }
    return highest;
}

// Whether a row without an address (a restore's mark of numbers its file did not hold) may
// lie on the rows of the damaged file that could not be read: the numbers given after it
// then follow no number that was read. An index on the addresses tells, read where the
// rows without one sort.
bool gapMarkMayBeLost(const QSqlDatabase &damaged, const RowSpans &lost)
{
    const QString table = tableIn(damaged, QStringLiteral("main"), QStringLiteral("unsub_entryno"));
    if (table.isEmpty())
        return true;
    for (const TableIndex &index : indexes_of(damaged, table)) {
        if (index.columns.isEmpty() || index.columns.first().compare(QLatin1String("email"), Qt::CaseInsensitive) != 0)
            continue;
        QSqlQuery q(damaged);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2 WHERE email IS NULL")
                        .arg(sql::quoteIdent(table), sql::quoteIdent(index.name))))
            continue;
        bool lostMark = false;
        while (q.next())
            lostMark = lostMark || in_spans(lost, q.value(0).toLongLong());
        if (!q.lastError().isValid())
            return lostMark;
    }
    return true;
}

} // namespace

qint64 counterOf(const QSqlDatabase &db)
{
    if (tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return -1;
    const std::optional<UnsubDetail> detail = read_unsub_detail(db);
    return detail ? detail->lasttoken : -1;
}

void markCounterGap(const QSqlDatabase &db, qint64 before)
{
    if (tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_entryno")).isEmpty())
        return;
    const qint64 counter = counterOf(db);
    if (counter <= before)
        return;
    // Numbers go on from the highest a row holds: a later restore that cannot read the
    // counter counts on that.
    if (highestInRows(db) >= counter - 1)
        return;
    const std::optional<UnsubDetail> detail = read_unsub_detail(db);
    sql::exec(db, QStringLiteral("INSERT INTO main.unsub_entryno (email, entryno) VALUES (NULL, ?)"),
              {entry_number(detail->noformat, counter - 1)});
}

// The replaced file's counter could not be read. A number given out may be known to
// the restored file now, or lie on what could not be read: the counter goes past the
// highest number known, then one step for each number that could not be read, so that
// no number is ever given twice.
QString stepCounter(const QSqlDatabase &damaged, const QSqlDatabase &db, const UnreadRows &entries)
{
    if (tableIn(db, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
        return {};
    qint64 highest = highestKnownCounter(db);
    const bool allKnown = numbersInIndexes(damaged, &highest);
    const qint64 unread = allKnown || entries.spans.isEmpty() ? 0 : entries.missing;
    // Numbers given since the backup went on from its counter, or from where an earlier
    // restore's counter went on: where that mark may be among the rows not read, how far
    // the numbers went cannot be told.
    const bool known = unread >= 0 && !(unread > 0 && gapMarkMayBeLost(damaged, entries.spans));
    countPast(db, highest, std::max<qint64>(unread, 0));
    if (known)
        return {};
    return QStringLiteral("The counter of entry numbers could not be read, nor how many numbers were given out: "
                          "numbers given out since the backup may be given out again.");
}

} // namespace core::restoring
