/*
 * Drives the mailing list generator screen through its widgets: choosing a table, dates and
 * filters, pressing OK, saving the result as a named list and opening it again. OK either refuses
 * with a prompt and keeps the screen, or fills current_mailing() and asks for the composer. The
 * tests read that shared mailing, the prompts fixture and the database to see what was handed
 * over. A saved list is reused only while its name is on show in the saved-list box. Any change
 * that takes it off, or alters its settings, makes OK build the list anew under the name "Not yet
 * saved".
 */
#include "screenfixture.h"

#include "core/ui/menufrm.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "platform/clock.h"
#include "recipients/currentmailing.h"
#include "recipients/savedlists.h"
#include "recipients/ui/filtermails.h"
#include "recipients/ui/mailinglist_frm.h"
#include "recipients/ui/register.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace recipients;

namespace {

// Helpers that act through the widgets, so each test makes the clicks and keystrokes a user would.
class FilterMailsTest : public RecipientScreensTest {
protected:
    FilterMails *openWizard()
    {
        // The generator is shown through the screen registry and the form loaded under that name
        // is returned. A generator that closes itself on opening does so only after events settle.
        core::Screens::show(QStringLiteral("FilterMails"));
        return form<FilterMails>(QStringLiteral("FilterMails"));
    }
    // Leads, 3/1/2024 to 3/5/2024, City "Lon", subject "Offer" + Product.
    void fillLon(FilterMails *f)
    {
        choose(f->Tablelist_c, QStringLiteral("Leads"));
        f->DTP1->setDate(QDate(2024, 3, 1));
        f->DTP3->setDate(QDate(2024, 3, 5));
        choose(f->field_c[0], QStringLiteral("City"));
        QTest::keyClicks(f->val_t[0], QStringLiteral("Lon"));
        f->sub_pre_t->setText(QStringLiteral("Offer"));
        choose(f->sub_field_c, QStringLiteral("Product"));
    }
    void ok(FilterMails *f)
    {
        // settle lets queued work finish, so the refusal prompt or hand-over is in place before
        // the test looks.
        QTest::mouseClick(f->Command1, Qt::LeftButton);
        settle();
    }
    qint64 saveAs(const QString &name)
    {
        // Saves the current mailing through the save-list dialog. It returns the row's id from
        // mail_list_tbl, or 0 from the empty result when no row has that name.
        core::Screens::show(kSaveListDialog);
        auto *d = form<mailinglist_frm>(kSaveListDialog);
        QTest::keyClicks(d->mailinglistname_t, name);
        QTest::mouseClick(d->save_b, Qt::LeftButton);
        QTest::mouseClick(d->ok_b, Qt::LeftButton);
        settle();
        return scalar("SELECT id FROM mail_list_tbl WHERE mname = ?", {name}).toLongLong();
    }
    // What the saved-lists dialog's OK does: the generator loaded anew on the list.
    static FilterMails *reopen(qint64 id) { return open_generator_on(id); }
    // "Old list" (Leads, Lon) saved for a table that has since gone, and reopened.
    FilterMails *reopenListOfAVanishedTable()
    {
        FilterMails *f = openWizard();
        fillLon(f);
        ok(f);
        const qint64 id = saveAs(QStringLiteral("Old list"));
        // Pointing the saved list at a table name that no longer exists is what makes the reopened
        // generator show the list's summary frame.
        sql("UPDATE mail_list_tbl SET mapaccount = 'Gone' WHERE id = ?", {id});
        // The composer opened by the first OK is unloaded, so the next hand-over starts with none
        // loaded.
        core::Screens::unload(QStringLiteral("composer_frm"));
        return reopen(id);
    }
};

TEST_F(FilterMailsTest, MailWizardGeneratesAndHandsOver)
{
    FilterMails *f = openWizard();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Mailing list generator"));
    EXPECT_EQ(f->Tablelist_c->itemText(0), QStringLiteral("Select"));
    EXPECT_EQ(f->field_c[0]->itemText(0), QStringLiteral("Filter 1"));
    fillLon(f);
    // Only the user's columns are offered.
    QStringList offered;
    for (int i = 0; i < f->field_c[1]->count(); ++i)
        offered.append(f->field_c[1]->itemText(i));
    // Columns named with lqx_, such as lqx_email and lqx_RecDate, are among those left out.
    EXPECT_EQ(offered, QStringList({"Filter2", "City", "Product"}));
    EXPECT_EQ(f->mlist_c->itemText(0), QStringLiteral("Select "));
    writeScreenshot(f, QStringLiteral("filtermails.png"));
    ok(f);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    EXPECT_TRUE(composerAsked());
    // A successful OK unloads the generator.
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("FilterMails")));
    EXPECT_EQ(rowIds(), QStringList({"2", "1"}));
    // The filter summary joins the slot number, column and value, as in Filter1:City=Lon.
    EXPECT_EQ(current_mailing().texts.filtersused_t, QStringLiteral("Filter1:City=Lon"));
    // sub_dyn holds the first row's value of the chosen subject field; the prefix Offer is kept
    // apart from it.
    EXPECT_EQ(current_mailing().rows[0].sub_dyn, QStringLiteral("Ink"));
    EXPECT_EQ(current_mailing().subject_suffix, QString()); // the placeholder counts as none
    // OK records the day the pickers default to in DefaultFromDate, written as M/D/YYYY.
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 2").toString(), QStringLiteral("3/10/2024"));
}

// Mail > Mail Wizard opens a generator of its own, with no list open; one open already comes
// forward with the saved list it shows, still open.
TEST_F(FilterMailsTest, MailMenuOpensTheGeneratorFreshOrBringsTheOpenOneForward)
{
    FilterMails *f = openWizard();
    fillLon(f);
    ok(f);
    const qint64 id = saveAs(QStringLiteral("List A"));
    core::Screens::unload(QStringLiteral("composer_frm"));
    // The screens are registered again so the menu can find them by name.
    core::register_screens();
    recipients::register_screens();
    auto *menu = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(menu, nullptr);
    // refreshItems sets which items are enabled from the current state; direct_mail must be
    // enabled before it is triggered.
    menu->refreshItems();
    ASSERT_TRUE(menu->item(QStringLiteral("direct_mail"))->isEnabled());
    menu->item(QStringLiteral("direct_mail"))->trigger();
    QPointer<FilterMails> fresh = form<FilterMails>(QStringLiteral("FilterMails"));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isVisible());
    // openList gives the id of the saved list on show, or 0 when there is none.
    EXPECT_EQ(fresh->openList(), 0);
    EXPECT_FALSE(fresh->openFrameShown());

    // The saved-list box is filled for the chosen table, so the table comes first.
    choose(fresh->Tablelist_c, QStringLiteral("Leads"));
    choose(fresh->mlist_c, QStringLiteral("List A"));
    ASSERT_EQ(fresh->openList(), id);
    // Triggering again brings the open form forward instead of building another, and its list
    // stays chosen.
    menu->item(QStringLiteral("direct_mail"))->trigger();
    EXPECT_EQ(form<FilterMails>(QStringLiteral("FilterMails")), fresh.data());
    EXPECT_EQ(fresh->openList(), id);
    EXPECT_EQ(fresh->mlist_c->currentText(), QStringLiteral("List A"));
}

TEST_F(FilterMailsTest, RefusalsKeepTheScreenOpen)
{
    FilterMails *f = openWizard();
    // An old generation date is planted to prove that refusals leave lastdate alone.
    sql("UPDATE lastdate SET gendate = '1/1/2000' WHERE id = 2");
    ok(f);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select table name"));
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    // A from date after the to date is refused.
    f->DTP1->setDate(QDate(2024, 3, 6));
    f->DTP3->setDate(QDate(2024, 3, 5));
    ok(f);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Improper from date"));
    // Equal from and to dates are still refused, with a prompt asking for a period.
    f->DTP1->setDate(QDate(2024, 3, 5));
    ok(f);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("Please specify the mail-receipt period.")));
    f->DTP1->setDate(QDate(2024, 3, 1));
    // A filter column chosen with no value is refused.
    choose(f->field_c[1], QStringLiteral("City"));
    ok(f);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter value"));
    f->val_t[1]->setText(QStringLiteral("Nowhere"));
    // No row matches, so OK refuses rather than hand over an empty list.
    ok(f);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Sorry! No records available for this filter."));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("FilterMails")));
    EXPECT_FALSE(composerAsked());
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 2").toString(), QStringLiteral("1/1/2000"));
}

TEST_F(FilterMailsTest, NoContactTableClosesTheGenerator)
{
    // With no table listed, the generator has nothing to offer.
    sql("DELETE FROM table_list_tbl");
    FilterMails *f = openWizard();
    QPointer<FilterMails> guard(f);
    // The prompt and the close come after the form is shown, so events must run before the guard
    // is read.
    settle();
    EXPECT_EQ(prompts.messages(), QStringList({"Please configure mail format"}));
    EXPECT_TRUE(guard.isNull());
}

TEST_F(FilterMailsTest, RepairAsksUntilTheAddressIsUsable)
{
    // Two records share one malformed address. Only the first lies in the 3/1 to 3/5 range; the
    // second, on 3/9, is outside it.
    const qint64 listed =
        addContact(QStringLiteral("bob@xcom"), QStringLiteral("Rome"), QStringLiteral("2024-03-02 10:00:00"));
    const qint64 later =
        addContact(QStringLiteral("bob@xcom"), QStringLiteral("Rome"), QStringLiteral("2024-03-09 10:00:00"));
    FilterMails *f = openWizard();
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    f->DTP1->setDate(QDate(2024, 3, 1));
    f->DTP3->setDate(QDate(2024, 3, 5));
    choose(f->field_c[0], QStringLiteral("City"));
    f->val_t[0]->setText(QStringLiteral("Rome"));
    // Answers queued in order for the input prompts: a cancelled box, an address still malformed,
    // then a usable one. The generator keeps asking until the third.
    prompts.answerInput(std::nullopt);
    prompts.answerInput(QStringLiteral("still wrong"));
    prompts.answerInput(QStringLiteral("bob@x.com"));
    ok(f);
    EXPECT_FALSE(prompts.pending());
    QStringList inputs;
    for (const auto &s : prompts.shown())
        if (s.kind == QStringLiteral("input"))
            inputs.append(s.text);
    EXPECT_EQ(inputs.size(), 3);
    EXPECT_EQ(inputs.value(0), QStringLiteral("This mail-id is not in the proper format. Please edit"));
    // Just one warning is shown across the three asks.
    EXPECT_EQ(prompts.messages(), QStringList({"Please enter a valid email id."}));
    EXPECT_EQ(current_mailing().rows.value(0).mail, QStringLiteral("bob@x.com"));
    // The record of the row asked about; one outside the list is asked about in a list of its own.
    EXPECT_EQ(scalar("SELECT lqx_email FROM Leads WHERE message_id = ?", {listed}).toString(),
              QStringLiteral("bob@x.com"));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Leads WHERE message_id = ?", {later}).toString(),
              QStringLiteral("bob@xcom"));
    EXPECT_TRUE(composerAsked());
}

TEST_F(FilterMailsTest, SaveReopenAndReuse)
{
    FilterMails *f = openWizard();
    fillLon(f);
    ok(f);
    const qint64 id = saveAs(QStringLiteral("List A"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("New mailing list successfully added."));
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("List A"));
    // The saved addresses keep the handed-over order, Bob then Ann.
    EXPECT_EQ(saved_list_addresses(db(), id), QStringList({"bob@x.com", "ann@x.com"}));

    prompts.clear();
    core::Screens::show(kSaveListDialog);
    auto *d = form<mailinglist_frm>(kSaveListDialog);
    // A leading space and other letter case still count as the existing name: the check trims and
    // ignores case.
    QTest::keyClicks(d->mailinglistname_t, QStringLiteral(" list a"));
    QTest::mouseClick(d->save_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("A mailing list with this name already exists. Please specify another name."));
    d->close();
    settle();
    // The refused save added no row.
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 1);

    // Mail Wizard, Open, "List A", OK.
    sql("INSERT INTO unsubscribe_tbl (email) VALUES ('ANN@x.com')");
    f = openWizard();
    // Open unloads the generator and shows the saved lists' window without its Save button.
    QTest::mouseClick(f->open_b, Qt::LeftButton);
    settle();
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("FilterMails")));
    d = form<mailinglist_frm>(QStringLiteral("mailinglist_frm"));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->save_b->isVisibleTo(d));
    d->mailinglist_l->setCurrentRow(0);
    // setCurrentRow does not emit itemClicked, so the click is sent by hand for the window to load
    // the list's details.
    Q_EMIT d->mailinglist_l->itemClicked(d->mailinglist_l->item(0));
    QTest::mouseClick(d->ok_b, Qt::LeftButton);
    settle();
    // OK in the saved lists' window loads a new generator filled from the list's settings.
    f = form<FilterMails>(QStringLiteral("FilterMails"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Tablelist_c->currentText(), QStringLiteral("Leads"));
    EXPECT_EQ(f->DTP1->date(), QDate(2024, 3, 1));
    EXPECT_EQ(f->DTP3->date(), QDate(2024, 3, 5));
    EXPECT_EQ(f->field_c[0]->currentText(), QStringLiteral("City"));
    EXPECT_EQ(f->val_t[0]->text(), QStringLiteral("Lon"));
    EXPECT_EQ(f->mlist_c->currentText(), QStringLiteral("List A"));
    EXPECT_FALSE(f->openFrameShown());
    EXPECT_TRUE(f->DTP1->isEnabled());
    ok(f);
    EXPECT_TRUE(composerAsked());
    // Only row 2 remains, because Ann's unsubscribe, written in upper case, still matches her
    // address.
    EXPECT_EQ(rowIds(), QStringList({"2"}));
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("List A"));
    // match_values is indexed by slot; slot 7 holds the first filter's value here.
    EXPECT_EQ(current_mailing().match_values.value(7), QStringLiteral("Lon"));
}

TEST_F(FilterMailsTest, ChangedSettingsBuildANewList)
{
    FilterMails *f = openWizard();
    fillLon(f);
    ok(f);
    const qint64 id = saveAs(QStringLiteral("Ann's list"));
    // Opened and closed twice with no change: each reopen shows the list, and none raises a
    // no-records prompt.
    for (int round = 0; round < 2; ++round) {
        f = reopen(id);
        EXPECT_EQ(f->mlist_c->currentText(), QStringLiteral("Ann's list")) << round;
        EXPECT_EQ(f->openList(), id);
        f->close();
        settle();
    }
    EXPECT_FALSE(prompts.messages().contains(QStringLiteral("Sorry! no records found")));
    f = reopen(id);
    // A changed filter value makes OK build a new list, here row 6 alone, and the list loses its
    // name.
    f->val_t[0]->setText(QStringLiteral("Lo_"));
    ok(f);
    EXPECT_EQ(rowIds(), QStringList({"6"}));
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("Not yet saved"));
}

TEST_F(FilterMailsTest, ThirdSlotAndColonValueAreReused)
{
    // A City holding a colon, as the filter summary uses colons itself, tests that the value is
    // saved and read back whole.
    addContact(QStringLiteral("time@x.com"), QStringLiteral("10:30 Street"), QStringLiteral("2024-03-02 10:00:00"));
    FilterMails *f = openWizard();
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    f->DTP1->setDate(QDate(2024, 3, 1));
    f->DTP3->setDate(QDate(2024, 3, 5));
    // Only the third slot is used, so the first two stay at their placeholders.
    choose(f->field_c[2], QStringLiteral("City"));
    f->val_t[2]->setText(QStringLiteral("10:30"));
    ok(f);
    ASSERT_EQ(rowIds(), QStringList({"7"}));
    const qint64 id = saveAs(QStringLiteral("Times"));
    // Chosen again in the generator's saved-list box.
    f = openWizard();
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    choose(f->mlist_c, QStringLiteral("Times"));
    EXPECT_EQ(f->openList(), id);
    // Reloading fills slot three again rather than the first free slot.
    EXPECT_EQ(f->field_c[0]->currentIndex(), 0);
    EXPECT_EQ(f->field_c[2]->currentText(), QStringLiteral("City"));
    EXPECT_EQ(f->val_t[2]->text(), QStringLiteral("10:30"));
    ok(f);
    EXPECT_TRUE(composerAsked());
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("Times")); // reused, not rebuilt
    EXPECT_EQ(current_mailing().match_values.value(5), QStringLiteral("City"));
    EXPECT_EQ(current_mailing().match_values.value(9), QStringLiteral("10:30"));
}

TEST_F(FilterMailsTest, ListOfAVanishedTableShowsItsSummaryAndIsReused)
{
    FilterMails *f = reopenListOfAVanishedTable();
    ASSERT_TRUE(f->openFrameShown());
    // While the summary frame shows, the live options are disabled.
    EXPECT_FALSE(f->DTP1->isEnabled());
    EXPECT_FALSE(f->alllist_ch->isEnabled());
    // The summary gives the saved period as two M/D/YYYY dates joined by "and".
    EXPECT_EQ(f->oedate_l->text(), QStringLiteral("3/1/2024 and 3/5/2024"));
    EXPECT_EQ(f->filters_lb->text(), QStringLiteral("Filter1:City=Lon"));
    EXPECT_EQ(f->osub_field_C->currentText(), QStringLiteral("Product"));
    writeScreenshot(f, QStringLiteral("filtermails_open_f.png"));
    ok(f);
    EXPECT_TRUE(composerAsked());
    EXPECT_EQ(rowIds(), QStringList({"1", "2"})); // reopened rows: the last read on top
    // The pickers kept today's dates: the list counts as changed and loses its name.
    EXPECT_EQ(current_mailing().texts.mname_t, QString());
    EXPECT_EQ(current_mailing().subjectValueFor(1).toString(), QStringLiteral("Pens"));
}

// A saved list is sent only while the screen shows it: its name in the saved-list box of
// the table on show. Whatever takes it off the screen leaves it, and OK builds what is shown.
TEST_F(FilterMailsTest, ASavedListNoLongerOnShowIsNotSent)
{
    // Table Clients of account Support: one contact in March.
    addAccountTable(QStringLiteral("Support"), QStringLiteral("Clients"));
    // A second table under another account, so switching tables changes both the rows and the
    // account query.
    addRow(QStringLiteral("Clients"), {{QStringLiteral("lqx_email"), QStringLiteral("cli@y.com")},
                                       {QStringLiteral("City"), QStringLiteral("Leeds")},
                                       {QStringLiteral("lqx_RecDate"), QStringLiteral("2024-03-03 10:00:00")}});
    // "Leads March": the complete Leads list, no filter; it also holds a recipient no longer
    // in the table, so a reused list is told from one built anew.
    FilterMails *f = openWizard();
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    // The whole table with no filter, plus a subject prefix, gives a list that can be saved.
    f->alllist_ch->setChecked(true);
    f->sub_pre_t->setText(QStringLiteral("Offer"));
    ok(f);
    ASSERT_TRUE(composerAsked());
    const qint64 id = saveAs(QStringLiteral("Leads March"));
    ASSERT_GT(id, 0);
    sql("INSERT INTO mlist_details_tbl (datecreated, mail, sub_dyn, line_dyn, query, message_id, mtbl_id) "
        "VALUES ('3/2/2024', 'saved-only@x.com', ' ', ' ', 'Sales', 99, ?)",
        {id});
    const QStringList leadsPeople = saved_list_addresses(db(), id);
    ASSERT_TRUE(leadsPeople.contains(QStringLiteral("saved-only@x.com")));

    auto addresses = [] {
        QStringList mails;
        for (const RecipientRow &r : current_mailing().rows)
            mails.append(r.mail);
        return mails;
    };
    // Each case opens the list, applies step, and states what OK should hand over.
    struct Case {
        const char *what;
        std::function<void(FilterMails *)> step;
        // What OK hands over: empty table when OK refuses for want of a table.
        QString table;
        QString account;
        QStringList mails;
        QString mode;
        bool reopenedByTheLoad = false; // through Open, not the saved-list box
    };
    const QStringList leadsNow = {"dee@x.com", "ann@x.com", "bob@x.com", "ann@x.com"};
    const std::vector<Case> cases = {
        {"left on show", [](FilterMails *) {}, "Leads", "Sales", leadsPeople, "FILTEROROPEN"},
        {"another table",
         [](FilterMails *w) { choose(w->Tablelist_c, QStringLiteral("Clients")); },
         "Clients",
         "Support",
         {"cli@y.com"},
         "FILTEROROPEN"},
        {"its table chosen again", [](FilterMails *w) { choose(w->Tablelist_c, QStringLiteral("Leads")); }, "Leads",
         "Sales", leadsNow, "FILTEROROPEN"},
        {"no table", [](FilterMails *w) { choose(w->Tablelist_c, QStringLiteral("Select")); }, "", "", {}, ""},
        {"no saved list", [](FilterMails *w) { choose(w->mlist_c, QStringLiteral("Select ")); }, "Leads", "Sales",
         leadsNow, "FILTEROROPEN"},
        {"reset", [](FilterMails *w) { QTest::mouseClick(w->reset_b, Qt::LeftButton); }, "", "", {}, ""},
        {"single mail", [](FilterMails *w) { w->singlemail_ch->click(); }, "Leads", "Sales", {}, "SINGLE"},
        {"reopened, left on show", [](FilterMails *) {}, "Leads", "Sales", leadsPeople, "FILTEROROPEN", true},
        {"reopened, another table",
         [](FilterMails *w) { choose(w->Tablelist_c, QStringLiteral("Clients")); },
         "Clients",
         "Support",
         {"cli@y.com"},
         "FILTEROROPEN",
         true},
    };
    for (const Case &c : cases) {
        // The shared mailing, prompts and composer are reset so each case is judged on its own.
        current_mailing() = CurrentMailing();
        prompts.clear();
        core::Screens::unload(QStringLiteral("composer_frm"));
        // Cases marked reopenedByTheLoad come in through a fresh load on the list. The others
        // choose the table, then the list, in the saved-list box.
        if (c.reopenedByTheLoad) {
            f = reopen(id);
            ASSERT_EQ(f->mlist_c->currentText(), QStringLiteral("Leads March")) << c.what;
        } else {
            f = openWizard();
            choose(f->Tablelist_c, QStringLiteral("Leads"));
            choose(f->mlist_c, QStringLiteral("Leads March"));
        }
        ASSERT_EQ(f->openList(), id) << c.what;
        c.step(f);
        // Whether the list is still on show decides the expected name, and openList must agree
        // with the box.
        const bool onShow = f->mlist_c->currentText() == QStringLiteral("Leads March");
        EXPECT_EQ(f->openList() != 0, onShow) << c.what;
        QPointer<FilterMails> guard(f);
        ok(f);
        // Without a table OK refuses; the form may still be open, so it is closed by hand.
        if (c.table.isEmpty()) {
            EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select table name")) << c.what;
            EXPECT_FALSE(composerAsked()) << c.what;
            if (guard)
                guard->close();
            settle();
            continue;
        }
        ASSERT_TRUE(composerAsked()) << c.what;
        const CurrentMailing &m = current_mailing();
        EXPECT_EQ(m.mail_list_mode, c.mode) << c.what;
        EXPECT_EQ(m.mail_account_query, c.account) << c.what;
        EXPECT_EQ(m.texts.mapaccount_t, c.table) << c.what;
        EXPECT_EQ(m.texts.mname_t, onShow ? QStringLiteral("Leads March") : QStringLiteral("Not yet saved")) << c.what;
        if (c.mode == QStringLiteral("SINGLE")) {
            EXPECT_TRUE(m.single_mail) << c.what;
            // A single mail carries no rows to compare.
            continue;
        }
        EXPECT_FALSE(m.single_mail) << c.what;
        QStringList got = addresses();
        QStringList want = c.mails;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.what;
        // Every row carries the account of the table it came from, Sales or Support.
        for (const RecipientRow &r : m.rows)
            EXPECT_EQ(r.query, c.account) << c.what << " " << r.mail.toStdString();
    }
}

// Choosing a saved list while the single-mail box is ticked: the list is on show and
// the single mail is not, so the options are the list's again.
TEST_F(FilterMailsTest, ASavedListChosenEndsTheSingleMail)
{
    FilterMails *f = openWizard();
    fillLon(f);
    ok(f);
    saveAs(QStringLiteral("List A"));
    core::Screens::unload(QStringLiteral("composer_frm"));
    f = openWizard();
    choose(f->Tablelist_c, QStringLiteral("Leads"));
    f->singlemail_ch->click();
    // draft is the generator's own state before OK, apart from the current mailing.
    ASSERT_TRUE(f->draft().single_mail);
    ASSERT_FALSE(f->Tablelist_c->isEnabled());
    choose(f->mlist_c, QStringLiteral("List A"));
    EXPECT_FALSE(f->singlemail_ch->isChecked());
    EXPECT_FALSE(f->draft().single_mail);
    EXPECT_TRUE(f->Tablelist_c->isEnabled());
    EXPECT_TRUE(f->val_t[0]->isEnabled());
    ok(f);
    ASSERT_TRUE(composerAsked());
    EXPECT_FALSE(current_mailing().single_mail);
    EXPECT_EQ(current_mailing().mail_list_mode, QStringLiteral("FILTEROROPEN"));
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("List A"));
    // The reused list's rows come as 1, 2, unlike the 2, 1 of the build that made it.
    EXPECT_EQ(rowIds(), QStringList({"1", "2"}));
}

// Reset takes the list of a vanished table off the screen: its summary goes and the
// options come back, and OK asks for a table instead of sending the list.
TEST_F(FilterMailsTest, ResetLeavesTheSummaryOfAVanishedTablesList)
{
    FilterMails *f = reopenListOfAVanishedTable();
    ASSERT_TRUE(f->openFrameShown());
    // begun is read before and after OK to show that nothing was handed over.
    const int run = current_mailing().begun;
    QTest::mouseClick(f->reset_b, Qt::LeftButton);
    EXPECT_FALSE(f->openFrameShown());
    EXPECT_EQ(f->openList(), 0);
    EXPECT_TRUE(f->DTP1->isEnabled());
    EXPECT_TRUE(f->alllist_ch->isEnabled());
    ok(f);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select table name"));
    EXPECT_FALSE(composerAsked());
    EXPECT_TRUE(f->draft().rows.isEmpty());
    EXPECT_EQ(current_mailing().begun, run); // nothing handed over
}

// Reset leaves no table on show, nor its saved lists: the saved-list box offers none, and
// OK hands no list over (asking for a table instead).
TEST_F(FilterMailsTest, ResetTakesTheTablesSavedListsOffTheScreen)
{
    FilterMails *f = openWizard();
    fillLon(f);
    ok(f);
    saveAs(QStringLiteral("List A"));
    core::Screens::unload(QStringLiteral("composer_frm"));
    // Run with and without a list chosen: either way reset leaves the box holding only its
    // placeholder.
    for (const bool picked : {false, true}) {
        SCOPED_TRACE(picked ? "a list on show" : "no list on show");
        f = openWizard();
        choose(f->Tablelist_c, QStringLiteral("Leads"));
        ASSERT_GE(f->mlist_c->findText(QStringLiteral("List A")), 0);
        if (picked)
            choose(f->mlist_c, QStringLiteral("List A"));
        QTest::mouseClick(f->reset_b, Qt::LeftButton);
        EXPECT_EQ(f->mlist_c->count(), 1);
        EXPECT_LT(f->mlist_c->findText(QStringLiteral("List A")), 0);
        EXPECT_EQ(f->openList(), 0);
        prompts.clear();
        ok(f);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select table name"));
        EXPECT_FALSE(composerAsked());
        f->close();
        settle();
    }
}

// A saved list on show: OK builds what the screen shows at that moment. A subject prefix
// typed over the list's own is the mailing's (the list, changed, is built anew); an address
// changed or deleted in the saved lists' window meanwhile is mailed as it stands now; a
// list deleted there is sent to nobody, and OK says so.
TEST_F(FilterMailsTest, OkBuildsTheSavedListAsTheScreenShowsItNow)
{
    FilterMails *f = openWizard();
    fillLon(f);
    ok(f);
    const qint64 id = saveAs(QStringLiteral("List A"));
    ASSERT_EQ(saved_list_addresses(db(), id), QStringList({"bob@x.com", "ann@x.com"}));
    // In the saved lists' window, "List A" and, when given, its address.
    auto inListWindow = [this](const QString &address, const std::function<void(mailinglist_frm *)> &act) {
        core::Screens::show(QStringLiteral("mailinglist_frm"));
        auto *d = form<mailinglist_frm>(QStringLiteral("mailinglist_frm"));
        ASSERT_NE(d, nullptr);
        d->mailinglist_l->setCurrentRow(0);
        if (!address.isEmpty()) {
            const QList<QListWidgetItem *> found = d->mailinglistp_l->findItems(address, Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            d->mailinglistp_l->setCurrentItem(found.first());
        }
        act(d);
        d->close();
        settle();
    };
    struct Case {
        const char *what;
        std::function<void(FilterMails *)> step;
        QStringList mails; // empty: nothing handed over
        QString subjectPrefix;
        QString name;
    };
    const std::vector<Case> cases = {
        {"left as it was", [](FilterMails *) {}, {"ann@x.com", "bob@x.com"}, "Offer", "List A"},
        {"a subject prefix typed",
         [](FilterMails *w) { w->sub_pre_t->setText(QStringLiteral("Sale")); },
         {"ann@x.com", "bob@x.com"},
         "Sale",
         "Not yet saved"},
        {"an address amended in the list's window",
         [&](FilterMails *) {
             inListWindow(QStringLiteral("bob@x.com"), [this](mailinglist_frm *d) {
                 // The replacement address is queued before Amend asks for it.
                 prompts.answerInput(QStringLiteral("bobby@x.com"));
                 QTest::mouseClick(d->amend_b, Qt::LeftButton);
             });
         },
         {"ann@x.com", "bobby@x.com"},
         "Offer",
         "List A"},
        {"an address deleted in the list's window",
         [&](FilterMails *) {
             // The cases run in order on the same list, so the address amended in the case before
             // is the one deleted here.
             inListWindow(QStringLiteral("bobby@x.com"),
                          [](mailinglist_frm *d) { QTest::mouseClick(d->delete_b, Qt::LeftButton); });
         },
         {"ann@x.com"},
         "Offer",
         "List A"},
        {"the list deleted in its window",
         [&](FilterMails *) {
             inListWindow(QString(), [this](mailinglist_frm *d) {
                 // The Yes answer is queued for the removal's confirmation.
                 prompts.answer(core::MsgAnswer::Yes);
                 QTest::mouseClick(d->remove_b, Qt::LeftButton);
             });
         },
         {},
         "",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        core::Screens::unload(QStringLiteral("composer_frm"));
        f = openWizard();
        choose(f->Tablelist_c, QStringLiteral("Leads"));
        choose(f->mlist_c, QStringLiteral("List A"));
        ASSERT_NE(f->openList(), 0);
        c.step(f);
        prompts.clear();
        QPointer<FilterMails> guard(f);
        ok(f);
        // For a list deleted meanwhile, OK refuses, drops the name from the box and keeps the
        // screen open with no rows.
        if (c.mails.isEmpty()) {
            EXPECT_EQ(prompts.lastMessage(), QStringLiteral("The mailing list on show has been deleted meanwhile. "
                                                            "Please choose another list or the recipients."));
            EXPECT_FALSE(composerAsked());
            ASSERT_TRUE(guard);
            EXPECT_LT(f->mlist_c->findText(QStringLiteral("List A")), 0);
            EXPECT_TRUE(f->draft().rows.isEmpty());
            f->close();
            settle();
            continue;
        }
        ASSERT_TRUE(composerAsked());
        const CurrentMailing &m = current_mailing();
        QStringList got;
        for (const RecipientRow &r : m.rows)
            got << r.mail;
        got.sort();
        EXPECT_EQ(got, c.mails);
        // A typed prefix is the mailing's own, so the list counts as changed and loses its name.
        EXPECT_EQ(m.subject_prefix, c.subjectPrefix);
        EXPECT_EQ(m.texts.mname_t, c.name);
        EXPECT_EQ(m.mail_account_query, QStringLiteral("Sales"));
    }
}

TEST_F(FilterMailsTest, SingleMailLocksTheOptions)
{
    FilterMails *f = openWizard();
    const int run = current_mailing().begun;
    // Space toggles the check box as a click would.
    QTest::keyClick(f->singlemail_ch, Qt::Key_Space);
    EXPECT_TRUE(f->draft().single_mail);
    // The choice is the generator's own until its OK: the current mailing is as it was.
    EXPECT_FALSE(current_mailing().single_mail);
    EXPECT_EQ(current_mailing().begun, run);
    EXPECT_FALSE(f->Tablelist_c->isEnabled());
    // Every filter slot, down to the fourth, is locked, but the saved-list box stays usable.
    EXPECT_FALSE(f->val_t[3]->isEnabled());
    EXPECT_TRUE(f->mlist_c->isEnabled());
    // Reset does not undo single mail: the dates stay disabled.
    QTest::mouseClick(f->reset_b, Qt::LeftButton);
    EXPECT_FALSE(f->DTP1->isEnabled());
    ok(f);
    EXPECT_TRUE(composerAsked());
    EXPECT_EQ(current_mailing().mail_list_mode, QStringLiteral("SINGLE"));
    // No dates are carried, so the period text is only the joining word.
    EXPECT_EQ(current_mailing().texts.betweendate_t, QStringLiteral(" and "));
}

TEST_F(FilterMailsTest, EnterIsOkAndEscapeCancels)
{
    FilterMails *f = openWizard();
    QApplication::setActiveWindow(f);
    // Return in a line edit acts as OK, which refuses for want of a table.
    QTest::keyClick(f->val_t[0], Qt::Key_Return);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select table name"));
    QPointer<FilterMails> guard(f);
    // Escape closes the generator and deletes it without handing anything over.
    QTest::keyClick(f->val_t[0], Qt::Key_Escape);
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_FALSE(composerAsked());
}

TEST_F(FilterMailsTest, DefaultFromDate)
{
    // update_lastdate writes the earliest received mail of the accounts' tables;
    // without any it is today, and the never-run date leads to installeddate.
    FilterMails *f = openWizard();
    // Both pickers start on the fixture's day, the same day a successful OK writes to lastdate.
    EXPECT_EQ(f->DTP1->date(), QDate(2024, 3, 10));
    EXPECT_EQ(f->DTP3->date(), QDate(2024, 3, 10));
    f->close();
    settle();
}

} // namespace
