/*
 * Tests the Accounts settings page through its widgets. Each test loads the page from the
 * registered screens, types into its boxes and clicks its buttons. It then checks the prompts
 * shown, the lists refilled from the database, focus, saved settings and which screens are loaded
 * or visible. The fixture builds on the accounts fixture's database, registers the accounts
 * module's screens, and drops every screen after each test so the next one loads a fresh page.
 */
#include "accountsfixture.h"

#include "accounts/accounts.h"
#include "accounts/ui/accounts.h"
#include "accounts/ui/register.h"
#include "core/errorlog.h"
#include "core/settings.h"
#include "core/ui/screens.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using accounts::Accounts;
using core::Screens;

namespace {

// Texts of the rows in order, so a whole list can be compared with one expected list.
QStringList items(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// The same for a combo box's entries.
QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

class AccountsPageTest : public AccountsTest {
protected:
    void SetUp() override
    {
        AccountsTest::SetUp();
        accounts::register_screens();
    }
    void TearDown() override
    {
        // Screens go before the base fixture tears down the database they read.
        Screens::reset();
        AccountsTest::TearDown();
    }
    // While the page stays loaded, a second call gives back the same page, which the test on
    // switching pages relies on to read text kept from before.
    Accounts *page() { return Screens::load<Accounts>(QStringLiteral("Accounts")); }
    // Fills the add boxes and presses Add, so the click handler runs as for a user.
    void add(Accounts *p, const QString &query, const QString &email)
    {
        p->query_t->setText(query);
        p->email_t->setText(email);
        p->add_b->click();
    }
};

TEST_F(AccountsPageTest, AddConfirmsAndRefillsThePage)
{
    Accounts *p = page();
    ASSERT_NE(p, nullptr);
    // An empty database gives only the placeholder entry and no domain lines.
    EXPECT_EQ(items(p->query_c), QStringList{QStringLiteral("Select query")});
    EXPECT_EQ(p->domain_l->count(), 0);

    add(p, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("New Account successfully added")});
    EXPECT_EQ(prompts.titles(), QStringList{QStringLiteral("Lumenquill Wizard")});
    // Domain lines count accounts per domain: 1 here, 2 after the second add below.
    EXPECT_EQ(items(p->domain_l), QStringList{QStringLiteral("acme.com (1)")});
    EXPECT_EQ(items(p->query_c), (QStringList{QStringLiteral("Select query"), QStringLiteral("Sales")}));
    // After Add the chooser goes back to the placeholder and both add boxes are emptied.
    EXPECT_EQ(p->query_c->currentIndex(), 0);
    EXPECT_TRUE(p->query_t->text().isEmpty());
    EXPECT_TRUE(p->email_t->text().isEmpty());
    // The new account's mail table has the model table's columns.
    EXPECT_EQ(platform::sql::columnNames(db(), QStringLiteral("Sales")),
              platform::sql::columnNames(db(), QStringLiteral("model_for_first")));

    add(p, QStringLiteral("Support"), QStringLiteral("help@acme.com"));
    EXPECT_EQ(items(p->domain_l), QStringList{QStringLiteral("acme.com (2)")});
}

TEST_F(AccountsPageTest, RefusalShowsItsMessageAndFocusesItsBox)
{
    Accounts *p = page();
    add(p, QStringLiteral("Sales"), QStringLiteral("x@acme"));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("E-mail id not in a proper format")});
    // Each refusal moves focus to the box at fault and leaves the other box as typed.
    EXPECT_EQ(p->focusWidget(), p->email_t);
    EXPECT_EQ(p->query_t->text(), QStringLiteral("Sales"));

    prompts.clear();
    add(p, QStringLiteral("Select"), QStringLiteral("x@acme.com"));
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Invalid query name. Special characters, keywords not allowed")});
    EXPECT_EQ(p->focusWidget(), p->query_t);

    // The domain goes into every published form: it must be a domain.
    prompts.clear();
    add(p, QStringLiteral("Sales"), QStringLiteral("info@acme.com<!--"));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("E-mail id not in a proper format")});
    EXPECT_EQ(p->focusWidget(), p->email_t);
    // Nothing was stored by the refused add.
    EXPECT_EQ(state().accounts, QStringList());
}

TEST_F(AccountsPageTest, DatabaseFailureGoesThroughTheErrorTrapAndWritesNothing)
{
    // With the model table renamed, making the mail table fails inside Add.
    sql("ALTER TABLE model_for_first RENAME TO model_gone");
    const AccountState before = state();
    Accounts *p = page();
    add(p, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));

    const QStringList shown = prompts.messages();
    // Two prompts: the database message, which names the missing table, then the error number.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(0).contains(QStringLiteral("model_for_first"))) << shown.at(0).toStdString();
    EXPECT_EQ(shown.at(1), QString::number(platform::errnum::Database));
    EXPECT_FALSE(shown.contains(QStringLiteral("New Account successfully added")));
    // Nothing is written, and the error trap records the form and handler and writes them to the
    // log.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("Accounts"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("Add_b"));
    EXPECT_TRUE(platform::readTextFile(core::errorlog_path()).contains(QStringLiteral("Add_b")));
}

TEST_F(AccountsPageTest, ChoosingAnAccountFillsTheEditBoxesAndChangeKeepsItsTable)
{
    ASSERT_TRUE(accounts::add_account(QStringLiteral("Sales"), QStringLiteral("sales@acme.com")).done());
    Accounts *p = page();
    EXPECT_EQ(items(p->domain_l), QStringList{QStringLiteral("acme.com (1)")});

    // Index 1 is the only account; index 0 is the placeholder and empties the edit boxes.
    p->query_c->setCurrentIndex(1);
    EXPECT_EQ(p->querych_t->text(), QStringLiteral("Sales"));
    EXPECT_EQ(p->emailch_t->text(), QStringLiteral("sales@acme.com"));
    p->query_c->setCurrentIndex(0);
    EXPECT_TRUE(p->querych_t->text().isEmpty());
    EXPECT_TRUE(p->emailch_t->text().isEmpty());

    p->query_c->setCurrentIndex(1);
    p->querych_t->setText(QStringLiteral("Support"));
    p->query_t->setText(QStringLiteral("typed"));
    // Change renames and readdresses but keeps the mail table named after the old query, and
    // leaves the add box untouched.
    p->change_b->click();
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(state().accounts, QStringList{QStringLiteral("Support|sales@acme.com|Sales")});
    // Change records another use of the domain, so the count goes from 1 to 2.
    EXPECT_EQ(items(p->domain_l), QStringList{QStringLiteral("acme.com (2)")});
    EXPECT_EQ(items(p->query_c), (QStringList{QStringLiteral("Select query"), QStringLiteral("Support")}));
    EXPECT_EQ(p->query_c->currentIndex(), 0);
    EXPECT_TRUE(p->querych_t->text().isEmpty());
    EXPECT_EQ(p->query_t->text(), QStringLiteral("typed"));
}

TEST_F(AccountsPageTest, ChangeWhileSelectQueryIsChosenDoesNothing)
{
    ASSERT_TRUE(accounts::add_account(QStringLiteral("Sales"), QStringLiteral("sales@acme.com")).done());
    Accounts *p = page();
    const AccountState before = state();
    p->querych_t->setText(QStringLiteral("Support"));
    p->emailch_t->setText(QStringLiteral("help@acme.com"));
    // With the placeholder still chosen, Change shows no prompt and writes nothing.
    p->change_b->click();
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(state(), before);
}

TEST_F(AccountsPageTest, NameButtonsSaveAsTypedAndRefuseOnlyTheEmptyText)
{
    core::save_setting(QStringLiteral("admin"), QStringLiteral("Ann"));
    Accounts *p = page();
    EXPECT_EQ(p->Text5->text(), QStringLiteral("Ann"));

    // Empty boxes are refused with one prompt each, and the saved name stays as it was.
    p->Text5->clear();
    p->Command12->click();
    p->Text6->clear();
    p->Command13->click();
    EXPECT_EQ(prompts.messages(),
              (QStringList{QStringLiteral("Enter Administrator name"), QStringLiteral("Enter Organisation name")}));
    EXPECT_EQ(core::setting(QStringLiteral("admin")), QStringLiteral("Ann"));

    // Blanks and a trailing space are saved as typed; only empty text is refused.
    p->Text5->setText(QStringLiteral("  "));
    p->Command12->click();
    p->Text6->setText(QStringLiteral("Acme Ltd "));
    p->Command13->click();
    EXPECT_EQ(core::setting(QStringLiteral("admin")), QStringLiteral("  "));
    EXPECT_EQ(core::setting(QStringLiteral("org")), QStringLiteral("Acme Ltd "));
}

TEST_F(AccountsPageTest, SelectorAndPrevLeadToTheGeneralPage)
{
    // A stand-in General page with its selector.
    Screens::registerForm(QStringLiteral("Preference"), [] {
        // Its selector starts on Accounts, so the page switch has to set it to General.
        auto *w = new QWidget;
        auto *combo = new QComboBox(w);
        combo->setObjectName(QStringLiteral("Combo1"));
        combo->addItems({QStringLiteral("General"), QStringLiteral("Accounts")});
        combo->setCurrentText(QStringLiteral("Accounts"));
        return w;
    });
    Accounts *p = page();
    Screens::show(QStringLiteral("Accounts"));
    EXPECT_EQ(p->Combo2->currentText(), QStringLiteral("Accounts"));

    // Choosing Accounts again keeps the page shown.
    Q_EMIT p->Combo2->activated(p->Combo2->findText(QStringLiteral("Accounts")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Accounts")));

    // Text typed before switching survives, since the page is hidden, not unloaded.
    p->query_t->setText(QStringLiteral("unsaved"));
    Q_EMIT p->Combo2->activated(p->Combo2->findText(QStringLiteral("General")));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Accounts")));
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("Accounts")));
    QWidget *general = Screens::find(QStringLiteral("Preference"));
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->isVisible());
    EXPECT_EQ(general->findChild<QComboBox *>(QStringLiteral("Combo1"))->currentText(), QStringLiteral("General"));
    EXPECT_EQ(page()->query_t->text(), QStringLiteral("unsaved"));

    Screens::unload(QStringLiteral("Preference"));
    Screens::show(QStringLiteral("Accounts"));
    // Command9 unloads the page and shows the General page again.
    page()->Command9->click();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Accounts")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Preference")));
}

TEST_F(AccountsPageTest, OkAndCancelUnloadThePage)
{
    // Both buttons unload the page; page() loads it anew for each round.
    for (const char *button : {"Command11", "Command10"}) {
        Accounts *p = page();
        p->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Accounts"))) << button;
    }
}

} // namespace
