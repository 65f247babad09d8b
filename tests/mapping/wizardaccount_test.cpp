/*
 * Tests for listing and editing the wizard's mail accounts over a database fixture. SetUp seeds
 * three email_tbl rows (queries A, B and C, each with a lower-case address and a table name T plus
 * the query) and two domains. Each test then calls a mapping function and checks either its result
 * or the listing as a whole. rowsText flattens wizard_accounts into "query|email" pairs joined by
 * commas, so one string comparison checks both the order and the content, and also shows that a
 * refused edit changed nothing.
 */
#include "mappingfixture.h"

#include "mapping/mapsave.h"
#include "mapping/wizardaccount.h"

using namespace mapping;

namespace {

class WizardAccountTest : public MappingTest {
protected:
    void SetUp() override
    {
        MappingTest::SetUp();
        for (const char *q : {"A", "B", "C"})
            sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"),
                {QString::fromLatin1(q), QStringLiteral("%1@example.com").arg(QString::fromLatin1(q).toLower()),
                 QStringLiteral("T") + QString::fromLatin1(q)});
        sql("INSERT INTO domain_tbl (domain_name, etbl_id) VALUES ('example.com', 1)");
        sql("INSERT INTO domain_tbl (domain_name, etbl_id) VALUES ('other.org', 1)");
    }
    // Looks a row's id up by its query name. A name with no row gives an invalid QVariant, which
    // toInt turns into 0.
    int idOf(const QString &query) const
    {
        return scalar(QStringLiteral("SELECT id FROM email_tbl WHERE query = ?"), {query}).toInt();
    }
    QString rowsText() const
    {
        QStringList rows;
        for (const WizardAccount &a : wizard_accounts(db()))
            rows.append(a.query + QLatin1Char('|') + a.email);
        return rows.join(QLatin1Char(','));
    }
};

TEST_F(WizardAccountTest, AccountsAreListedNewestFirst)
{
    EXPECT_EQ(rowsText(), QStringLiteral("C|c@example.com,B|b@example.com,A|a@example.com"));
}

TEST_F(WizardAccountTest, RefusalsComeInTheirOrderAndWriteNothing)
{
    using Focus = AccountEditRefusal::Focus;
    struct Case {
        QString query;
        QString email;
        QString text;
        core::MsgIcon icon;
        Focus focus;
        bool oldEmailBack;
    };
    const Case cases[] = {
        // the address is examined before the query name
        {"bad name", "bob@examplecom", email_format_text(), core::MsgIcon::None, Focus::Email, false},
        {"B", "bob.example.com", email_format_text(), core::MsgIcon::None, Focus::Email, false},
        {"bad name", "bob@example.com", invalid_map_name_text(), core::MsgIcon::Critical, Focus::Query, false},
        {"c", "bob@example.com", query_taken_text(), core::MsgIcon::Critical, Focus::Query, false},
        {"B2", "C@example.com", email_taken_text(), core::MsgIcon::Critical, Focus::Email, false},
        {"B2", "bob@unknown.net", invalid_domain_text(), core::MsgIcon::None, Focus::Email, true},
    };
    // Taken before any edit, so the final check proves that none of the six refusals wrote a row.
    const QString before = rowsText();
    for (const Case &c : cases) {
        const AccountEditRefusal r = edit_wizard_account(db(), idOf("B"), c.query, c.email);
        EXPECT_EQ(r.text, c.text) << c.query.toStdString() << " " << c.email.toStdString();
        EXPECT_EQ(r.icon, c.icon) << c.email.toStdString();
        EXPECT_EQ(r.focus, c.focus) << c.email.toStdString();
        EXPECT_EQ(r.restoreOldEmail, c.oldEmailBack) << c.email.toStdString();
    }
    EXPECT_EQ(rowsText(), before);
}

// " Sales " is stored trimmed as "Sales". The edit keeps table_name "TB", so only the query and
// address change, and the row keeps its place in the listing.
TEST_F(WizardAccountTest, AValidEditChangesThatOneRowByItsKey)
{
    // Its own unchanged address passes the duplicate test.
    EXPECT_FALSE(
        edit_wizard_account(db(), idOf("B"), QStringLiteral(" Sales "), QStringLiteral("b@example.com")).refused());
    EXPECT_EQ(rowsText(), QStringLiteral("C|c@example.com,Sales|b@example.com,A|a@example.com"));
    EXPECT_EQ(scalar("SELECT table_name FROM email_tbl WHERE query = 'Sales'").toString(), QStringLiteral("TB"));

    // The row is found again by its new name; the same id now takes an address in the other known
    // domain.
    EXPECT_FALSE(
        edit_wizard_account(db(), idOf("Sales"), QStringLiteral("Sales"), QStringLiteral("new@other.org")).refused());
    EXPECT_EQ(rowsText(), QStringLiteral("C|c@example.com,Sales|new@other.org,A|a@example.com"));
}

TEST_F(WizardAccountTest, TheQuitRuleAsksOnlyWhileNoMapExists)
{
    // Nothing has been written to table_list_tbl, so no map exists yet. One row there is enough to
    // make maps_exist true.
    EXPECT_FALSE(maps_exist(db()));
    sql("INSERT INTO table_list_tbl (table_name, query_id, seperator, subject) VALUES ('M', 1, 'Line', 's')");
    EXPECT_TRUE(maps_exist(db()));
    EXPECT_EQ(quit_wizard_text(),
              QStringLiteral("If you exit the Wizard without setting-up the application, you would be reminded again "
                             "the next time you launch the application.\r\n\r\nWould you like to quit the wizard?"));
}

} // namespace
