/*
 * Tests the accounts module's functions directly, without screens. add_account, change_account and
 * add_first_run_account return an Outcome that is done, ignored or refused; a refusal carries a
 * message, the box to focus and an icon. Every refusal case is checked to leave the database and
 * settings as they were. Adding records a domain use in the url setting and clones a mail table
 * from model_for_first, except the first-run add, which makes none. Deleting and the domain list
 * are checked for how they keep and count domain uses.
 */
#include "accountsfixture.h"

#include "accounts/accounts.h"
#include "accounts/domains.h"
#include "core/settings.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

using namespace accounts;
using platform::sql::columnNames;
using platform::sql::tableExists;

namespace {

// Messages shared by several cases below; the kFr ones are the first-run add's own wording.
const QString kBadEmail = QStringLiteral("E-mail id not in a proper format");
const QString kBadQuery = QStringLiteral("Invalid query name. Special characters, keywords not allowed");
const QString kEmailConfigured =
    QStringLiteral("This e-mail id has already been configured for a query, please enter another e-mail id");
const QString kTableExists = QStringLiteral("A table with this name already exists. Please specify another name");
const QString kFrBadEmail = QStringLiteral("Invalid email id. Keywords, special characters, spaces not allowed");
const QString kFrBadDomain = QStringLiteral("The domain name may hold only letters, digits, hyphens and dots.");
const QString kFrBadExt = QStringLiteral("The domain extension may hold only letters, digits, hyphens and dots.");

// One refused input. An empty focus means no box is named, and the icon is None unless given.
struct Refusal {
    const char *query;
    const char *email;
    QString message;
    const char *focus;
    core::MsgIcon icon = core::MsgIcon::None;
};

// Checks every part of a refusal, with the label naming the case in any failure.
void expectRefusal(const Outcome &outcome, const QString &message, const QString &focus, core::MsgIcon icon,
                   const std::string &label)
{
    EXPECT_TRUE(outcome.refused()) << label;
    EXPECT_EQ(outcome.message, message) << label;
    EXPECT_EQ(outcome.focus, focus) << label;
    EXPECT_EQ(outcome.icon, icon) << label;
}

TEST_F(AccountsTest, AddMakesTheRowTheMailTableAndOneDomainUse)
{
    const Outcome outcome = add_account(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(outcome.done()) << outcome.message.toStdString();

    EXPECT_EQ(state().accounts, QStringList{QStringLiteral("Sales|sales@acme.com|Sales")});
    // The url setting lists each recorded domain use, comma-separated, so two accounts at one
    // domain put it there twice, as checked below.
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("acme.com"));
    EXPECT_EQ(registered_domains(), QStringList{QStringLiteral("acme.com (1)")});
    ASSERT_TRUE(tableExists(db(), QStringLiteral("Sales")));
    // The mail table takes model_for_first's columns.
    EXPECT_EQ(columnNames(db(), QStringLiteral("Sales")), columnNames(db(), QStringLiteral("model_for_first")));

    addAccount(QStringLiteral("Support"), QStringLiteral("help@acme.com"));
    addAccount(QStringLiteral("Shop"), QStringLiteral("shop@other.org"));
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("acme.com,acme.com,other.org"));
    EXPECT_EQ(registered_domains(), (QStringList{QStringLiteral("acme.com (2)"), QStringLiteral("other.org (1)")}));
}

TEST_F(AccountsTest, AddStoresTrimmedValues)
{
    // Surrounding spaces are dropped from both query name and address before anything is stored.
    addAccount(QStringLiteral("  Sales "), QStringLiteral("sales@acme.com "));
    EXPECT_EQ(state().accounts, QStringList{QStringLiteral("Sales|sales@acme.com|Sales")});
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("acme.com"));
    EXPECT_TRUE(platform::sql::tableNames(db()).contains(QStringLiteral("Sales")));
}

TEST_F(AccountsTest, EachRefusedAddWritesNothing)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    // A real table with a listed name, which a new query may not take in any letter case.
    platform::sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Contacts"));
    sql("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('Contacts', 1)");
    // A contact table listed but missing from the database still holds its name.
    sql("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('Leads', 1)");

    // Each row gives a query, an address and the refusal expected. The rows cover empty boxes and
    // malformed addresses, including ones that would break out of markup. They cover names that
    // are blank, keywords, start with a digit or hold a space, and clashes in any case with the
    // existing account or with a listed, real or model table. SQLite's own table names are refused
    // as bad names, even with a leading space and mixed case.
    const std::vector<Refusal> cases = {
        {"", "q@acme.com", QStringLiteral("Please enter a query name."), "query_t"},
        {"Q", "", QStringLiteral("Please enter an e-mail id."), "email_t"},
        {"Q", "q.acme.com", kBadEmail, "email_t"},
        {"Q", "x@acme", kBadEmail, "email_t"},
        {"Q", "x y@acme.com", kBadEmail, "email_t"},
        {"Q", "info@acme.com,x", kBadEmail, "email_t"},
        {"Q", "info@acme.com\n", kBadEmail, "email_t"},
        {"Q", "info@acme.co\"", kBadEmail, "email_t"},
        // What the page's hidden url input would carry: the domain must be a domain.
        {"Q", "info@acme.com<!--", kBadEmail, "email_t"},
        {"Q", "info@acme.com><b", kBadEmail, "email_t"},
        {"Q", "info@acme..com", kBadEmail, "email_t"},
        {"   ", "q@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
        {"Select", "q@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
        {"1st", "q@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
        {"my query", "q@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
        {"Q", "SALES@ACME.COM", kEmailConfigured, "", core::MsgIcon::Critical},
        {"SALES", "new@acme.com",
         QStringLiteral("The query with this name already exists. Please specify another name"), "query_t"},
        {"contacts", "c@acme.com", kTableExists, "query_t"},
        {"Leads", "l@acme.com", kTableExists, "query_t"},
        {"email_tbl", "e@acme.com", kTableExists, "query_t"},
        {"MODEL_FOR_FIRST", "m@acme.com", kTableExists, "query_t"},
        {"sqlite_sequence", "s@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
        {"sqlite_master", "s@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
        {" SQLite_Schema", "s@acme.com", kBadQuery, "query_t", core::MsgIcon::Critical},
    };
    // Taken once before the loop, so every case must leave the state exactly as it was before any
    // case ran.
    const AccountState before = state();
    for (const Refusal &c : cases) {
        const std::string label = std::string(c.query) + " / " + c.email;
        expectRefusal(add_account(QString::fromUtf8(c.query), QString::fromUtf8(c.email)), c.message,
                      QString::fromUtf8(c.focus), c.icon, label);
        EXPECT_EQ(state(), before) << label;
    }
}

TEST_F(AccountsTest, AnotherAccountsMailTableIsNeverTaken)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    sql("INSERT INTO Sales (lqx_subject) VALUES ('kept')");
    // After the rename, the Sales table still belongs to the account now called Support.
    ASSERT_TRUE(
        change_account(QStringLiteral("Sales"), QStringLiteral("Support"), QStringLiteral("sales@acme.com")).done());

    const AccountState before = state();
    // A new query named sales would take that table, so it is refused and the table's row
    // survives.
    expectRefusal(add_account(QStringLiteral("sales"), QStringLiteral("new@acme.com")), kTableExists,
                  QStringLiteral("query_t"), core::MsgIcon::None, "renamed account's table");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(scalar("SELECT lqx_subject FROM Sales").toString(), QStringLiteral("kept"));
}

TEST_F(AccountsTest, LeftoverMailTableGoesAsideWithoutOverwritingAnOldCopy)
{
    // orders has the model's shape but no account, so Add treats it as a leftover and moves it
    // aside instead of refusing.
    platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("orders"));
    sql("INSERT INTO orders (lqx_subject) VALUES ('leftover')");
    platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Orders_old"));
    sql("INSERT INTO Orders_old (lqx_subject) VALUES ('older')");

    addAccount(QStringLiteral("Orders"), QStringLiteral("orders@acme.com"));

    // Orders_old is already taken, so the leftover becomes Orders_old2, the older copy stays as it
    // was and the new Orders starts empty.
    EXPECT_EQ(scalar("SELECT count(*) FROM Orders").toInt(), 0);
    EXPECT_EQ(columnNames(db(), QStringLiteral("Orders")), columnNames(db(), QStringLiteral("model_for_first")));
    EXPECT_EQ(rows(QStringLiteral("SELECT lqx_subject FROM Orders_old")), QStringList{QStringLiteral("older")});
    EXPECT_EQ(rows(QStringLiteral("SELECT lqx_subject FROM Orders_old2")), QStringList{QStringLiteral("leftover")});
}

TEST_F(AccountsTest, TableOfAnotherShapeIsNotALeftover)
{
    // Notes has another shape, so it is not a leftover: the add is refused and the table kept.
    sql("CREATE TABLE Notes (note TEXT)");
    sql("INSERT INTO Notes VALUES ('mine')");
    const AccountState before = state();
    expectRefusal(add_account(QStringLiteral("notes"), QStringLiteral("notes@acme.com")), kTableExists,
                  QStringLiteral("query_t"), core::MsgIcon::None, "foreign table");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(scalar("SELECT note FROM Notes").toString(), QStringLiteral("mine"));
}

TEST_F(AccountsTest, FailureToMakeTheMailTableWritesNothing)
{
    sql("ALTER TABLE model_for_first RENAME TO model_gone");
    const AccountState before = state();
    // This failure is thrown rather than returned as a refusal, and nothing stays written.
    EXPECT_THROW(add_account(QStringLiteral("Sales"), QStringLiteral("sales@acme.com")), platform::LqError);
    EXPECT_EQ(state(), before);
}

TEST_F(AccountsTest, ChangeRenamesAndReaddressesButKeepsTheMailTable)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    const QStringList tables = platform::sql::tableNames(db());

    ASSERT_TRUE(
        change_account(QStringLiteral("Sales"), QStringLiteral("Support"), QStringLiteral("help@acme.com")).done());
    // The table name stays Sales; the new address records one more use of the domain, which now
    // counts 2.
    EXPECT_EQ(state().accounts, QStringList{QStringLiteral("Support|help@acme.com|Sales")});
    EXPECT_EQ(registered_domains(), QStringList{QStringLiteral("acme.com (2)")});
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("acme.com,acme.com"));
    // No table is created, renamed or dropped by the change.
    EXPECT_EQ(platform::sql::tableNames(db()), tables);

    // Another letter case of its own name and address is no clash.
    ASSERT_TRUE(
        change_account(QStringLiteral("support"), QStringLiteral("SUPPORT"), QStringLiteral("HELP@acme.com")).done());
    EXPECT_EQ(state().accounts, QStringList{QStringLiteral("SUPPORT|HELP@acme.com|Sales")});
}

TEST_F(AccountsTest, ChangeWithoutAChosenAccountDoesNothing)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    const AccountState before = state();
    // The placeholder text and an unknown name both come back Ignored, not refused.
    for (const QString &old : {QStringLiteral("Select query"), QStringLiteral("Nobody")}) {
        const Outcome outcome = change_account(old, QStringLiteral("Support"), QStringLiteral("help@acme.com"));
        EXPECT_EQ(outcome.status, Outcome::Status::Ignored) << old.toStdString();
        EXPECT_EQ(state(), before) << old.toStdString();
    }
}

TEST_F(AccountsTest, EachRefusedChangeWritesNothing)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    addAccount(QStringLiteral("Other"), QStringLiteral("other@acme.com"));
    // Here an empty new name is a bad name, not a missing one, and an empty address a bad address.
    // The last rows clash with the Other account's address or name in another letter case and give
    // no focus.
    const std::vector<Refusal> cases = {
        {"Sales", "", kBadEmail, "emailch_t"},
        {"Sales", "sales.acme.com", kBadEmail, "emailch_t"},
        {"Sales", "sales@acme", kBadEmail, "emailch_t"},
        {"Sales", "sa les@acme.com", kBadEmail, "emailch_t"},
        {"Sales", "info@acme.com,x", kBadEmail, "emailch_t"},
        {"Sales", "sales@acme.com<!--", kBadEmail, "emailch_t"},
        {"", "sales@acme.com", kBadQuery, "querych_t", core::MsgIcon::Critical},
        {"Table", "sales@acme.com", kBadQuery, "querych_t", core::MsgIcon::Critical},
        {"sqlite_master", "sales@acme.com", kBadQuery, "querych_t", core::MsgIcon::Critical},
        {"Sales", "OTHER@acme.com", kEmailConfigured, "", core::MsgIcon::Critical},
        {"other", "sales@acme.com",
         QStringLiteral("This query has already been configured, please enter another query name"), "",
         core::MsgIcon::Critical},
    };
    const AccountState before = state();
    for (const Refusal &c : cases) {
        const std::string label = std::string(c.query) + " / " + c.email;
        expectRefusal(change_account(QStringLiteral("Sales"), QString::fromUtf8(c.query), QString::fromUtf8(c.email)),
                      c.message, QString::fromUtf8(c.focus), c.icon, label);
        EXPECT_EQ(state(), before) << label;
    }
}

TEST_F(AccountsTest, FirstRunAddJoinsTheAddressAndMakesNoTable)
{
    const Outcome outcome = add_first_run_account(QStringLiteral("Sales"), QStringLiteral(" sales"),
                                                  QStringLiteral("acme "), QStringLiteral("com"));
    ASSERT_TRUE(outcome.done()) << outcome.message.toStdString();
    EXPECT_EQ(state().accounts, QStringList{QStringLiteral("Sales|sales@acme.com|Sales")});
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("acme.com"));
    EXPECT_EQ(registered_domains(), QStringList{QStringLiteral("acme.com (1)")});
    EXPECT_FALSE(tableExists(db(), QStringLiteral("Sales")));
}

TEST_F(AccountsTest, DomainsOfLettersDigitsHyphensAndDotsAreTaken)
{
    // Cases include hyphens, a two-part extension, an xn-- label and a domain with a non-ASCII
    // letter, each expected to be accepted.
    struct Case {
        const char *query, *local, *domain, *ext;
        const char *url;
    } cases[] = {
        {"Shop", "info", "my-shop", "co.uk", "my-shop.co.uk"},
        {"Books", "jorg", "xn--bcher-kva", "de", "xn--bcher-kva.de"},
        {"Umlaut", "jorg",
         "b\xC3\xBC"
         "cher",
         "de",
         "b\xC3\xBC"
         "cher.de"},
        {"Web2", "info", "web2", "io", "web2.io"},
    };
    // Each case's url entry, in the order the adds record them.
    QStringList url;
    for (const Case &c : cases) {
        const Outcome outcome = add_first_run_account(QString::fromUtf8(c.query), QString::fromUtf8(c.local),
                                                      QString::fromUtf8(c.domain), QString::fromUtf8(c.ext));
        EXPECT_TRUE(outcome.done()) << c.domain << ": " << outcome.message.toStdString();
        url << QString::fromUtf8(c.url);
    }
    // The page's add takes a hyphenated subdomain too, and its domain is appended last.
    const Outcome page = add_account(QStringLiteral("Desk"), QStringLiteral("desk@help-desk.acme.com"));
    EXPECT_TRUE(page.done()) << page.message.toStdString();
    url << QStringLiteral("help-desk.acme.com");
    EXPECT_EQ(core::setting(QStringLiteral("url")), url.join(QLatin1Char(',')));
}

TEST_F(AccountsTest, EachRefusedFirstRunAddWritesNothing)
{
    // An existing account, so the last rows have a name, address and table to clash with.
    ASSERT_TRUE(add_first_run_account(QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme"),
                                      QStringLiteral("com"))
                    .done());
    struct Case {
        const char *query, *local, *domain, *ext;
        QString message;
        const char *focus;
        core::MsgIcon icon = core::MsgIcon::None;
    };
    // The first-run add words its bad-name message differently from the page's add.
    const QString badQuery = QStringLiteral("Invalid query name. Keywords, special characters, spaces not allowed.");
    // Rows cover each empty box with its own prompt to fill it and click Add, a dot ending the
    // domain or starting the extension, and characters outside letters, digits, hyphens and dots,
    // such as a port, a comma, a quote or a slash. They also cover doubled dots, two refused local
    // parts, and clashes with the existing account's address, query or a table.
    const std::vector<Case> cases = {
        {"", "x", "acme", "com", QStringLiteral("Please enter query name and then click Add."), "query_t"},
        {"my query", "x", "acme", "com", badQuery, "query_t"},
        {"Select", "x", "acme", "com", badQuery, "query_t"},
        {"sqlite_master", "x", "acme", "com", badQuery, "query_t"},
        {"Q", "x", "acme\n", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "acme", "co\"m", kFrBadExt, "ext_t"},
        {"Q", "x", "acme", "com\t", kFrBadExt, "ext_t"},
        {"Q", "x", "acme><!--x", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "acme shop", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "acme..shop", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "acme:8080", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "acme", "com'", kFrBadExt, "ext_t"},
        {"Q", "x", "acme", "com/x", kFrBadExt, "ext_t"},
        {"Q", "", "acme", "com", QStringLiteral("Please enter e-mail id and then click Add."), "email_t"},
        {"Q", "first.last", "acme", "com", kFrBadEmail, "email_t"},
        {"Q", "from", "acme", "com", kFrBadEmail, "email_t"},
        {"Q", "x", "", "com", QStringLiteral("Please enter domain name and then click Add."), "domain_t"},
        {"Q", "x", "acme.", "com",
         QStringLiteral("The domain name should not end with a dot(.). This will be taken care of by the software."),
         "domain_t"},
        {"Q", "x", "ac,me", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "   ", "com", kFrBadDomain, "domain_t"},
        {"Q", "x", "acme", "", QStringLiteral("Please enter domain extension and then click Add."), "ext_t"},
        {"Q", "x", "acme", ".com",
         QStringLiteral(
             "The domain extension should not start with a dot(.). This will be taken care of by the software."),
         "ext_t"},
        {"Q", "x", "acme", "c,om", kFrBadExt, "ext_t"},
        {"Q", "SALES", "ACME", "COM", kEmailConfigured, "", core::MsgIcon::Critical},
        {"sales", "other", "acme", "com", QStringLiteral("The query names should be unique"), ""},
        {"email_tbl", "e", "acme", "com", kTableExists, "query_t"},
    };
    // Taken after the first account, so each refusal must leave that state unchanged.
    const AccountState before = state();
    for (const Case &c : cases) {
        const std::string label = std::string(c.query) + " / " + c.local + "@" + c.domain + "." + c.ext;
        expectRefusal(add_first_run_account(QString::fromUtf8(c.query), QString::fromUtf8(c.local),
                                            QString::fromUtf8(c.domain), QString::fromUtf8(c.ext)),
                      c.message, QString::fromUtf8(c.focus), c.icon, label);
        EXPECT_EQ(state(), before) << label;
    }
}

TEST_F(AccountsTest, DeleteKeepsTheDomainUses)
{
    for (const char *q : {"Sales", "Support"})
        ASSERT_TRUE(add_first_run_account(QString::fromUtf8(q), QString::fromUtf8(q).toLower(), QStringLiteral("acme"),
                                          QStringLiteral("com"))
                        .done());
    // Deleting by name ignores letter case.
    delete_account(QStringLiteral("SALES"));
    EXPECT_EQ(account_queries(), QStringList{QStringLiteral("Support")});
    // The domain uses stay recorded, so the domain still counts 2 with one account left.
    EXPECT_EQ(registered_domains(), QStringList{QStringLiteral("acme.com (2)")});
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("acme.com,acme.com"));
}

TEST_F(AccountsTest, DomainListCountsUsesWhateverTheirCase)
{
    // Uses are kept as given in the url setting but grouped regardless of case in the list, so the
    // first two make one line counting 2.
    record_domain_use(QStringLiteral("Acme.com"));
    record_domain_use(QStringLiteral("acme.com"));
    record_domain_use(QStringLiteral("b.org"));
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("Acme.com,acme.com,b.org"));
    const QStringList lines = registered_domains();
    ASSERT_EQ(lines.size(), 2);
    // The spelling that names the group is not pinned here, so it is compared in lower case.
    EXPECT_EQ(lines.at(0).toLower(), QStringLiteral("acme.com (2)"));
    EXPECT_EQ(lines.at(1), QStringLiteral("b.org (1)"));
}

} // namespace
