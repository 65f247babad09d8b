/*
 * Checks the Subscription Manager window unsub_frm and the confirmation mail window
 * unsubconfirm_frm against the database, plus one address comparison shared with the list
 * generator and a mailing's skip list. SubscriptionsTest registers the sending screens and fixes
 * the clock at 10:00 on 5 March 2025. Its open shows the manager through Screens and returns it,
 * items and select read and click its list widgets, and savedSettings writes the default settings
 * row that most tests start from. Tests set up contact tables, blocked addresses and settings in
 * SQL, drive the window with clicks and keys, then read the stored results back. TearDown unloads
 * every screen so each test opens fresh windows.
 */
#include "contacttablefixture.h"

#include "core/settings.h"
#include "core/ui/screens.h"
#include "platform/clock.h"
#include "recipients/listgen.h"
#include "sending/sendqueue.h"
#include "sending/subscriptions.h"
#include "sending/ui/register.h"
#include "sending/ui/unsub_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace sending;

namespace {

class SubscriptionsTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        register_screens();
        platform::Clock::setFixed(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        ContactTableTest::TearDown();
    }
    // Shows the window by name, then looks it up, so callers get the instance Screens keeps.
    unsub_frm *open()
    {
        core::Screens::show(QStringLiteral("unsub_frm"));
        return core::Screens::find<unsub_frm>(QStringLiteral("unsub_frm"));
    }
    static QStringList items(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Requires exactly one item with this exact text, and the ASSERT returns only from this
    // helper; the click on the item's centre selects it through the view as a user would.
    static void select(QListWidget *list, const QString &text)
    {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
    }
    // The blocked addresses as stored, read after Save or Cancel.
    QStringList blocked() { return blocked_addresses(db()); }
    // Settings saved before (requests off); a new database has none.
    void savedSettings() { write_unsub_detail(db(), default_unsub_detail(db())); }
};

TEST_F(SubscriptionsTest, ListsAddressesOnceAndBlockedOnesOnlyAsBlocked)
{
    savedSettings();
    makeTable(QStringLiteral("leads"), {QStringLiteral("Email"), QStringLiteral("City")});
    makeTable(QStringLiteral("shop"), {QStringLiteral("City")});
    addRow(QStringLiteral("leads"), {{"Email", "ann@x.com"}, {"lqx_email", "other@x.com"}});
    addRow(QStringLiteral("leads"), {{"Email", "x@y.com"}});
    addRow(QStringLiteral("leads"), {{"Email", ""}});
    addRow(QStringLiteral("shop"), {{"lqx_email", "ANN@X.COM"}});
    addRow(QStringLiteral("shop"), {{"lqx_email", "bob@y.com"}});
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('X@Y.com')"));

    unsub_frm *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(items(w->sub_li), (QStringList{"ann@x.com", "bob@y.com"}));
    EXPECT_EQ(items(w->unsub_li), QStringList{"X@Y.com"});
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Mailing list"));
    // The saved settings: their type chosen, the preview built from the keyword and format.
    EXPECT_EQ(w->msgtype_C->currentText(), QStringLiteral("Standard"));
    EXPECT_TRUE(w->unsub_text_t->toPlainText().contains(QStringLiteral("subject UNSUBSCRIBE 10X: and")));
    EXPECT_EQ(w->carriedCounter(), 300);
}

// Save writes only the user's block and unblock, not the window's whole lists, so changes made in
// the database after opening survive.
TEST_F(SubscriptionsTest, SaveKeepsWhatHappenedMeanwhileAndOnlyAppliesTheUsersMoves)
{
    savedSettings();
    makeTable(QStringLiteral("leads"), {QStringLiteral("Email")});
    addRow(QStringLiteral("leads"), {{"Email", "ann@x.com"}});
    addRow(QStringLiteral("leads"), {{"Email", "x@y.com"}});
    addRow(QStringLiteral("leads"), {{"Email", "old@y.com"}});
    // The stored address has a trailing blank, and unblocking must remove that exact entry.
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('old@y.com ')"));
    unsub_frm *w = open();
    ASSERT_TRUE(w);

    // Meanwhile the intake blocks x@y.com and a mailing numbers ten addresses.
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('x@y.com')"));
    // The stored counter moves from 300 to 310 after the window opened; Save must keep 310.
    sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = 310"));

    select(w->sub_li, QStringLiteral("ann@x.com"));
    QTest::mouseClick(w->block_b, Qt::LeftButton);
    select(w->unsub_li, QStringLiteral("old@y.com "));
    QTest::mouseClick(w->unblock_b, Qt::LeftButton);
    EXPECT_EQ(items(w->unsub_li), QStringList{"ann@x.com"});
    QPointer<unsub_frm> guard(w);
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Save closes the window with deleteLater, so the guard is null once deferred deletions are
    // delivered.
    EXPECT_TRUE(guard.isNull());

    // Sorted before comparing, since stored order is not checked.
    QStringList now = blocked();
    now.sort();
    EXPECT_EQ(now, (QStringList{"ann@x.com", "x@y.com"}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toLongLong(), 310);
    // Still one settings row: Save updates it rather than adding another.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_detail")).toLongLong(), 1);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// One way to compare addresses: for the same blocked list the Subscription Manager, the
// list generator and a mailing's skip list leave out the same contacts, whether the two
// texts differ in non-ASCII case, by a display name or in the form of the domain.
TEST_F(SubscriptionsTest, TheManagerTheGeneratorAndTheSkipListCompareAddressesAlike)
{
    savedSettings();
    makeTable(QStringLiteral("leads"), {QStringLiteral("Email")});
    // Each case pairs a blocked text with a contact text and says whether both name the same
    // address.
    const struct {
        const char *label;
        QString blocked;
        QString contact;
        bool same;
    } cases[] = {
        {"non-ASCII case", QStringLiteral("ÅSA@BJØRN.no"), QStringLiteral("åsa@bjørn.no"), true},
        {"non-ASCII case in the name only", QStringLiteral("JÖRG@x.de"), QStringLiteral("jörg@x.de"), true},
        {"ASCII case and blanks", QStringLiteral(" Bob@Y.com"), QStringLiteral("bob@y.com"), true},
        {"a display name", QStringLiteral("ann@x.com"), QStringLiteral("Ann Lee <ann@x.com>"), true},
        {"the domain's ASCII form", QStringLiteral("jorg@bücher.de"), QStringLiteral("JORG@xn--bcher-kva.de"), true},
        {"another address", QStringLiteral("åsa@x.se"), QStringLiteral("asa@x.se"), false},
        {"another domain", QStringLiteral("ann@x.com"), QStringLiteral("Ann Lee <ann@x.co>"), false},
    };
    // Both tables are emptied per case, so each case has one contact and one blocked address.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        sql(QStringLiteral("DELETE FROM leads"));
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        addRow(QStringLiteral("leads"), {{"Email", c.contact}});
        sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"), {c.blocked});

        // listed is true when the contact still appears among the manager's subscribed addresses.
        const bool listed = subscribed_addresses(db(), blocked_addresses(db())).contains(c.contact);

        recipients::GenerateRequest request;
        request.table = QStringLiteral("leads");
        // A complete list of leads, so the one contact is selected unless it is blocked.
        request.completeList = true;
        const recipients::SelectOutcome out = recipients::select_recipients(db(), request);
        ASSERT_FALSE(out.refusal);
        // selected is true when the generator kept the single contact.
        const bool selected = out.selection.records.size() == 1;

        MailingSpec spec;
        spec.body = QStringLiteral("News");
        spec.account = QStringLiteral("sales");
        // Three empty match values and one row to the contact form the mailing; skipped is true
        // when skip_unsubscribed left out exactly one row.
        spec.matchValues = {QString(), QString(), QString()};
        spec.rows.append({c.contact, QStringLiteral("News"), QString()});
        const qint64 mailing = prepare_mailing(db(), spec, QStringLiteral("news@acme.com"));
        const bool skipped = skip_unsubscribed(db(), mailing) == 1;

        // A same-address case must be neither listed nor selected and must be skipped; a different
        // address the reverse.
        EXPECT_EQ(listed, !c.same);
        EXPECT_EQ(selected, !c.same);
        EXPECT_EQ(skipped, c.same);
    }
}

// Escape closes without saving, so the block made in the window is never written.
TEST_F(SubscriptionsTest, CancelWritesNothing)
{
    makeTable(QStringLiteral("leads"), {QStringLiteral("Email")});
    addRow(QStringLiteral("leads"), {{"Email", "ann@x.com"}});
    unsub_frm *w = open();
    select(w->sub_li, QStringLiteral("ann@x.com"));
    QTest::mouseClick(w->block_b, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(blocked().isEmpty());
}

// The first save with unsubscribing enabled stores the clock's date as 3/5/2025 and enable_unsub
// as -1; a later save with it still checked leaves the date alone.
TEST_F(SubscriptionsTest, EnablingStartsTheHonouringDateOnce)
{
    savedSettings();
    unsub_frm *w = open();
    w->enable_unsubscribe->setChecked(true);
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    EXPECT_EQ(core::setting(QStringLiteral("enabledUnsubDate")), QStringLiteral("3/5/2025"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT enable_unsub FROM unsub_detail")).toInt(), -1);

    // A month later; a rewritten date would read 4/1/2025.
    platform::Clock::setFixed(QDateTime(QDate(2025, 4, 1), QTime(10, 0)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w = open();
    ASSERT_TRUE(w->enable_unsubscribe->isChecked());
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    EXPECT_EQ(core::setting(QStringLiteral("enabledUnsubDate")), QStringLiteral("3/5/2025"));
}

// With no settings row, each missing choice gives its own message, and nothing is stored until a
// type and a keyword are given.
TEST_F(SubscriptionsTest, MissingChoicesAreReported)
{
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    unsub_frm *w = open();
    EXPECT_EQ(w->unsub_text_t->toPlainText(), QString());
    // With nothing selected, Block and Unblock each say Please select; Save with no type asks for
    // text.
    QTest::mouseClick(w->block_b, Qt::LeftButton);
    QTest::mouseClick(w->unblock_b, Qt::LeftButton);
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    // setCurrentIndex does not run the form's click handler, so it is called directly to load the
    // second type.
    w->msgtype_C->setCurrentIndex(1);
    w->msgtype_C_Click();
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(),
              (QStringList{"Please select", "Please select", "Please enter text", "Please enter keyword"}));
    // After the four refusals no settings row exists.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_detail")).toLongLong(), 0);

    QTest::keyClicks(w->unsub_keyword_t, QStringLiteral("STOP"));
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    const auto d = read_unsub_detail(db());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->msgname, QStringLiteral("Short"));
    EXPECT_EQ(d->noformat, -1);
    // The row created from nothing starts its counter at 300.
    EXPECT_EQ(d->lasttoken, 300);
    // The template is stored with its placeholder, not the preview.
    EXPECT_EQ(d->unsub_text, *message_template(db(), QStringLiteral("Short")));
}

// A stored type name with no template leaves the stored paragraph in place, while Save stores
// Arial and size 1 in place of the stored font.
TEST_F(SubscriptionsTest, WithoutAChosenTypeTheStoredParagraphStays)
{
    savedSettings();
    sql(QStringLiteral("UPDATE unsub_detail SET msgname = 'Gone', unsub_text = 'Own text Keyword Entry no:', "
                       "unsub_fontname = 'Comic', unsub_fontsize = '9'"));
    unsub_frm *w = open();
    EXPECT_EQ(w->unsub_text_t->toPlainText(), QStringLiteral("Own text Keyword Entry no:"));
    QTest::mouseClick(w->Save_b, Qt::LeftButton);
    const auto d = read_unsub_detail(db());
    EXPECT_EQ(d->unsub_text, QStringLiteral("Own text Keyword Entry no:"));
    EXPECT_EQ(d->unsub_fontname, QStringLiteral("Arial"));
    EXPECT_EQ(d->unsub_fontsize, QStringLiteral("1"));
}

// A listed table that no longer exists gives two messages, the first naming gone_tbl, and the
// window still shows the blocked list.
TEST_F(SubscriptionsTest, AMissingContactTableIsReportedAndTheRestShows)
{
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('a@b.com')"));
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name, query_id) VALUES ('gone_tbl', 1)"));
    unsub_frm *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(items(w->unsub_li), QStringList{"a@b.com"});
    EXPECT_TRUE(items(w->sub_li).isEmpty());
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("gone_tbl")));
}

// Saving without choosing a signature stores -1; with the settings row deleted, Update inserts one
// row holding the subject, addquery and the chosen signature.
TEST_F(SubscriptionsTest, ConfirmationMailKeepsNoSignatureAndInsertsAMissingRow)
{
    sql(QStringLiteral("INSERT INTO sign (signtitle, signtext) VALUES ('Sales', 'The sales team')"));
    core::Screens::show(QStringLiteral("unsubconfirm_frm"));
    auto *c = core::Screens::find<unsubconfirm_frm>(QStringLiteral("unsubconfirm_frm"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->signature_c->currentText(), QStringLiteral("Select Signature"));
    QTest::mouseClick(c->update_b, Qt::LeftButton);
    EXPECT_EQ(scalar(QStringLiteral("SELECT signature FROM unsubconfirm_tbl")).toString(), QStringLiteral("-1"));

    sql(QStringLiteral("DELETE FROM unsubconfirm_tbl"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::Screens::show(QStringLiteral("unsubconfirm_frm"));
    c = core::Screens::find<unsubconfirm_frm>(QStringLiteral("unsubconfirm_frm"));
    QTest::keyClicks(c->subject_t, QStringLiteral("Removed"));
    c->addquery_ch->setChecked(true);
    c->signature_c->setCurrentIndex(c->signature_c->findText(QStringLiteral("Sales")));
    QTest::mouseClick(c->update_b, Qt::LeftButton);
    const auto m = read_confirm_mail(db());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subject, QStringLiteral("Removed"));
    EXPECT_TRUE(m->addquery);
    EXPECT_EQ(m->signature, QStringLiteral("Sales"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubconfirm_tbl")).toLongLong(), 1);
}

} // namespace

namespace {

// Skipped unless LQ_SCREENSHOT_DIR is set; saves images of the manager with three contacts and one
// blocked address, then of the confirmation and help windows.
TEST_F(SubscriptionsTest, ScreenshotForReview)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    makeTable(QStringLiteral("leads"), {QStringLiteral("Email")});
    for (const char *a : {"ann@x.com", "bob@y.com", "cy@z.com"})
        addRow(QStringLiteral("leads"), {{"Email", a}});
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('x@y.com')"));
    unsub_frm *w = open();
    QApplication::processEvents();
    // processEvents before each grab lets the window finish laying out; grab renders only that
    // widget.
    EXPECT_TRUE(w->grab().save(dir + QStringLiteral("/unsub_frm.png")));
    core::Screens::show(QStringLiteral("unsubconfirm_frm"));
    QWidget *c = core::Screens::find(QStringLiteral("unsubconfirm_frm"));
    QApplication::processEvents();
    EXPECT_TRUE(c->grab().save(dir + QStringLiteral("/unsubconfirm_frm.png")));
    core::Screens::show(QStringLiteral("unsub_help_frm"));
    QWidget *h = core::Screens::find(QStringLiteral("unsub_help_frm"));
    QApplication::processEvents();
    EXPECT_TRUE(h->grab().save(dir + QStringLiteral("/unsub_help_frm.png")));
}

} // namespace
