#include "core/restoring/damagedread.h"

#include "platform/sqldb.h"

#include <QSqlError>

#include <optional>

namespace core {

using namespace platform;

namespace {

// The first rowid past `from` from which the table reads on (a seek there and the
// row it finds succeed); none when nothing past it can be read. A bad page covers a
// range of rowids: seeks into it fail, seeks past it succeed, so the edge is found by
// doubling the step and then halving the gap.
std::optional<qint64> readableFrom(const QSqlDatabase &damaged, const QString &select, qint64 from)
{
    QSqlQuery probe(damaged);
    probe.setForwardOnly(true);
    // A probe only needs to know whether the seek and its first row succeed, so one row is enough.
    const bool prepared = probe.prepare(select + QStringLiteral(" LIMIT 1"));
    auto reads = [&](quint64 gap) {
        if (!prepared)
            return false;
        probe.bindValue(0, qint64(quint64(from) + gap));
        if (!probe.exec())
            return false;
        // A seek that finds no row and ends without error also counts as readable, since nothing
        // from there on failed.
        const bool ok = probe.next() || !probe.lastError().isValid();
        probe.finish();
        return ok;
    };
    // Unsigned, because from may be kFirstRowid and the distance to kLastRowid can then exceed
    // what qint64 holds; e.g. from = -10 gives room = 9223372036854775817.
    const quint64 room = quint64(kLastRowid) - quint64(from);
    if (room == 0)
        return std::nullopt;
    quint64 failed = 0;
    quint64 gap = 1;
    while (!reads(gap)) {
        failed = gap;
        if (gap == room)
            return std::nullopt;
        // Capped at room so the last probe is kLastRowid itself; e.g. gaps 1, 2 and 4 fail and 8
        // reads, leaving failed = 4 and gap = 8.
        gap = gap > room / 2 ? room : gap * 2;
    }
    // failed always fails and gap always reads; halving stops when they are adjacent, e.g. mid 6,
    // then 5 or 7.
    while (gap - failed > 1) {
        const quint64 mid = failed + (gap - failed) / 2;
        if (reads(mid))
            gap = mid;
        else
            failed = mid;
    }
    return qint64(quint64(from) + gap);
}

} // namespace

bool in_spans(const RowSpans &spans, qint64 rowid)
{
    for (const RowSpan &s : spans) {
        if (rowid >= s.first && rowid <= s.last)
            return true;
    }
    return false;
}

QString spans_condition(const RowSpans &spans, const QString &column)
{
    QStringList parts;
    for (const RowSpan &s : spans)
        parts << QStringLiteral("%1 BETWEEN %2 AND %3").arg(column).arg(s.first).arg(s.last);
    // "0" is false in SQL, so no spans match no row.
    return parts.isEmpty() ? QStringLiteral("0") : QStringLiteral("(") + parts.join(QStringLiteral(" OR ")) + ')';
}

QList<TableIndex> indexes_of(const QSqlDatabase &db, const QString &table)
{
    QList<TableIndex> out;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(sql::quoteIdent(table)))) {
            while (q.next())
                out.append({q.value(1).toString(), {}});
        }
    }
    for (TableIndex &index : out) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(sql::quoteIdent(index.name))))
            continue;
        while (q.next())
            index.columns << (q.value(1).toInt() >= 0 ? q.value(2).toString() : QString());
    }
    return out;
}

RowSpans read_readable_rows(const QSqlDatabase &damaged, const QString &table, const QStringList &columns,
                            const std::function<void(const QSqlQuery &row)> &take, qint64 from)
{
    QStringList picked{QStringLiteral("rowid")};
    for (const QString &c : columns)
        picked << sql::quoteIdent(c);
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE rowid >= ? ORDER BY rowid")
                               .arg(picked.join(QStringLiteral(", ")), sql::quoteIdent(table));
    RowSpans lost;
    for (;;) {
        bool atEnd = false;
        {
            QSqlQuery q(damaged);
            q.setForwardOnly(true);
            if (q.prepare(select)) {
                q.addBindValue(from);
                if (q.exec()) {
                    while (!atEnd && q.next()) {
                        take(q);
                        const qint64 rowid = q.value(0).toLongLong();
                        // kLastRowid has no next rowid: adding one would overflow, so reading
                        // stops there.
                        atEnd = rowid == kLastRowid;
                        from = atEnd ? rowid : rowid + 1;
                    }
                    // Ending without error means the table's end was reached; an error leaves from
                    // at the row after the last one taken.
                    atEnd = atEnd || !q.lastError().isValid();
                }
            }
        }
        if (atEnd)
            break;
        const std::optional<qint64> resume = readableFrom(damaged, select, from);
        // E.g. from = 100 and resume = 164 give the lost span {100, 163}; with no resume,
        // everything up to kLastRowid is lost.
        lost.append({from, resume ? *resume - 1 : kLastRowid});
        if (!resume)
            break;
        from = *resume;
    }
    return lost;
}

} // namespace core
