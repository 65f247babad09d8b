/*
 * Builds the audit tests' data on top of the contact-table fixture. It sets up two mail accounts
 * whose fetched-mail tables are copies of a model table, a contact table Enquiries tied to the
 * Sales account, one match rule on City, and five logged sent mails. SetUp writes its rows in a
 * set order, because the contact table's row refers to the Sales account's id. logMail writes one
 * sent-items row and returns its new id, leaving format, match id and body at their empty defaults
 * unless they are given.
 */
#include "auditfixture.h"

#include "core/settings.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

using namespace platform;

void AuditFixture::SetUp()
{
    ContactTableTest::SetUp();
    // The auditor falls back on this installation date for its From date when no lastdate row
    // decides it.
    core::save_setting(QStringLiteral("installeddate"), QStringLiteral("3/1/2001"));
    sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("sales_mail"));
    sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("support_mail"));
    sql("INSERT INTO email_tbl (query, email, table_name) VALUES ('Sales', 'sales@acme.com', 'sales_mail')");
    // salesId must be read before the table_list_tbl insert below, which binds it as query_id.
    salesId = scalar("SELECT id FROM email_tbl WHERE query = 'Sales'").toLongLong();
    sql("INSERT INTO email_tbl (query, email, table_name) VALUES ('Support', 'help@acme.com', 'support_mail')");
    makeTable(QStringLiteral("Enquiries"), {QStringLiteral("City")}, false);
    // lastformat -1 makes Enquiries the contact table whose fields the auditor offers for Sales.
    // Support gets no such row, so its field lists keep only their first entry.
    sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
        "VALUES ('Enquiries', '2001-01-01 00:00:00', ?, -1, '')",
        {salesId});
    sql("INSERT INTO match_tbl (ac_name, sub_contains, filter1, fval1) VALUES ('Sales', 'City', 'City', 'Leeds')");
    // ann and bob are logged with format City and match id 1, while cy has neither. This is why
    // choosing City as the subject field later drops cy.
    logMail(QStringLiteral("ann@x.com"), QStringLiteral("Offer Leeds"), QStringLiteral("12/9/2001 10:00:00 AM"),
            QStringLiteral("Sales"), QStringLiteral("City"), 1, QStringLiteral("Body ann"));
    logMail(QStringLiteral("bob@y.com"), QStringLiteral("Offer York"), QStringLiteral("1/10/2002 9:00:00 AM"),
            QStringLiteral("Sales"), QStringLiteral("City"), 1, QStringLiteral("Body bob"));
    logMail(QStringLiteral("cy@z.com"), QStringLiteral("Re: Price"), QStringLiteral("1/5/2002 8:00:00 AM"),
            QStringLiteral("Sales"), {}, {}, QStringLiteral("Body cy"));
    logMail(QStringLiteral("dee@s.com"), QStringLiteral("Ticket"), QStringLiteral("1/6/2002 8:00:00 AM"),
            QStringLiteral("Support"));
    logMail(QStringLiteral("eve@x.com"), QStringLiteral("Offer Leeds"), QStringLiteral("1/6/2003 8:00:00 AM"),
            QStringLiteral("Sales"), QStringLiteral("City"), 1);
}

qint64 AuditFixture::logMail(const QString &to, const QString &subject, const QString &sent, const QString &account,
                             const QString &format, const QVariant &matchid, const QString &body) const
{
    // The sender mail id is fixed in the statement. The remaining values bind in the order of the
    // columns.
    QSqlQuery q = sql::exec(db(),
                            QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                           "lqx_sentaccount, lqx_sentmailid, lqx_sentformat, matchid) "
                                           "VALUES (?, ?, ?, ?, ?, 'sales@acme.com', ?, ?)"),
                            {to, subject, sent, body, account, format, matchid});
    // Returns 0 when the driver gives no last insert id.
    return q.lastInsertId().toLongLong();
}
