/*
 * Builds and reads the contact tables the tests work on, through the platform::sql helpers and the
 * fixture's db(), sql() and scalar(). makeTable copies model_tbl, adds text columns and can
 * register the table in table_list_tbl; addRow inserts values by column name and returns the new
 * id. ids, value and rows read the table back. Every table and column name goes through
 * sql::quoteIdent, and every value is bound as a parameter.
 */
#include "contacttablefixture.h"

#include "platform/sqldb.h"

#include <QSqlQuery>

using namespace platform;

void ContactTableTest::makeTable(const QString &name, const QStringList &fields, bool registered) const
{
    sql::cloneTable(db(), QStringLiteral("model_tbl"), name);
    for (const QString &f : fields)
        sql::addTextColumn(db(), name, f);
    // The registration row has a fixed date and zero or empty values in its other columns, so only
    // the table name differs from one registered table to the next.
    if (registered)
        sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
            "VALUES (?, '2024-01-01 00:00:00', 0, 0, '')",
            {name});
}

qint64 ContactTableTest::addRow(const QString &table, const QHash<QString, QVariant> &values) const
{
    QStringList columns;
    QStringList marks;
    QVariantList binds;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns.append(sql::quoteIdent(it.key()));
        marks.append(QStringLiteral("?"));
        binds.append(it.value());
    }
    // With no values an empty column list would not be a valid INSERT, so DEFAULT VALUES is used
    // instead. For example, addRow(t, {}) gives a row filled only by the column defaults.
    const QString statement =
        columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sql::quoteIdent(table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(sql::quoteIdent(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    QSqlQuery q = sql::exec(db(), statement, binds);
    return q.lastInsertId().toLongLong();
}

QStringList ContactTableTest::ids(const QString &table) const
{
    QStringList list;
    QSqlQuery q =
        sql::exec(db(), QStringLiteral("SELECT message_id FROM %1 ORDER BY message_id").arg(sql::quoteIdent(table)));
    while (q.next())
        list.append(q.value(0).toString());
    return list;
}

QString ContactTableTest::value(const QString &table, qint64 id, const QString &column) const
{
    const QVariant v = scalar(
        QStringLiteral("SELECT %1 FROM %2 WHERE message_id = ?").arg(sql::quoteIdent(column), sql::quoteIdent(table)),
        {id});
    // NULL is read back as "<null>" so that assertions can tell a NULL apart from an empty string.
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

qint64 ContactTableTest::rows(const QString &table) const
{
    return scalar(QStringLiteral("SELECT count(*) FROM %1").arg(sql::quoteIdent(table))).toLongLong();
}
