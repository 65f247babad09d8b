/*
 * Registers a Sales account and one enquiry map per entry of firstLines in the program's tables.
 * First come the email_tbl row and its Sales mail table, cloned from model_for_first. Then, for
 * each map, there is a table_list_tbl row tied to the account, a contact table cloned from
 * model_tbl, and one format_tbl row plus one text column for each of the five fields.
 */
#include "enquirymap.h"

#include "platform/sqldb.h"

#include <QStringList>

namespace sql = platform::sql;

void addEnquiryAccountAndMap(const QSqlDatabase &db, const QList<int> &firstLines)
{
    sql::exec(db, QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES ('Sales', "
                                 "'sales@lumen.example', 'Sales')"));
    sql::cloneTable(db, QStringLiteral("model_for_first"), QStringLiteral("Sales"));
    const int account = sql::scalar(db, QStringLiteral("SELECT id FROM email_tbl")).toInt();
    const QStringList fields{QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City"),
                             QStringLiteral("Phone"), QStringLiteral("Comment")};
    for (int m = 0; m < firstLines.size(); ++m) {
        // Maps are named Enquiries, Enquiries2, Enquiries3 in turn.
        const QString table = m == 0 ? QStringLiteral("Enquiries") : QStringLiteral("Enquiries%1").arg(m + 1);
        sql::exec(db,
                  QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, "
                                 "seperator, subject) VALUES (?, '2024-01-01', ?, -1, 'Line', 'Price request')"),
                  {table, account});
        const int tableId =
            sql::scalar(db, QStringLiteral("SELECT table_id FROM table_list_tbl WHERE table_name = ?"), {table})
                .toInt();
        sql::cloneTable(db, QStringLiteral("model_tbl"), table);
        for (int i = 0; i < fields.size(); ++i) {
            // Field i is read from line firstLines[m] + i, so a first line of 3 maps Name to Line3
            // and Comment to Line7.
            sql::exec(db,
                      QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                                     "VALUES (?, ?, ':', 0, ?, 0)"),
                      {fields.at(i), QStringLiteral("Line%1").arg(firstLines.at(m) + i), tableId});
            sql::addTextColumn(db, table, fields.at(i));
        }
    }
}
