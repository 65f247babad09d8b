/*
 * Builds the Leads fixture that the recipient tests share. SetUp pins the clock, registers the
 * Sales account with its Leads table, seeds the unsubscribe list and six contacts, then clears the
 * global mailing and the app flags. TearDown clears the mailing again. addContact fills the four
 * Leads columns through addRow, request gives the default period, and rowIds reads back the
 * mailing the generator filled.
 */
#include "leadsfixture.h"

#include "core/appflags.h"
#include "platform/clock.h"
#include "platform/sqldb.h"
#include "recipients/currentmailing.h"

using namespace recipients;

void LeadsTest::SetUp()
{
    ContactTableTest::SetUp();
    // Fixed at noon on 2024-03-10, so anything that reads the clock gets the same day in every
    // run.
    platform::Clock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
    addAccountTable(QStringLiteral("Sales"), QStringLiteral("Leads"));
    sql("INSERT INTO unsubscribe_tbl (email) VALUES ('Carl@X.com ')");
    sql("INSERT INTO unsubscribe_tbl (email) VALUES (NULL)");
    // In insertion order these become the message_ids 1 to 6 that the listgen tests expect. The
    // third falls after the default period and the fifth has no address.
    addContact(QStringLiteral("ann@x.com"), QStringLiteral("London"), QStringLiteral("2024-03-01 09:00:00"), "Pens");
    addContact(QStringLiteral("bob@x.com"), QStringLiteral("Lonsdale"), QStringLiteral("2024-03-05 10:00:00"), "Ink");
    addContact(QStringLiteral("ann@x.com"), QStringLiteral("London"), QStringLiteral("2024-03-06 08:00:00"));
    addContact(QStringLiteral("carl@x.com"), QStringLiteral("London"), QStringLiteral("2024-03-02"));
    addContact(QString(), QStringLiteral("London"), QStringLiteral("2024-03-02"));
    addContact(QStringLiteral("dee@x.com"), QStringLiteral("Lo_ndon"), QStringLiteral("2024-03-02"));
    current_mailing() = CurrentMailing();
    core::reset_app_flags();
}

void LeadsTest::addAccountTable(const QString &account, const QString &table) const
{
    const QString mailTable = QStringLiteral("mail_") + account.toLower();
    sql("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)",
        {account, account.toLower() + QStringLiteral("@x.com"), mailTable});
    // max(id) is the row just inserted; it becomes the query_id that ties the table to this
    // account.
    const qint64 id = scalar("SELECT max(id) FROM email_tbl").toLongLong();
    platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), mailTable);
    makeTable(table, {QStringLiteral("City"), QStringLiteral("Product")}, false);
    // This registration is what lets the tests read "Sales" back as the mailing's account for
    // Leads.
    sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
        "VALUES (?, '2024-01-01 00:00:00', ?, 0, '')",
        {table, id});
}

void LeadsTest::TearDown()
{
    // Cleared before the base teardown, so the global mailing carries nothing into the next test.
    current_mailing() = CurrentMailing();
    ContactTableTest::TearDown();
}

qint64 LeadsTest::addContact(const QString &mail, const QString &city, const QString &recdate,
                             const QString &product) const
{
    return addRow(QStringLiteral("Leads"), {{QStringLiteral("lqx_email"), mail},
                                            {QStringLiteral("City"), city},
                                            {QStringLiteral("lqx_RecDate"), recdate},
                                            {QStringLiteral("Product"), product}});
}

GenerateRequest LeadsTest::request()
{
    GenerateRequest r;
    r.table = QStringLiteral("Leads");
    r.from = QDate(2024, 3, 1);
    r.to = QDate(2024, 3, 5);
    return r;
}

QStringList LeadsTest::rowIds() const
{
    QStringList ids;
    for (const RecipientRow &r : current_mailing().rows)
        ids.append(r.message_id);
    return ids;
}
