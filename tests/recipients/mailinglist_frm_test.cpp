/*
 * Tests the saved mailing list dialog in its save and open modes against lists stored in the
 * database. MailingListFrmTest saves the same City=Lon selection twice, as List A and List B, and
 * opens the save dialog. Its tests cover the listing, amending an address with validation,
 * deleting an address or a whole list behind a confirmation, the painting time with a 2 MB
 * address, and the refusals for an empty name or no choice. ThreeSavedLists saves three lists
 * built by hand and snapshots every list's addresses. The parameterised test clicks the first
 * list, moves on by a key and checks that the shown addresses and each action belong to the list
 * reached. The last test repeats that path with real input through a window manager.
 */
#include "screenfixture.h"

#include "core/ui/chosenitem.h"
#include "platform/clock.h"
#include "recipients/currentmailing.h"
#include "recipients/savedlists.h"
#include "recipients/ui/filtermails.h"
#include "recipients/ui/mailinglist_frm.h"
#include "support/shownvalue.h"
#include "support/turnwatch.h"
#include "support/windowsystem.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace recipients;

namespace {

class MailingListFrmTest : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        GenerateRequest r = request();
        r.filters[0] = {QStringLiteral("City"), QStringLiteral("Lon")};
        const SelectOutcome out = select_recipients(db(), r);
        apply_new_list(current_mailing(), r, out.selection, QStringLiteral("Sales"));
        // Two lists with identical contents let each edit be checked as touching only the list it
        // was made on.
        listA = save_mailing(db(), current_mailing(), QStringLiteral("List A"), QDate(2024, 3, 10));
        listB = save_mailing(db(), current_mailing(), QStringLiteral("List B"), QDate(2024, 3, 10));
        core::Screens::show(kSaveListDialog);
        d = form<mailinglist_frm>(kSaveListDialog);
    }
    // Setting the current row does not emit itemClicked, so the signal is raised by hand to load
    // that list's addresses. An address of -1 leaves the address list with no selection.
    void pick(int list, int address = -1)
    {
        d->mailinglist_l->setCurrentRow(list);
        Q_EMIT d->mailinglist_l->itemClicked(d->mailinglist_l->item(list));
        if (address >= 0)
            d->mailinglistp_l->setCurrentRow(address);
    }
    // Database ids returned by save_mailing, used to read each list back.
    qint64 listA = 0;
    qint64 listB = 0;
    mailinglist_frm *d = nullptr;
};

TEST_F(MailingListFrmTest, ListsAndAddresses)
{
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Mailing list"));
    ASSERT_EQ(d->mailinglist_l->count(), 2);
    // The save button is visible in save mode; open mode, tested further down, hides the name box
    // instead.
    EXPECT_TRUE(d->save_b->isVisibleTo(d));
    pick(1);
    EXPECT_EQ(d->mailinglistp_l->count(), 2);
    EXPECT_EQ(d->mailinglistp_l->item(0)->text(), QStringLiteral("bob@x.com"));
    writeScreenshot(d, QStringLiteral("mailinglist_frm.png"));
}

TEST_F(MailingListFrmTest, AmendRefusesBadAddressesAndChangesOnlyThatList)
{
    // Amend checks its preconditions in order: first a list must be chosen, then an address within
    // it.
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a mailing list"));
    pick(0);
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a mail id to be amended"));
    d->mailinglistp_l->setCurrentRow(0);
    prompts.answerInput(QStringLiteral("x@"));
    prompts.answerInput(QStringLiteral("robert@x.com"));
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(prompts.messages().last(), QStringLiteral("Please enter a valid mail id"));
    EXPECT_EQ(d->mailinglistp_l->item(0)->text(), QStringLiteral("robert@x.com"));
    EXPECT_EQ(saved_list_addresses(db(), listA), QStringList({"robert@x.com", "ann@x.com"}));
    EXPECT_EQ(saved_list_addresses(db(), listB), QStringList({"bob@x.com", "ann@x.com"}));
    // Cancel changes nothing.
    prompts.answerInput(std::nullopt);
    QTest::mouseClick(d->amend_b, Qt::LeftButton);
    EXPECT_EQ(saved_list_addresses(db(), listA).value(0), QStringLiteral("robert@x.com"));
}

TEST_F(MailingListFrmTest, DeleteAddressAndDeleteList)
{
    pick(0, 1);
    QTest::mouseClick(d->delete_b, Qt::LeftButton);
    EXPECT_EQ(d->mailinglistp_l->count(), 1);
    EXPECT_EQ(saved_list_addresses(db(), listA), QStringList({"bob@x.com"}));

    pick(0);
    // Answering No to the confirmation keeps both lists. The list is picked again before the Yes
    // attempt.
    prompts.answer(core::MsgAnswer::No);
    QTest::mouseClick(d->remove_b, Qt::LeftButton);
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 2);
    pick(0);
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(d->remove_b, Qt::LeftButton);
    EXPECT_EQ(prompts.shown().back().text, QStringLiteral("Are you sure you want to remove this mailing list"));
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 1);
    // Removing a list also removes its address rows, empties the address pane and leaves only List
    // B listed.
    EXPECT_EQ(scalar("SELECT count(*) FROM mlist_details_tbl WHERE mtbl_id = ?", {listA}).toInt(), 0);
    ASSERT_EQ(d->mailinglist_l->count(), 1);
    EXPECT_EQ(d->mailinglist_l->item(0)->text(), QStringLiteral("List B"));
    EXPECT_EQ(d->mailinglistp_l->count(), 0);
}

// A saved list holding an address of 2 MB: the dialog lists it, draws it and its neighbour is
// chosen without a turn of the screen thread over a tenth of a second; the row shows the start
// of the address and keeps it whole for Amend and Delete.
TEST_F(MailingListFrmTest, ALongAddressHoldsNoTurnOverATenthOfASecond)
{
    // That is 2,097,152 'f' characters plus "@x.com", which makes 2,097,158 characters.
    const QString address = QString(2 * 1024 * 1024, QLatin1Char('f')) + QStringLiteral("@x.com");
    // The current mailing still holds the Lon selection, so List C is that selection with its
    // first address replaced.
    current_mailing().rows[0].mail = address;
    save_mailing(db(), current_mailing(), QStringLiteral("List C"), QDate(2024, 3, 10));
    // Deferred deletes are flushed so the dialog shown next is a new one that reads all three
    // lists.
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    core::Screens::show(kSaveListDialog);
    d = form<mailinglist_frm>(kSaveListDialog);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    ASSERT_EQ(d->mailinglist_l->count(), 3);
    // The list's read of its addresses comes first; then every turn of the window.
    pick(2);
    TurnWatch watch;
    // grab() paints the whole dialog at once, and each paint is followed by watch.turn(), so every
    // forced redraw is timed as a turn.
    d->grab();
    ASSERT_TRUE(watch.turn());
    // Moving between rows 0, 1 and 0 repaints the selection on the long address and on its
    // neighbour.
    for (int address : {0, 1, 0}) {
        d->mailinglistp_l->setCurrentRow(address);
        d->grab();
        ASSERT_TRUE(watch.turn());
    }
    // Growing the dialog by 40 pixels each way forces a new layout with the long row in view.
    d->resize(d->width() + 40, d->height() + 40);
    d->grab();
    ASSERT_TRUE(watch.turn());
    EXPECT_LT(watch.longestNowMs(), 100.0);
    saveShownShot(d, QStringLiteral("savedlists_long_address"));

    // The row is found by its first 40 characters, but its text must still equal the whole
    // address, so Amend and Delete act on the full value.
    QListWidgetItem *row = d->mailinglistp_l->findItems(address.left(40), Qt::MatchStartsWith).value(0);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->text() == address);
    const QModelIndex cell = d->mailinglistp_l->model()->index(d->mailinglistp_l->row(row), 0);
    // The check passes when whyNotItsStart gives no reason, that is, when the row shows the
    // beginning of the address.
    EXPECT_EQ(whyNotItsStart(shownText(d->mailinglistp_l, cell), address), QString());
    // The dialog must not widen to fit the address.
    EXPECT_LE(d->width(), 1000);
}

TEST_F(MailingListFrmTest, SaveRefusesEmptyNamesAndOpenModeNeedsAChoice)
{
    // Save with the name box left empty is refused.
    QTest::mouseClick(d->save_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please specify a name for the mailing list"));
    d->close();
    settle();
    core::Screens::show(kOpenListDialog);
    d = form<mailinglist_frm>(kOpenListDialog);
    // Open mode hides the name box, and OK without a chosen list is refused while the dialog stays
    // open.
    EXPECT_FALSE(d->mailinglistname_t->isVisibleTo(d));
    QTest::mouseClick(d->ok_b, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a mailing list and click OK"));
    EXPECT_TRUE(d->isVisible());
}

// Three saved lists with addresses of their own. A list clicked and then left by a key:
// what the dialog shows and what each of its actions does belong to the list the key
// moved to.
enum class ListAction { Delete, Amend, Ok, RemoveList };

// One case: name becomes the test's name through PrintTo and the name generator, reached is the
// list the key should land on, and action is what is done there.
struct ChosenByKey {
    const char *name;
    QString keys; // a key's name, or letters typed
    QString reached;
    ListAction action;
};

// Lets googletest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const ChosenByKey &c, std::ostream *os)
{
    *os << c.name;
}

// Saves three lists whose names start with A, B and C, so Down, End and the letters b and c each
// lead to a known list. It snapshots all addresses in before.
class ThreeSavedLists : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        ids[QStringLiteral("Autumn offer")] = saveList(QStringLiteral("Autumn offer"), {"ann@x.com", "bob@x.com"});
        ids[QStringLiteral("Bakers")] = saveList(QStringLiteral("Bakers"), {"eve@y.com", "fay@y.com"});
        ids[QStringLiteral("Coats")] = saveList(QStringLiteral("Coats"), {"gus@z.com", "hal@z.com"});
        before = addressesOfAll();
    }
    // Builds a mailing by hand rather than through a selection: one row per address, message ids
    // counting from 1 and the period text set to "Complete mailing list".
    qint64 saveList(const QString &name, const QStringList &addresses)
    {
        CurrentMailing m;
        m.texts.mapaccount_t = QStringLiteral("Leads");
        m.texts.betweendate_t = QStringLiteral("Complete mailing list");
        for (int i = 0; i < addresses.size(); ++i) {
            RecipientRow r;
            r.datecreated = QStringLiteral("3/1/2024");
            r.mail = addresses.at(i);
            r.query = QStringLiteral("Sales");
            r.message_id = QString::number(i + 1);
            m.rows.append(r);
        }
        return save_mailing(db(), m, name, QDate(2024, 3, 10));
    }
    // Keyed by list name, so a single map comparison checks every list at once, including a
    // removed list disappearing.
    QMap<QString, QStringList> addressesOfAll()
    {
        QMap<QString, QStringList> out;
        for (const SavedListName &n : saved_list_names(db()))
            out[n.mname] = saved_list_addresses(db(), n.id);
        return out;
    }
    // Sends a real mouse click at the item's centre in viewport coordinates, so the widget's own
    // click handling runs, unlike pick().
    static void clickRow(QListWidget *list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // "Down" and "End" are sent as keys, and anything else is typed. A typed "c" lets the list's
    // keyboard search jump to the first item starting with c, which is Coats.
    static void press(QWidget *w, const QString &keys)
    {
        if (keys == QLatin1String("Down"))
            QTest::keyClick(w, Qt::Key_Down);
        else if (keys == QLatin1String("End"))
            QTest::keyClick(w, Qt::Key_End);
        else
            QTest::keyClicks(w, keys);
    }
    QMap<QString, qint64> ids;
    QMap<QString, QStringList> before;
};

class MailingListChosenByKeyTest : public ThreeSavedLists, public ::testing::WithParamInterface<ChosenByKey> {};

TEST_P(MailingListChosenByKeyTest, ShowsAndActsOnTheListTheKeyMovedTo)
{
    const ChosenByKey &c = GetParam();
    // Ok is tried in the open dialog; every other action uses the save dialog.
    const QString dialog = c.action == ListAction::Ok ? kOpenListDialog : kSaveListDialog;
    core::Screens::show(dialog);
    auto *d = form<mailinglist_frm>(dialog);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->mailinglist_l->item(0)->text(), QStringLiteral("Autumn offer"));
    // Clicking Autumn offer first means its addresses are showing before the key moves the
    // selection away.
    clickRow(d->mailinglist_l, 0);
    ASSERT_EQ(d->mailinglistp_l->count(), 2);
    EXPECT_EQ(d->mailinglistp_l->item(0)->text(), QStringLiteral("ann@x.com"));
    press(d->mailinglist_l, c.keys);
    ASSERT_EQ(d->mailinglist_l->currentItem()->text(), c.reached);

    // The values on show are the reached list's.
    QStringList shown;
    for (int i = 0; i < d->mailinglistp_l->count(); ++i)
        shown << d->mailinglistp_l->item(i)->text();
    EXPECT_EQ(shown, before.value(c.reached));

    QMap<QString, QStringList> expected = before;
    const QString first = before.value(c.reached).value(0);
    switch (c.action) {
    case ListAction::Delete:
        clickRow(d->mailinglistp_l, 0);
        QTest::mouseClick(d->delete_b, Qt::LeftButton);
        expected[c.reached].removeAll(first);
        break;
    case ListAction::Amend:
        clickRow(d->mailinglistp_l, 0);
        prompts.answerInput(QStringLiteral("new@w.com"));
        QTest::mouseClick(d->amend_b, Qt::LeftButton);
        EXPECT_EQ(prompts.inputProposals(), QStringList{first});
        expected[c.reached][0] = QStringLiteral("new@w.com");
        EXPECT_EQ(d->mailinglistp_l->item(0)->text(), QStringLiteral("new@w.com"));
        break;
    case ListAction::Ok: {
        // settle() lets the generator screen open with the reopened list. Its rows are sorted
        // before comparing, since each list's addresses were saved in alphabetical order.
        QTest::mouseClick(d->ok_b, Qt::LeftButton);
        settle();
        // The generator reopened the reached list.
        const FilterMails *generator = form<FilterMails>(QStringLiteral("FilterMails"));
        ASSERT_NE(generator, nullptr);
        EXPECT_EQ(generator->openList(), ids.value(c.reached));
        EXPECT_EQ(generator->draft().texts.mname_t, c.reached);
        QStringList reopened;
        for (const RecipientRow &r : generator->draft().rows)
            reopened << r.mail;
        std::sort(reopened.begin(), reopened.end());
        EXPECT_EQ(reopened, before.value(c.reached));
        break;
    }
    case ListAction::RemoveList:
        prompts.answer(core::MsgAnswer::Yes);
        QTest::mouseClick(d->remove_b, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Are you sure you want to remove this mailing list"));
        expected.remove(c.reached);
        break;
    }
    // Every list other than the reached one must be unchanged.
    EXPECT_EQ(addressesOfAll(), expected);
    // For a removed list the expected value is an empty list, so no address rows may remain under
    // its id.
    EXPECT_EQ(scalar("SELECT count(*) FROM mlist_details_tbl WHERE mtbl_id = ?", {ids.value(c.reached)}).toInt(),
              expected.value(c.reached).size());
}

// Twelve cases, each of the four actions reached by Down, End and a letter. Down from Autumn offer
// gives Bakers, End gives Coats, and b or c give Bakers or Coats.
INSTANTIATE_TEST_SUITE_P(KeysAndActions, MailingListChosenByKeyTest,
                         ::testing::Values(ChosenByKey{"DownThenDelete", "Down", "Bakers", ListAction::Delete},
                                           ChosenByKey{"EndThenDelete", "End", "Coats", ListAction::Delete},
                                           ChosenByKey{"LetterThenDelete", "c", "Coats", ListAction::Delete},
                                           ChosenByKey{"DownThenAmend", "Down", "Bakers", ListAction::Amend},
                                           ChosenByKey{"EndThenAmend", "End", "Coats", ListAction::Amend},
                                           ChosenByKey{"LetterThenAmend", "b", "Bakers", ListAction::Amend},
                                           ChosenByKey{"DownThenOk", "Down", "Bakers", ListAction::Ok},
                                           ChosenByKey{"EndThenOk", "End", "Coats", ListAction::Ok},
                                           ChosenByKey{"LetterThenOk", "c", "Coats", ListAction::Ok},
                                           ChosenByKey{"DownThenRemoveList", "Down", "Bakers", ListAction::RemoveList},
                                           ChosenByKey{"EndThenRemoveList", "End", "Coats", ListAction::RemoveList},
                                           ChosenByKey{"LetterThenRemoveList", "b", "Bakers", ListAction::RemoveList}),
                         [](const ::testing::TestParamInfo<ChosenByKey> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh).
class UnderWindowManagerSavedLists : public ThreeSavedLists {};

// The pointer clicks "Autumn offer", the Down key moves on to "Bakers": Bakers' addresses
// show, and the pointer's Delete on the first of them deletes it from Bakers.
TEST_F(UnderWindowManagerSavedLists, TheDownKeyMovesOnToTheListWhoseAddressIsShownAndDeleted)
{
    core::Screens::show(kSaveListDialog);
    auto *d = form<mailinglist_frm>(kSaveListDialog);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // The dialog must have a window-manager frame, so the clicks and keys below go through the
    // real window system.
    ASSERT_TRUE(windowsystem::framed(d));
    windowsystem::window_manager_settled();
    QListWidget *lists = d->mailinglist_l;
    QListWidget *addresses = d->mailinglistp_l;
    // mapToGlobal turns the item's centre into screen coordinates for the system-level click.
    windowsystem::clickAt(lists->viewport()->mapToGlobal(lists->visualItemRect(lists->item(0)).center()));
    // Input goes through the display server, so each step waits up to 30 seconds for its effect
    // instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::chosen_item(lists) == lists->item(0); }, 30000));
    windowsystem::keys({QStringLiteral("Down")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::chosen_item(lists) == lists->item(1); }, 30000));
    ASSERT_EQ(addresses->count(), 2);
    EXPECT_EQ(addresses->item(0)->text(), QStringLiteral("eve@y.com"));
    writeScreenshot(d, QStringLiteral("mailinglist_frm_chosen_by_key.png"));
    windowsystem::clickAt(addresses->viewport()->mapToGlobal(addresses->visualItemRect(addresses->item(0)).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return core::chosen_item(addresses) == addresses->item(0); }, 30000));
    windowsystem::click(d->delete_b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return addresses->count() == 1; }, 30000));
    QMap<QString, QStringList> expected = before;
    expected[QStringLiteral("Bakers")] = QStringList{QStringLiteral("fay@y.com")};
    EXPECT_EQ(addressesOfAll(), expected);
}

} // namespace
