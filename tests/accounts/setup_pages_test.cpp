/*
 * Drives the two account setup pages as a user would and checks the prompts, focus, settings,
 * tables and screen changes that follow. Stage1 takes the administrator and organisation names;
 * Stage3 adds and deletes query/e-mail accounts, lists domains with counts and, on Next, opens
 * backup_frm. Prompts are read back from the fixture so each test compares the exact messages and
 * their count. Tests that need Next to succeed register a bare backup_frm first, and TearDown
 * resets the screens so no page carries into the next test.
 */
#include "accountsfixture.h"

#include "accounts/accounts.h"
#include "accounts/setup.h"
#include "accounts/ui/register.h"
#include "accounts/ui/stage1.h"
#include "accounts/ui/stage3.h"
#include "core/errorlog.h"
#include "core/settings.h"
#include "core/ui/screens.h"
#include "platform/clock.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using accounts::Stage1;
using accounts::Stage3;
using core::Screens;

namespace {

// Shared by the Next tests: the refusal when no account exists at all, and the reminder when a
// typed address was not added.
const QString kNoAccount = QStringLiteral("You must configure at least one query/e-mail id to proceed.");
const QString kNotAdded =
    QStringLiteral("Please click on the ADD button next to the e-mail id you entered for the confirmation.");

// Item texts in display order, so a whole list is compared in one expectation.
QStringList items(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

class SetupPagesTest : public AccountsTest {
protected:
    void SetUp() override
    {
        AccountsTest::SetUp();
        accounts::register_screens();
    }
    void TearDown() override
    {
        Screens::reset();
        AccountsTest::TearDown();
    }
    // The setup's last page belongs to the core; a bare window stands in for it.
    static void registerBackupPage()
    {
        // A bare QWidget is enough for Next to open the last page; without this registration Next
        // stays on Stage3, as WithoutTheLastPageNextStays shows.
        Screens::registerForm(QStringLiteral("backup_frm"), [] { return new QWidget; });
    }
    Stage3 *stage3() { return Screens::load<Stage3>(QStringLiteral("Stage3")); }
    static void fill(Stage3 *p, const QString &query, const QString &local, const QString &domain, const QString &ext)
    {
        p->query_t->setText(query);
        p->email_t->setText(local);
        p->domain_t->setText(domain);
        p->ext_t->setText(ext);
    }
};

TEST_F(SetupPagesTest, WelcomeRefusesEmptyNamesAndSavesThemAsTyped)
{
    Screens::show(QStringLiteral("Stage1"));
    auto *p = Screens::find<Stage1>(QStringLiteral("Stage1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Welcome"));

    // With only the organisation set, the administrator name is reported first and gets the focus.
    p->org_t->setText(QStringLiteral("Acme"));
    p->next_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Enter Administrator Name")});
    EXPECT_EQ(p->focusWidget(), p->Admin_t);

    // A single space passes the administrator check, while the cleared organisation is refused;
    // nothing is saved yet and Stage3 is not loaded.
    p->Admin_t->setText(QStringLiteral(" "));
    p->org_t->clear();
    p->next_b->click();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Enter Organisation name"));
    EXPECT_EQ(p->focusWidget(), p->org_t);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Stage3")));
    EXPECT_TRUE(core::setting(QStringLiteral("admin")).isEmpty());

    // Names are saved exactly as typed, spaces kept, and Stage1 is unloaded once Stage3 is shown.
    p->org_t->setText(QStringLiteral("Acme "));
    p->next_b->click();
    EXPECT_EQ(core::setting(QStringLiteral("admin")), QStringLiteral(" "));
    EXPECT_EQ(core::setting(QStringLiteral("org")), QStringLiteral("Acme "));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Stage3")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Stage1")));

    // Back shows the names saved before.
    stage3()->back_b->click();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Stage3")));
    // Stage1 is looked up again because Next unloaded the page p pointed to.
    p = Screens::find<Stage1>(QStringLiteral("Stage1"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Admin_t->text(), QStringLiteral(" "));
    EXPECT_EQ(p->org_t->text(), QStringLiteral("Acme "));
}

TEST_F(SetupPagesTest, WelcomeEmptiesTheFormDesignTables)
{
    sql("INSERT INTO form_tbl DEFAULT VALUES");
    sql("INSERT INTO form_links_tbl (link_name, link_file) VALUES ('a', 'b')");
    sql("UPDATE meta_tbl SET meta_desc = 'words'");
    // Only loading Stage1 is needed: it empties form_tbl and form_links_tbl and blanks meta_desc,
    // while meta_tbl keeps its rows, as the last check shows.
    Screens::load(QStringLiteral("Stage1"));
    EXPECT_EQ(scalar("SELECT count(*) FROM form_tbl").toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM form_links_tbl").toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM meta_tbl WHERE meta_desc <> ''").toInt(), 0);
    EXPECT_GT(scalar("SELECT count(*) FROM meta_tbl").toInt(), 0);
}

TEST_F(SetupPagesTest, AccountsPageAddsListsAndDeletes)
{
    Stage3 *p = stage3();
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Configure"));
    EXPECT_EQ(p->query_l->count(), 0);
    EXPECT_EQ(p->domain_l->count(), 0);

    // Two accounts on one domain give a single domain entry with a count of 2, and each add clears
    // the boxes.
    fill(p, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme"), QStringLiteral("com"));
    p->add_b->click();
    fill(p, QStringLiteral("Support"), QStringLiteral("help"), QStringLiteral("acme"), QStringLiteral("com"));
    p->add_b->click();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(items(p->query_l), (QStringList{QStringLiteral("Sales"), QStringLiteral("Support")}));
    EXPECT_EQ(items(p->domain_l), QStringList{QStringLiteral("acme.com (2)")});
    EXPECT_TRUE(p->query_t->text().isEmpty());
    EXPECT_TRUE(p->ext_t->text().isEmpty());
    EXPECT_TRUE(p->accountAdded());

    // Another letter case is the same name.
    fill(p, QStringLiteral("sales"), QStringLiteral("other"), QStringLiteral("acme"), QStringLiteral("com"));
    p->add_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("The query names should be unique")});

    prompts.clear();
    // With nothing selected, the delete button only prompts.
    p->Command1->click();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please select a query to be deleted")});

    p->query_l->item(0)->setSelected(true);
    // Selecting a query shows its name and address in Label7, the lines split by CR LF.
    EXPECT_EQ(p->Label7->text(), QStringLiteral("Query Name= Sales\r\nE-mail ID= sales@acme.com"));
    p->Command1->click();
    EXPECT_EQ(items(p->query_l), QStringList{QStringLiteral("Support")});
    EXPECT_EQ(p->Label7->text(), QStringLiteral("Select a query to view its details."));
    // The domain entry keeps its count of 2 after the delete; the check holds that.
    EXPECT_EQ(items(p->domain_l), QStringList{QStringLiteral("acme.com (2)")});
    // The delete reaches the stored accounts, not just the list.
    EXPECT_EQ(accounts::account_queries(), QStringList{QStringLiteral("Support")});
}

// Typing straight after the page opens goes into the query name.
TEST_F(SetupPagesTest, AccountsPageOpensWithTheFocusInTheQueryName)
{
    Screens::show(QStringLiteral("Stage3"));
    auto *p = Screens::find<Stage3>(QStringLiteral("Stage3"));
    ASSERT_TRUE(p);
    // Key clicks reach the focus widget only in an active window, so the test waits up to 30 s for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p, 30000));
    ASSERT_EQ(QApplication::focusWidget(), p->query_t);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Sales"));
    EXPECT_EQ(p->query_t->text(), QStringLiteral("Sales"));
    // Only when LQ_SCREENSHOT_DIR is set is a picture of the typed page written there.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(p->grab().save(out + QStringLiteral("/stage3_typed_at_opening.png")));
    }
}

TEST_F(SetupPagesTest, AccountsPageRefusalFocusesItsBox)
{
    Stage3 *p = stage3();
    // A domain ending in a dot is refused with the focus put on domain_t, and nothing is added or
    // marked.
    fill(p, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme."), QStringLiteral("com"));
    p->add_b->click();
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral(
                  "The domain name should not end with a dot(.). This will be taken care of by the software.")});
    EXPECT_EQ(p->focusWidget(), p->domain_t);
    EXPECT_FALSE(p->accountAdded());
    EXPECT_EQ(p->query_l->count(), 0);
}

TEST_F(SetupPagesTest, AccountsPageRefusesADomainThatIsNoDomain)
{
    Stage3 *p = stage3();
    // Characters beyond letters, digits, hyphens and dots are refused, so neither list changes and
    // the url setting stays empty.
    fill(p, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme><!--x"), QStringLiteral("com"));
    p->add_b->click();
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("The domain name may hold only letters, digits, hyphens and dots.")});
    EXPECT_EQ(p->focusWidget(), p->domain_t);
    EXPECT_EQ(p->query_l->count(), 0);
    EXPECT_EQ(p->domain_l->count(), 0);
    EXPECT_TRUE(core::setting(QStringLiteral("url")).isEmpty());
}

TEST_F(SetupPagesTest, LoadRebuildsTheDomainsFromTheSetting)
{
    // The url setting names a.com twice and b.org once; Stage3 counts them from the setting and
    // ignores the stale.net row in domain_tbl.
    core::save_setting(QStringLiteral("url"), QStringLiteral("a.com,b.org,a.com"));
    sql("INSERT INTO domain_tbl (domain_name) VALUES ('stale.net')");
    EXPECT_EQ(items(stage3()->domain_l), (QStringList{QStringLiteral("a.com (2)"), QStringLiteral("b.org (1)")}));
}

TEST_F(SetupPagesTest, NextNeedsAnAccountAndAnAddedAddress)
{
    registerBackupPage();
    Stage3 *p = stage3();
    // With no account at all, Next only prompts and does not mark the install.
    p->next_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{kNoAccount});
    EXPECT_TRUE(core::setting(QStringLiteral("installed")).isEmpty());

    // An account from an earlier visit: boxes filled but not added stop Next.
    ASSERT_TRUE(accounts::add_first_run_account(QStringLiteral("Sales"), QStringLiteral("sales"),
                                                QStringLiteral("acme"), QStringLiteral("com"))
                    .done());
    Screens::unload(QStringLiteral("Stage3"));
    p = stage3();
    prompts.clear();
    // All four boxes filled but not added block Next with the reminder, and the page stays.
    fill(p, QStringLiteral("Support"), QStringLiteral("help"), QStringLiteral("acme"), QStringLiteral("com"));
    p->next_b->click();
    EXPECT_EQ(prompts.messages(), QStringList{kNotAdded});
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Stage3")));

    // One blank box lets Next go on without adding.
    p->ext_t->setText(QStringLiteral("  "));
    p->next_b->click();
    EXPECT_EQ(prompts.messages().size(), 1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Stage3")));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("backup_frm")));
    EXPECT_EQ(accounts::account_queries(), QStringList{QStringLiteral("Sales")});
}

// On a new installation the first address typed in full, then Next or Enter, is met with the
// reminder to add it, as every later one is; nothing is added or marked.
TEST_F(SetupPagesTest, TheFirstAddressTypedButNotAddedAsksForAdd)
{
    registerBackupPage();
    // Enter in ext_t must act as Next, so both routes run with the same checks, and each pass
    // unloads the page so the next one starts fresh.
    for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "Next");
        prompts.clear();
        Screens::show(QStringLiteral("Stage3"));
        Stage3 *p = stage3();
        // An empty domain list confirms a new installation with no account yet.
        ASSERT_EQ(p->domain_l->count(), 0);
        fill(p, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme"), QStringLiteral("com"));
        if (byEnter) {
            // The window is activated so the Return key reaches ext_t.
            p->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(p));
            p->ext_t->setFocus();
            QTest::keyClick(p->ext_t, Qt::Key_Return);
        } else {
            p->next_b->click();
        }
        EXPECT_EQ(prompts.messages(), QStringList{kNotAdded});
        EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Stage3")));
        EXPECT_TRUE(core::setting(QStringLiteral("installed")).isEmpty());
        EXPECT_TRUE(accounts::account_queries().isEmpty());
        Screens::unload(QStringLiteral("Stage3"));
    }
}

TEST_F(SetupPagesTest, NextAfterAnAddDropsTheTypedBoxesAndOpensTheLastPage)
{
    registerBackupPage();
    // A fixed clock makes installeddate predictable: 4 March 2026 in core's short date form.
    platform::Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    Stage3 *p = stage3();
    fill(p, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme"), QStringLiteral("com"));
    p->add_b->click();
    fill(p, QStringLiteral("Support"), QStringLiteral("help"), QStringLiteral("acme"), QStringLiteral("com"));
    // After an add on this visit, the typed Support boxes are dropped without a prompt: only Sales
    // is stored, the install is marked and backup_frm is shown.
    p->next_b->click();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(core::setting(QStringLiteral("installed")), QStringLiteral("YES"));
    EXPECT_EQ(core::setting(QStringLiteral("installeddate")), core::short_date_text(QDate(2026, 3, 4)));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("backup_frm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Stage3")));
    EXPECT_EQ(accounts::account_queries(), QStringList{QStringLiteral("Sales")});

    // A second pass keeps the first date.
    platform::Clock::setFixed(QDateTime(QDate(2026, 5, 6), QTime(9, 0)));
    // The first Next unloaded Stage3, so stage3() loads a fresh page for the second pass.
    stage3()->next_b->click();
    EXPECT_EQ(core::setting(QStringLiteral("installeddate")), core::short_date_text(QDate(2026, 3, 4)));
}

TEST_F(SetupPagesTest, WithoutTheLastPageNextStays)
{
    ASSERT_TRUE(accounts::add_first_run_account(QStringLiteral("Sales"), QStringLiteral("sales"),
                                                QStringLiteral("acme"), QStringLiteral("com"))
                    .done());
    Stage3 *p = stage3();
    // backup_frm is not registered, so Next cannot open the last page; Stage3 stays loaded and no
    // prompt is shown.
    p->next_b->click();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Stage3")));
}

TEST_F(SetupPagesTest, AddFailureGoesThroughTheErrorTrap)
{
    Stage3 *p = stage3();
    // Dropping domain_tbl makes the add fail, and the error trap records Stage3 and addbclick as
    // its source and procedure and shows two messages.
    sql("DROP TABLE domain_tbl");
    fill(p, QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("acme"), QStringLiteral("com"));
    p->add_b->click();
    EXPECT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("Stage3"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("addbclick"));
    // The failed add leaves no trace: no email row, no url setting, no list entry and accountAdded
    // false.
    EXPECT_EQ(scalar("SELECT count(*) FROM email_tbl").toInt(), 0);
    EXPECT_TRUE(core::setting(QStringLiteral("url")).isEmpty());
    EXPECT_EQ(p->query_l->count(), 0);
    EXPECT_FALSE(p->accountAdded());
}

} // namespace

namespace {

TEST_F(SetupPagesTest, EnterInTheWelcomesBoxesIsNext)
{
    Screens::show(QStringLiteral("Stage1"));
    auto *p = Screens::find<Stage1>(QStringLiteral("Stage1"));
    ASSERT_NE(p, nullptr);
    p->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p));
    p->Admin_t->setFocus();
    QTest::keyClicks(p->Admin_t, QStringLiteral("Ann"));
    // Return in the administrator box acts as Next, so the empty organisation is reported.
    QTest::keyClick(p->Admin_t, Qt::Key_Return);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Enter Organisation name")});
    p->org_t->setFocus();
    QTest::keyClicks(p->org_t, QStringLiteral("Acme"));
    // The keypad Enter key is accepted as well as Return.
    QTest::keyClick(p->org_t, Qt::Key_Enter);
    EXPECT_EQ(core::setting(QStringLiteral("org")), QStringLiteral("Acme"));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Stage3")));
}

TEST_F(SetupPagesTest, TheCloseBoxDoesNotEndTheSetup)
{
    Screens::show(QStringLiteral("Stage1"));
    auto *p = Screens::find<Stage1>(QStringLiteral("Stage1"));
    ASSERT_NE(p, nullptr);
    // The window offers no close button, and a close request is refused, so the page stays shown
    // and loaded.
    EXPECT_FALSE(p->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(p->close()); // what the window manager's close asks for
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Stage1")));
}

} // namespace
