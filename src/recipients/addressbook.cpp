/*
 * Collects addresses by reading the registered table names from table_list_tbl in table_id order,
 * then each table's address column in rowid order. A case-insensitive set keeps only the first
 * spelling of each address. A table that throws an LqError is handed to tableFailed, and the loop
 * goes on with the next table.
 */
#include "recipients/addressbook.h"

#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSet>
#include <QSqlQuery>

namespace recipients {

namespace sql = platform::sql;

QStringList known_addresses(const QSqlDatabase &db, const AddressBookCallbacks &cb)
{
    QStringList tables;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT table_name FROM table_list_tbl ORDER BY table_id"));
        while (q.next())
            tables.append(q.value(0).toString());
    }
    QStringList out;
    QSet<QString> seen;
    qint64 read = 0;
    for (const QString &table : tables) {
        try {
            const QString stored = sql::findTable(db, table);
            if (stored.isEmpty())
                throw platform::LqError(-2147217865,
                                        QStringLiteral("The table '%1' does not exist in the database.").arg(table));
            // When findColumn finds no column named email, the query uses lqx_Email instead.
            QString column = sql::findColumn(db, stored, QStringLiteral("email"));
            if (column.isEmpty())
                column = QStringLiteral("lqx_Email");
            QSqlQuery q = sql::exec(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                            .arg(sql::quoteIdent(column), sql::quoteIdent(stored)));
            while (q.next()) {
                const QVariant v = q.value(0);
                // The count runs over every row of all tables, null, empty and repeated values
                // included, so progress is called at 5000, 10000 and so on.
                if (++read % 5000 == 0 && cb.progress)
                    cb.progress(read);
                if (v.isNull())
                    continue;
                const QString a = v.toString();
                if (a.isEmpty())
                    continue;
                const QString key = a.toUpper();
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                out.append(a);
            }
        } catch (const platform::LqError &e) {
            if (cb.tableFailed)
                cb.tableFailed(table, e);
        }
    }
    return out;
}

QString to_text(const QStringList &chosen)
{
    return chosen.join(QLatin1Char(';'));
}

} // namespace recipients
