#include "core/restoring/carrydamaged.h"

#include "core/restoring/damagedread.h"
#include "core/restoring/restorecounter.h"
#include "core/restoring/restoretables.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace core::restoring {

using namespace platform;

const RowSpans kEverything = {{kFirstRowid, kLastRowid}};

namespace {

// The rows of a damaged table that can be read wait in a scratch table of the writing
// connection, then join the restored file as a sound table's rows do.
const QString kStage = QStringLiteral("temp.lq_carry_rows");

void makeStage(const QSqlDatabase &db, const QStringList &columns)
{
    sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS ") + kStage);
    sql::exec(db, QStringLiteral("CREATE TABLE %1 (lq_rowid INTEGER PRIMARY KEY, %2)")
                      .arg(kStage, quoted(columns).join(QStringLiteral(", "))));
}

QSqlQuery stageInsert(const QSqlDatabase &db, int columns)
{
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 VALUES (%2)")
                            .arg(kStage, QStringList(columns + 1, QStringLiteral("?")).join(QStringLiteral(", ")))))
        throw sql::engineError(insert.lastError());
    return insert;
}

void execStaged(QSqlQuery &insert)
{
    if (!insert.exec())
        throw sql::engineError(insert.lastError());
}

// Reads the rows of a damaged table into the stage, stepping over the pages that
// cannot be read. Returns the rowids it could not read.
RowSpans stageReadableRows(const QSqlDatabase &damaged, const QSqlDatabase &db, const QString &table,
                           const QStringList &columns)
{
    QSqlQuery insert = stageInsert(db, int(columns.size()));
    return read_readable_rows(damaged, table, columns, [&](const QSqlQuery &q) {
        for (int i = 0; i <= columns.size(); ++i)
            insert.bindValue(i, q.value(i));
        execStaged(insert);
    });
}

// Rows on unreadable pages whose every column an index still holds (the blocked
// addresses are indexed): staged from the indexes. Returns how many rows of the lost
// spans are still missing, when an index read to its end tells; none otherwise.
std::optional<qint64> stageFromIndexes(const QSqlDatabase &damaged, const QSqlDatabase &db, const QString &table,
                                       const QStringList &columns, const RowSpans &lost)
{
    QHash<qint64, QVariantList> values;
    QHash<qint64, QSet<int>> known;
    bool counted = false; // an index was read whole: it lists every row
    for (const TableIndex &index : indexes_of(damaged, table)) {
        QList<int> held; // positions in columns
        for (const QString &column : index.columns) {
            if (const int at = int(columns.indexOf(column)); !column.isEmpty() && at >= 0)
                held << at;
        }
        if (held.isEmpty())
            continue;
        QStringList picked;
        for (int at : held)
            picked << sql::quoteIdent(columns.at(at));
        // Only the index's own pages are read: it holds the rowid and these columns.
        QSqlQuery q(damaged);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid, %1 FROM %2 INDEXED BY %3")
                        .arg(picked.join(QStringLiteral(", ")), sql::quoteIdent(table), sql::quoteIdent(index.name))))
            continue;
        while (q.next()) { // a bad page of the index ends it with what was read
            const qint64 rowid = q.value(0).toLongLong();
            if (!in_spans(lost, rowid))
                continue;
            QVariantList &row = values[rowid];
            row.resize(columns.size());
            QSet<int> &have = known[rowid];
            for (int i = 0; i < held.size(); ++i) {
                row[held.at(i)] = q.value(i + 1);
                have.insert(held.at(i));
            }
        }
        counted = counted || !q.lastError().isValid();
    }
    QSqlQuery insert = stageInsert(db, int(columns.size()));
    qint64 staged = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (known.value(it.key()).size() != columns.size())
            continue;
        insert.bindValue(0, it.key());
        for (int i = 0; i < columns.size(); ++i)
            insert.bindValue(i + 1, it.value().at(i));
        execStaged(insert);
        ++staged;
    }
    return counted ? std::optional<qint64>(values.size() - staged) : std::nullopt;
}

// How many rows of the lost spans the restored file lacks, for a table whose rowids
// are its counter (they survive a copy and are never given again): the replaced
// file's counter bounds them. -1 when that cannot be told.
qint64 missingRows(const QSqlDatabase &damaged, const QSqlDatabase &db, const QString &oldName, const QString &name,
                   const RowSpans &spans)
{
    QSqlQuery q(damaged);
    if (!q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?")))
        return -1;
    q.addBindValue(oldName);
    if (!q.exec() || !q.next())
        return -1;
    const qint64 last = q.value(0).toLongLong();
    q.finish();
    qint64 missing = 0;
    for (const RowSpan &s : spans) {
        const qint64 from = std::max<qint64>(s.first, 1);
        const qint64 to = std::min(s.last, last);
        if (to < from)
            continue;
        missing +=
            to - from + 1 -
            sql::count(db, QStringLiteral("SELECT count(*) FROM main.%1 WHERE %2")
                               .arg(sql::quoteIdent(name), spans_condition({{from, to}}, QStringLiteral("rowid"))));
    }
    return missing;
}

// A damaged table: every row that can be read, then rows its indexes hold whole.
// tablesLost: part of the file's table list could not be read, so a table it does not
// list may have been there.
UnreadRows carryDamaged(const QSqlDatabase &damaged, const QSqlDatabase &db, const CarriedTable &t, bool tablesLost)
{
    UnreadRows loss;
    loss.missing = -1;
    QString oldName, name;
    QStringList columns;
    try {
        oldName = tableIn(damaged, QStringLiteral("main"), QString::fromLatin1(t.table));
        if (oldName.isEmpty()) {
            if (tablesLost)
                loss.spans = kEverything;
            return loss;
        }
        columns = columnsIn(damaged, QStringLiteral("main"), oldName);
        name = tableInRestored(db, oldName);
    } catch (const LqError &) {
        // Its schema cannot be read either.
    }
    if (name.isEmpty() || columns.isEmpty()) {
        loss.spans = kEverything;
        return loss;
    }
    makeStage(db, columns);
    loss.spans = stageReadableRows(damaged, db, oldName, columns);
    const std::optional<qint64> unrecovered = stageFromIndexes(damaged, db, oldName, columns, loss.spans);
    carryRows(db, t, name, kStage, columns);
    sql::exec(db, QStringLiteral("DROP TABLE ") + kStage);
    loss.missing = missingRows(damaged, db, oldName, name, loss.spans);
    if (loss.missing < 0 && unrecovered)
        loss.missing = *unrecovered;
    return loss;
}

// What the user is told of a table that lost rows; "" when nothing the restored file
// lacks was lost. The send queue's settler tells its own.
QString lossText(const QString &table, const UnreadRows &loss)
{
    const QString n = loss.howMany();
    if (loss.spans.isEmpty() || n.isEmpty() || table == QLatin1String("send_mailing_tbl") ||
        table == QLatin1String("send_queue_tbl"))
        return {};
    if (table == QLatin1String("unsubscribe_tbl"))
        return QStringLiteral("Unsubscribe requests: %1 could not be read. Please check the blocked addresses in "
                              "the Subscription Manager before the next mailing.")
            .arg(n);
    if (table == QLatin1String("unsub_entryno"))
        return QStringLiteral("Entry numbers given out: %1 could not be read; an unsubscribe reply quoting one of "
                              "them is not recognised.")
            .arg(n);
    if (table == QLatin1String("match_tbl"))
        return QStringLiteral("Mailings in the audit: %1 could not be read; the audit cannot match their mails to "
                              "their subject field and filters.")
            .arg(n);
    if (table == QLatin1String("lq_deleted_mail"))
        return QStringLiteral("Mails deleted in the inbox: %1 could not be read; the next fetch may take them again.")
            .arg(n);
    if (table == QLatin1String("lq_unsub_request"))
        return QStringLiteral("Unsubscribe requests answered: %1 could not be read; a request still in the inbox "
                              "may be answered again.")
            .arg(n);
    if (table == QLatin1String("lq_mail_identity"))
        return QStringLiteral("Mails taken: %1 of what tells them apart could not be read; the next fetch knows "
                              "those mails by their time, sender and subject.")
            .arg(n);
    if (table == QLatin1String("sentitems_tbl"))
        return QStringLiteral("Log of sent mails: %1 entries could not be read; the audit does not show those mails.")
            .arg(n);
    return QStringLiteral("%1: %2 rows could not be read.").arg(table, n);
}

} // namespace

// A damaged replaced file: each table on its own, every row that can be read, and no
// table's damage takes another's rows with it. tablesLost: part of its table list could
// not be read. Returns what the user is told; unread receives the rows each table lost.
QStringList carryDamagedFile(const QSqlDatabase &damaged, const QSqlDatabase &db, bool tablesLost,
                             QHash<QString, UnreadRows> *unread)
{
    QStringList lines;
    UnreadRows entries;
    for (const CarriedTable &t : kCarried) {
        const QString table = QString::fromLatin1(t.table);
        const UnreadRows loss = carryDamaged(damaged, db, t, tablesLost);
        if (!loss.spans.isEmpty())
            unread->insert(table, loss);
        if (table == QLatin1String("unsub_entryno"))
            entries = loss;
        if (const QString text = lossText(table, loss); !text.isEmpty())
            lines << text;
    }
    const qint64 counterBefore = counterOf(db);
    bool counterRead = true;
    try {
        if (tableIn(damaged, QStringLiteral("main"), QStringLiteral("unsub_detail")).isEmpty())
            counterRead = !tablesLost;
        else
            counterRead = carryCounter(damaged, QStringLiteral("main"), db);
    } catch (const LqError &) {
        counterRead = false;
    }
    if (!counterRead) {
        if (const QString text = stepCounter(damaged, db, entries); !text.isEmpty())
            lines << text;
    }
    markCounterGap(db, counterBefore);
    return lines;
}

} // namespace core::restoring
