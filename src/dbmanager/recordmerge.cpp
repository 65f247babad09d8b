/*
 * Builds the candidates offered when merging records and performs the merge. differing_columns
 * finds the columns worth asking about. merge_choices lists each record's value alone and then the
 * ordered pairs, and merge_choice_text turns one choice into its text. merge_records writes the
 * merged record with a single INSERT … SELECT whose values are SQL expressions over the stored
 * records, so values are copied inside the database, then deletes every merged id in the same
 * transaction.
 */
#include "dbmanager/recordmerge.h"

#include "core/database.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace dbmanager {

using namespace platform;

QStringList differing_columns(const QStringList &headers, const QList<QStringList> &rows)
{
    QStringList offered;
    for (int c = 0; c < headers.size(); ++c) {
        // Comparing each row with the next is enough, because equal neighbours mean all rows are
        // equal. A row shorter than headers reads as empty text for its missing cells.
        for (int i = 0; i + 1 < rows.size(); ++i) {
            if (rows.at(i).value(c).toUpper() != rows.at(i + 1).value(c).toUpper()) {
                offered.append(headers.at(c));
                break;
            }
        }
    }
    return offered;
}

QList<MergeChoice> merge_choices(int records)
{
    QList<MergeChoice> choices;
    for (int i = 0; i < records; ++i)
        choices.append({i, -1});
    // For 3 records there are 3 single choices, then the 6 pairs (0,1), (0,2), (1,0), (1,2),
    // (2,0), (2,1), 9 in all. Above MaxPairedRecords only the singles are listed.
    if (records > MaxPairedRecords)
        return choices;
    for (int i = 0; i < records; ++i)
        for (int j = 0; j < records; ++j)
            if (i != j)
                choices.append({i, j});
    return choices;
}

QString merge_choice_text(const MergeChoice &choice, const QStringList &values)
{
    // An index past values gives empty text for that part.
    if (choice.second < 0)
        return values.value(choice.first);
    return values.value(choice.first) + QLatin1Char(',') + values.value(choice.second);
}

QStringList merge_candidates(const QStringList &values)
{
    QStringList list;
    for (const MergeChoice &choice : merge_choices(static_cast<int>(values.size())))
        list.append(merge_choice_text(choice, values));
    return list;
}

qint64 merge_records(const QString &table, const QList<qint64> &ids, const QHash<QString, MergeValue> &chosen)
{
    if (ids.isEmpty())
        throw LqError(errnum::Invalid, QStringLiteral("No records to merge."));
    QSqlDatabase db = core::db_conn();
    const QString t = sql::quoteIdent(table);
    sql::Transaction tx(db);

    // coalesce turns NULL into empty text, and trim strips only spaces.
    const auto trimmed = [](const QString &expression) {
        return QStringLiteral("trim(coalesce(%1, ''), ' ')").arg(expression);
    };
    QStringList columns;
    QStringList values;
    QVariantList binds;
    for (const QString &name : sql::columnNames(db, table)) {
        const QString upper = name.toUpper();
        const QString column = sql::quoteIdent(name);
        // message_id is left out so that the database gives the new row its own id, read back
        // through lastInsertId.
        if (upper == QLatin1String("MESSAGE_ID"))
            continue;
        columns.append(column);
        const auto c = chosen.constFind(name);
        if (upper == QLatin1String("LQX_STATUS")) {
            values.append(QStringLiteral("?"));
            binds.append(QStringLiteral("new"));
        } else if (upper == QLatin1String("LQX_RECDATE")) {
            values.append(QStringLiteral("?"));
            binds.append(nowIso());
        } else if (upper == QLatin1String("LQX_SUBJECT") || c == chosen.cend()) {
            // These columns take the first record's value, because the outer SELECT reads the row
            // of ids.first().
            values.append(trimmed(column));
        } else if (const std::optional<MergeChoice> &choice = c->choice) {
            const QString of = QStringLiteral("(SELECT coalesce(%1, '') FROM %2 WHERE message_id = ?)").arg(column, t);
            // Binds are appended in the order their "?" marks appear in the values. A choice index
            // outside ids binds -1.
            binds.append(ids.value(choice->first, -1));
            if (choice->second < 0) {
                values.append(trimmed(of));
            } else {
                // %1 appears twice, which makes two "?" marks, filled by the two binds in order.
                values.append(trimmed(QStringLiteral("%1 || ',' || %1").arg(of)));
                binds.append(ids.value(choice->second, -1));
            }
        } else {
            values.append(QStringLiteral("?"));
            const QString v = core::sql_value(c->text);
            // A null result from sql_value is bound as empty text, so the column never receives
            // NULL from a typed value.
            binds.append(v.isNull() ? QString(QLatin1String("")) : v); // empty text, never NULL
        }
    }
    // The final "?" is the outer WHERE, so its bind must come after every column bind.
    binds.append(ids.first());
    QSqlQuery insert = sql::exec(db,
                                 QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE message_id = ?")
                                     .arg(t, columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
                                 binds);
    // No row is inserted when the first id is not in the table.
    if (insert.numRowsAffected() != 1)
        throw LqError(errnum::Database, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                       "deleted. Requested operation requires a current record."));
    const qint64 newId = insert.lastInsertId().toLongLong();
    // Every id is deleted, the first one included. The new row has a fresh id and stays.
    for (qint64 id : ids)
        sql::exec(db, QStringLiteral("DELETE FROM %1 WHERE message_id = ?").arg(t), {id});
    tx.commit();
    return newId;
}

} // namespace dbmanager
