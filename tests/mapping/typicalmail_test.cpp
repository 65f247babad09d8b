/*
 * Tests the mail-listing helpers of the mapping code against a fixture database. An account here
 * is a row of email_tbl plus its own mail table cloned from model_for_first, and a mail is a row
 * inserted into that table. The tests check the order and fields that all_account_mails returns,
 * how a NULL body reads, the date sort keys, and how an account is found from its table name.
 */
#include "mappingfixture.h"

#include "mapping/typicalmail.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

using namespace mapping;

namespace {

class TypicalMailTest : public MappingTest {
protected:
    // Adds one account. Query and table name are both the given name, and the address is the
    // lower-cased name at a fixed domain. Cloning model_for_first gives the account a mail table
    // with the columns that mail() fills. Ids follow insertion, so A gets 1 and B gets 2 in these
    // tests.
    void account(const QString &name)
    {
        sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"),
            {name, name.toLower() + QStringLiteral("@example.com"), name});
        platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), name);
    }
    void mail(const QString &table, const QString &subject, const QVariant &body,
              const QString &when = QStringLiteral("2024-03-01 10:00:00"))
    {
        // The table name goes into the SQL text itself, so it is quoted as an identifier; the
        // values are bound. Each mail is stored unprocessed with status new.
        sql(QStringLiteral("INSERT INTO %1 (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, lqx_processed) "
                           "VALUES (?, ?, 'x@y.org', 'new', ?, 0)")
                .arg(platform::sql::quoteIdent(table)),
            {subject, when, body});
    }
};

// All four mails share one default timestamp, so the expected order cannot come from the received
// time.
TEST_F(TypicalMailTest, AllMailsAreListedLastAccountAndLastMailFirst)
{
    account(QStringLiteral("A"));
    account(QStringLiteral("B"));
    mail("A", "A1", "a");
    mail("A", "A2", "a");
    mail("B", "B1", "b");
    mail("B", "B2", "b");
    QStringList order;
    for (const ListedMail &m : all_account_mails(db()))
        order.append(m.subject + QLatin1Char('@') + m.table_name + QLatin1Char('#') + QString::number(m.account_id));
    // Each entry reads subject@table#account_id: the account added last comes first, and within an
    // account the mail inserted last comes first.
    EXPECT_EQ(order, (QStringList{"B2@B#2", "B1@B#2", "A2@A#1", "A1@A#1"}));
    EXPECT_EQ(all_account_mails(db()).first().to, QStringLiteral("b@example.com"));
}

TEST_F(TypicalMailTest, AMailWithoutBodyReadsAsEmptyText)
{
    account(QStringLiteral("A"));
    // An invalid QVariant binds as SQL NULL, so the body column is empty in the database.
    mail("A", "none", QVariant());
    const QString body = mail_body(db(), QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_TRUE(body.isEmpty());
    // A NULL body must come back as an empty string that is not a null QString.
    EXPECT_FALSE(body.isNull());
    EXPECT_TRUE(account_mails(db(), QStringLiteral("A")).first().body.isEmpty());
    // Message id 2 does not exist in table A, so the read throws instead of returning empty text.
    EXPECT_THROW(mail_body(db(), QStringLiteral("A"), QStringLiteral("2")), platform::LqError);
    // A name that is not an account table throws, and the statement text inside it is never run:
    // email_tbl still exists afterwards.
    EXPECT_THROW(mail_body(db(), QStringLiteral("A; DROP TABLE email_tbl"), QStringLiteral("1")), platform::LqError);
    EXPECT_TRUE(platform::sql::tableExists(db(), QStringLiteral("email_tbl")));
}

TEST_F(TypicalMailTest, DateKeysSortByTimeAndNonDatesAreEmpty)
{
    EXPECT_EQ(date_sort_key(QStringLiteral("2002-05-30 15:04:05")), QStringLiteral("20020530150405"));
    // The slash form is read month first, so 12/1/2001 is the first of December, with the time
    // filled in as midnight.
    EXPECT_EQ(date_sort_key(QStringLiteral("12/1/2001")), QStringLiteral("20011201000000"));
    // Text that parses as no date gets a null key, while received_text shows it unchanged.
    EXPECT_EQ(date_sort_key(QStringLiteral("soon")), QString());
    EXPECT_EQ(received_text(QStringLiteral("soon")), QStringLiteral("soon"));
}

TEST_F(TypicalMailTest, TheAccountOfAMailTableIsFoundByItsName)
{
    account(QStringLiteral("A"));
    EXPECT_EQ(account_of_table(db(), QStringLiteral("A")), std::optional<int>(1));
    // A table name with no email_tbl row gives no account instead of an id.
    EXPECT_EQ(account_of_table(db(), QStringLiteral("gone")), std::nullopt);
    EXPECT_EQ(account_email_of_table(db(), QStringLiteral("A")), QStringLiteral("a@example.com"));
}

} // namespace
