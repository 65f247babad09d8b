/*
 * Drives the General preferences page and the Online Form page through their widgets against the
 * fixture's database. It checks what each load shows, what OK, Cancel and Next write, and how the
 * page ring moves between pages. Each test opens a page by name through Screens and acts on it by
 * clicking buttons or calling prefring. It then reads back the database with scalar and the screen
 * state with isLoaded, isVisible or find. Pages closed by a click are flushed with settle before
 * the same name is opened again.
 */
#include "core/appflags.h"
#include "core/ui/onlinepref.h"
#include "core/ui/preference.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"
#include "corescreens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

using core::Screens;

class PreferenceTest : public CoreScreens {
protected:
    // Loads the page named Preference; a null result only marks the test failed, so the caller
    // still gets the null pointer back.
    core::Preference *open()
    {
        auto *page = Screens::load<core::Preference>(QStringLiteral("Preference"));
        EXPECT_NE(page, nullptr);
        return page;
    }
    QVariant minutes() { return scalar(QStringLiteral("SELECT minutes FROM autofetch")); }
    // Runs the deferred deletions queued so far, so a page closed or unloaded in one step is gone
    // before the next open creates its own.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(PreferenceTest, LoadShowsTheStoredInterval)
{
    auto *page = open();
    // With the interval as the fixture leaves it, the text reads 0, the box is clear, no signature
    // is chosen, and the Combo1 selector offers two pages with General shown.
    EXPECT_EQ(page->Text2->text(), QStringLiteral("0"));
    EXPECT_FALSE(page->Check1->isChecked());
    EXPECT_EQ(page->sign_t->text(), QStringLiteral("No signature configured/selected"));
    EXPECT_EQ(page->Combo1->currentText(), QStringLiteral("General"));
    EXPECT_EQ(page->Combo1->count(), 2);
    EXPECT_TRUE(page->Command6->isHidden());
    Screens::unload(QStringLiteral("Preference"));

    // A stored 15 ticks the box and fills the text, and the signature label shows the title of the
    // row marked selected.
    sql(QStringLiteral("UPDATE autofetch SET minutes = 15"));
    sql(QStringLiteral("INSERT INTO sign (signtitle, signselected) VALUES ('Sales team', 'Yes')"));
    page = open();
    EXPECT_EQ(page->Text2->text(), QStringLiteral("15"));
    EXPECT_TRUE(page->Check1->isChecked());
    EXPECT_EQ(page->sign_t->text(), QStringLiteral("Sales team"));
}

TEST_F(PreferenceTest, OkChecksTheIntervalAndStoresIt)
{
    struct Row {
        bool ticked;
        const char *typed;
        const char *message; // "" = stored and closed
        // The minutes read back after OK; -1 is the value seeded before each row, so it means OK
        // wrote nothing.
        int stored;
    };
    // Text that does not parse is refused first, and a parsed number is rounded before the range
    // test. So 0.4 and 0.5 both become 0 and are refused, while 1.5 and 2.5 both become 2 and are
    // stored, with surrounding blanks ignored. With the box clear, even abc brings no message and
    // the page closes without writing.
    const Row rows[] = {
        {true, "abc", "Minutes can only be numeric!", -1},
        {true, "", "Minutes can only be numeric!", -1},
        {true, "0", "Minutes should be greater than zero!", -1},
        {true, "0.4", "Minutes should be greater than zero!", -1},
        {true, "0.5", "Minutes should be greater than zero!", -1}, // halves go to the even neighbour
        {true, "-3", "Minutes should be greater than zero!", -1},
        {true, "40000", "Minutes should not be greater than 32767!", -1},
        {true, "15", "", 15},
        {true, " 2.5 ", "", 2},
        {true, "1.5", "", 2},
        {false, "abc", "", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        // Seeds -1 so any write by OK shows up, and clears the prompt log so each row sees only
        // its own message.
        sql(QStringLiteral("UPDATE autofetch SET minutes = -1"));
        prompts.clear();
        auto *page = open();
        page->Check1->setChecked(row.ticked);
        page->Text2->setText(QString::fromLatin1(row.typed));
        page->Command1->click();
        // A refusal shows exactly one prompt titled General and keeps the page loaded for another
        // try.
        if (*row.message) {
            EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(row.message)});
            EXPECT_EQ(prompts.titles(), QStringList{QStringLiteral("General")});
            EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Preference")));
        } else {
            EXPECT_TRUE(prompts.messages().isEmpty());
            EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Preference")));
        }
        EXPECT_EQ(minutes().toInt(), row.stored);
        Screens::unload(QStringLiteral("Preference"));
        settle();
    }
}

TEST_F(PreferenceTest, CancelAndNextWriteNothingAndNextLeadsToAccounts)
{
    auto *page = open();
    page->Check1->setChecked(true);
    page->Text2->setText(QStringLiteral("9"));
    // Command5 closes the page; settle lets it go before the same name is opened again.
    page->Command5->click();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Preference")));
    settle();

    page = open();
    page->Check1->setChecked(true);
    page->Text2->setText(QStringLiteral("9"));
    // Command7, even with the box ticked and 9 typed, writes nothing: minutes still reads -1
    // afterwards.
    page->Command7->click();
    EXPECT_EQ(minutes().toInt(), -1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("Preference")));
    // Accounts comes with its own subsystem; until then its place is held.
    EXPECT_TRUE(Screens::isLoaded(core::prefring::formFor(QStringLiteral("Accounts"))));
}

TEST_F(PreferenceTest, TheSelectorHidesThePageWithItsEditsAndShowsItAgain)
{
    auto *page = open();
    Screens::show(QStringLiteral("Preference"));
    page->Text2->setText(QStringLiteral("7"));
    // Selecting another page hides this one rather than unloading it, so its unsaved text
    // survives; the lower-case accounts still reaches the Accounts page.
    core::prefring::select(QStringLiteral("Preference"), QStringLiteral("accounts"));
    EXPECT_FALSE(Screens::isVisible(QStringLiteral("Preference")));
    ASSERT_TRUE(Screens::isLoaded(QStringLiteral("Preference")));
    const QString accounts = core::prefring::formFor(QStringLiteral("Accounts"));
    EXPECT_TRUE(Screens::isVisible(accounts));

    // Accounts' selector back to General: the same page, with its edit.
    core::prefring::select(QStringLiteral("Accounts"), QStringLiteral("General"));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Preference")));
    // The same page object comes back, not a new load, which is why the typed 7 is still there.
    EXPECT_EQ(Screens::find<core::Preference>(QStringLiteral("Preference")), page);
    EXPECT_EQ(page->Text2->text(), QStringLiteral("7"));
    EXPECT_EQ(page->Combo1->currentText(), QStringLiteral("General"));

    // Its own name or an unknown text: nothing happens.
    core::prefring::select(QStringLiteral("Preference"), QStringLiteral("General"));
    core::prefring::select(QStringLiteral("Preference"), QStringLiteral("Elsewhere"));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Preference")));
}

TEST_F(PreferenceTest, TheMenuShowsOnePageAndUnloadsTheOthers)
{
    // Opening from the menu leaves only the named page loaded: OnlinePref goes when Preference is
    // opened.
    core::prefring::open_from_menu(QStringLiteral("OnlinePref"));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("OnlinePref")));
    core::prefring::open_from_menu(QStringLiteral("Preference"));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("Preference")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("OnlinePref")));
}

TEST_F(PreferenceTest, OnlineFormPageEmptiesTheDesignTablesAndRingsOn)
{
    // Seeds a form row and a non-empty description so that the load's emptying of both tables can
    // be seen.
    sql(QStringLiteral("INSERT INTO form_tbl DEFAULT VALUES"));
    sql(QStringLiteral("UPDATE meta_tbl SET meta_desc = 'x'"));
    auto *page = Screens::load<core::OnlinePref>(QStringLiteral("OnlinePref"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM form_tbl")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM meta_tbl WHERE meta_desc <> ''")).toInt(), 0);
    EXPECT_EQ(page->Combo1->currentText(), QStringLiteral("Online Form"));
    EXPECT_EQ(page->Combo1->count(), 5);

    page->Command4->click(); // Next: General
    // Next unloads the Online Form page and leaves Preference loaded with General in its selector.
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("OnlinePref")));
    auto *general = Screens::find<core::Preference>(QStringLiteral("Preference"));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->Combo1->currentText(), QStringLiteral("General"));
}

TEST_F(PreferenceTest, OnlineFormButtonsOpenTheDesignerWhenItIsThere)
{
    auto *page = Screens::load<core::OnlinePref>(QStringLiteral("OnlinePref"));
    // With no builder1_frm form registered, the designer button is disabled.
    EXPECT_FALSE(page->Command6->isEnabled());
    Screens::unload(QStringLiteral("OnlinePref"));

    int builder = 0;
    // Registers a fake builder1_frm form; builder is expected to be 1 after one click, and that
    // click also unloads the Online Form page.
    fakeForm(QStringLiteral("builder1_frm"), &builder);
    page = Screens::load<core::OnlinePref>(QStringLiteral("OnlinePref"));
    ASSERT_TRUE(page->Command6->isEnabled());
    page->Command6->click();
    EXPECT_EQ(builder, 1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("OnlinePref")));
}

} // namespace
