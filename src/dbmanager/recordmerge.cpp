#include "dbmanager/recordmerge.h"

#include "core/database.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace dbmanager {

using namespace platform;

QStringList differing_columns(const QStringList &headers, const QList<QStringList> &rows)
{
    QStringList offered;
    for (int c = 0; c < headers.size(); ++c) {
        for (int i = 0; i + 1 < rows.size(); ++i) {
            if (rows.at(i).value(c).toUpper() != rows.at(i + 1).value(c).toUpper()) {
                offered.append(headers.at(c));
                break;
            }
        }
    }
    return offered;
}

QStringList merge_candidates(const QStringList &values)
{
    QStringList list = values;
    if (values.size() > MaxPairedRecords)
        return list;
    for (int i = 0; i < values.size(); ++i)
        for (int j = 0; j < values.size(); ++j)
            if (i != j)
                list.append(values.at(i) + QLatin1Char(',') + values.at(j));
    return list;
}

qint64 merge_records(const QString &table, const QList<qint64> &ids, const QHash<QString, QString> &chosen)
{
    if (ids.isEmpty())
        throw LqError(errnum::Invalid, QStringLiteral("No records to merge."));
    QSqlDatabase db = core::db_conn();
    const QString t = sql::quoteIdent(table);
    sql::Transaction tx(db);

    QSqlQuery first = sql::exec(db, QStringLiteral("SELECT * FROM %1 WHERE message_id = ?").arg(t), {ids.first()});
    if (!first.next())
        throw LqError(errnum::Database, QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                                       "deleted. Requested operation requires a current record."));
    const QSqlRecord record = first.record();
    QStringList columns;
    QVariantList binds;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        const QString upper = name.toUpper();
        QString value;
        if (upper == QLatin1String("MESSAGE_ID"))
            continue;
        if (upper == QLatin1String("LQX_STATUS"))
            value = QStringLiteral("new");
        else if (upper == QLatin1String("LQX_RECDATE"))
            value = nowIso();
        else if (upper == QLatin1String("LQX_SUBJECT"))
            value = core::sql_value(first.value(i).toString());
        else if (const auto c = chosen.constFind(name); c != chosen.cend())
            value = core::sql_value(c.value());
        else
            value = core::sql_value(first.value(i).toString());
        columns.append(sql::quoteIdent(name));
        binds.append(value.isNull() ? QString(QLatin1String("")) : value); // empty text, never NULL
    }
    first.finish();
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery insert = sql::exec(db,
                                 QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(t, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                 binds);
    const qint64 newId = insert.lastInsertId().toLongLong();
    for (qint64 id : ids)
        sql::exec(db, QStringLiteral("DELETE FROM %1 WHERE message_id = ?").arg(t), {id});
    tx.commit();
    return newId;
}

} // namespace dbmanager
