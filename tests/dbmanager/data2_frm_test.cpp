/*
 * Drives the Data2_frm page through its widgets to check how it merges one contact table into
 * another. SetUp builds a Src table with one row and a Dst table, then each test opens the form,
 * picks tables in the source and destination boxes, maps each source field with the picker shown
 * over a tree row, and presses merge. The fixture's prompts record every message and input box and
 * hand back answers queued before the action that asks, so the queue order steers the form.
 * Widgets are found by object name, and a missing one fails the test with its name.
 */
#include "contacttablefixture.h"

#include "core/errorlog.h"
#include "core/help.h"
#include "core/ui/screens.h"
#include "dbmanager/records.h"
#include "dbmanager/ui/data2_frm.h"
#include "dbmanager/ui/register.h"
#include "platform/clock.h"
#include "platform/sqldb.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace dbmanager;
using namespace platform;

namespace {

class Data2FrmTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        // The clock is fixed so that any time the form or merge reads is the same on every run.
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        makeTable(QStringLiteral("Src"), {QStringLiteral("Name"), QStringLiteral("Phone")});
        makeTable(QStringLiteral("Dst"), {QStringLiteral("FullName")});
        // The map lists lqx_email before Name and Phone, as ANewTableIsCreatedChosenAndMapped
        // expects, so this row fills all three source fields.
        addRow(QStringLiteral("Src"), {{QStringLiteral("lqx_email"), QStringLiteral("a@x.com")},
                                       {QStringLiteral("Name"), QStringLiteral("Ann")},
                                       {QStringLiteral("Phone"), QStringLiteral("123")}});
    }
    void TearDown() override
    {
        // The form goes first, then the screen registry and help hook are cleared, so nothing from
        // HelpAndBackToTheManager carries into the next test.
        form.reset();
        core::Screens::reset();
        core::set_help_viewer({});
        ContactTableTest::TearDown();
    }
    Data2_frm *open()
    {
        form = std::make_unique<Data2_frm>();
        // With delete-on-close off, a close inside the form cannot delete the object the
        // unique_ptr still owns.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->show();
        return form.get();
    }
    template <class W> W *child(const char *name) const
    {
        W *w = form->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox *source() const { return child<QComboBox>("source_c"); }
    QComboBox *destination() const { return child<QComboBox>("Destination_c"); }
    QTreeWidget *map() const { return child<QTreeWidget>("mainpanel_lv"); }
    QComboBox *picker() const { return child<QComboBox>("Combo1"); }
    static void choose(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so
        // the signal is sent by hand to run the form's handlers as a user pick would.
        Q_EMIT box->activated(i);
    }
    static QStringList items(const QComboBox *box)
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list.append(box->itemText(i));
        return list;
    }
    QStringList mapRows() const
    {
        QStringList rows;
        // Each row reads "source>destination", for example "Name>Select target field name" before
        // anything is picked.
        for (int i = 0; i < map()->topLevelItemCount(); ++i)
            rows.append(map()->topLevelItem(i)->text(0) + QLatin1Char('>') + map()->topLevelItem(i)->text(1));
        return rows;
    }
    // Opens the picker on the row with a click.
    void openRow(int row) const
    {
        QTreeWidgetItem *item = map()->topLevelItem(row);
        map()->setCurrentItem(item);
        // Mouse events go to the viewport, so the click lands on the centre of the row's rectangle
        // in viewport coordinates.
        QTest::mouseClick(map()->viewport(), Qt::LeftButton, {}, map()->visualItemRect(item).center());
    }
    // Opens the picker on the row and chooses the entry.
    void mapRow(int row, const QString &entry) const
    {
        openRow(row);
        // A visible picker shows that the click opened it on this row before an entry is chosen.
        ASSERT_TRUE(picker()->isVisible());
        choose(picker(), entry);
    }
    void click(const char *name) const { child<QPushButton>(name)->click(); }

    std::unique_ptr<Data2_frm> form;
};

TEST_F(Data2FrmTest, BoxesOfferTheRegisteredTables)
{
    // Made with false, Loose is left out of both boxes, yet it still counts as a taken name later.
    makeTable(QStringLiteral("Loose"), {}, false);
    open();
    // Index 0 of each box is the placeholder that every refusal and every merge returns the box
    // to; only the destination offers "Create new table", at index 1.
    EXPECT_EQ(items(source()),
              (QStringList{QStringLiteral("Select map format"), QStringLiteral("Src"), QStringLiteral("Dst")}));
    EXPECT_EQ(items(destination()),
              (QStringList{QStringLiteral("Select map format"), QStringLiteral("Create new table"),
                           QStringLiteral("Src"), QStringLiteral("Dst")}));
    EXPECT_EQ(map()->headerItem()->text(0), QStringLiteral("Source Field"));
    EXPECT_EQ(map()->headerItem()->text(1), QStringLiteral("Destination Field"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Database Manager"));
}

TEST_F(Data2FrmTest, TheSameTableOnBothSidesIsRefused)
{
    open();
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Src"));
    // The refusal resets only the destination; the source keeps Src and no map rows are built.
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Cannot Import to same table"));
    EXPECT_EQ(destination()->currentIndex(), 0);
    EXPECT_EQ(source()->currentText(), QStringLiteral("Src"));
    EXPECT_EQ(map()->topLevelItemCount(), 0);
}

TEST_F(Data2FrmTest, ARefusedNewTableNameReturnsTheBoxToItsFirstEntry)
{
    struct Case {
        const char *typed;
        const char *message;
    };
    makeTable(QStringLiteral("Loose"), {}, false);
    // Names starting with a digit, blank names and names with a space are invalid; existing names
    // match whatever their case, including Loose and Email_Tbl, which the boxes do not list.
    const std::vector<Case> cases = {
        {"1abc", "Invalid name"},
        {"   ", "Invalid name"},
        {"two words", "Invalid name"},
        {"dst", "Table name already found"},
        {"LOOSE", "Table name already found"},
        {"Email_Tbl", "Table name already found"},
    };
    open();
    for (const Case &c : cases) {
        prompts.clear();
        // The answer is queued first because the name is asked for inside the handler that choose
        // triggers.
        prompts.answerInput(QString::fromLatin1(c.typed));
        choose(destination(), QStringLiteral("Create new table"));
        // Two prompts per case: the name input, then the message that refuses it.
        ASSERT_EQ(prompts.shown().size(), 2u) << c.typed;
        EXPECT_EQ(prompts.shown().at(0).text, QStringLiteral("Enter new table name"));
        EXPECT_EQ(prompts.shown().at(0).title, QStringLiteral("Database Manager"));
        EXPECT_EQ(prompts.lastMessage(), QString::fromLatin1(c.message)) << c.typed;
        EXPECT_EQ(destination()->currentIndex(), 0) << c.typed;
    }
    // A source chosen afterwards addresses no table called "Create new table".
    prompts.clear();
    choose(source(), QStringLiteral("Src"));
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(destination()->count(), 4);
    // The registry is unchanged, so no refused name was added.
    EXPECT_EQ(registered_tables(), (QStringList{QStringLiteral("Src"), QStringLiteral("Dst")}));
}

TEST_F(Data2FrmTest, AnEmptyAnswerReturnsTheBoxQuietly)
{
    open();
    // A cancelled input gives no answer, and the box goes back to index 0 without any message.
    prompts.answerInput(std::nullopt);
    choose(destination(), QStringLiteral("Create new table"));
    EXPECT_EQ(destination()->currentIndex(), 0);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(Data2FrmTest, ANewTableIsCreatedChosenAndMapped)
{
    open();
    choose(source(), QStringLiteral("Src"));
    // The padded answer is trimmed, so the box and registry get "Fresh".
    prompts.answerInput(QStringLiteral("  Fresh "));
    choose(destination(), QStringLiteral("Create new table"));
    EXPECT_EQ(destination()->currentText(), QStringLiteral("Fresh"));
    EXPECT_EQ(destination()->currentIndex(), destination()->count() - 1);
    // A new table joins only the destination box.
    EXPECT_EQ(source()->findText(QStringLiteral("Fresh")), -1);
    EXPECT_EQ(registered_tables().last(), QStringLiteral("Fresh"));
    EXPECT_EQ(mapRows(), (QStringList{QStringLiteral("lqx_email>Select target field name"),
                                      QStringLiteral("Name>Select target field name"),
                                      QStringLiteral("Phone>Select target field name")}));
    // The picker offers the two fixed entries and then the destination's fields; the new table has
    // only lqx_email.
    EXPECT_EQ(items(picker()), (QStringList{QStringLiteral("Ignore this field"), QStringLiteral("Add to new field"),
                                            QStringLiteral("lqx_email")}));
}

TEST_F(Data2FrmTest, NewFieldNamesAreCheckedAgainstTheDestination)
{
    struct Case {
        const char *typed;
        const char *message;
    };
    // FULLNAME clashes with FullName regardless of case, and lqx_status and Message_ID are refused
    // as taken even though this file's makeTable calls never name them.
    const std::vector<Case> cases = {
        {"FULLNAME", "Field name already found"},
        {"lqx_status", "Field name already found"},
        {"Message_ID", "Field name already found"},
        {"9lives", "Invalid name"},
    };
    open();
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Dst"));
    bool first = true;
    for (const Case &c : cases) {
        prompts.clear();
        prompts.answerInput(QString::fromLatin1(c.typed));
        if (first)
            mapRow(1, QStringLiteral("Add to new field"));
        else
            openRow(1); // the row still reads "Add to new field": the name is asked for at once
        first = false;
        EXPECT_EQ(prompts.shown().at(0).text, QStringLiteral("Enter field name"));
        EXPECT_EQ(prompts.lastMessage(), QString::fromLatin1(c.message)) << c.typed;
        EXPECT_EQ(picker()->currentText(), QStringLiteral("Add to new field")) << c.typed;
        form->commitPick(); // the picker loses the focus: the row keeps "Add to new field"
        EXPECT_EQ(map()->topLevelItem(1)->text(1), QStringLiteral("Add to new field"));
    }
    prompts.clear();
    prompts.answerInput(QStringLiteral("Mobile"));
    // A valid name is appended to the picker and becomes its current text.
    mapRow(2, QStringLiteral("Add to new field"));
    EXPECT_EQ(picker()->currentText(), QStringLiteral("Mobile"));
    EXPECT_EQ(items(picker()).last(), QStringLiteral("Mobile"));
}

TEST_F(Data2FrmTest, MergeCopiesMappedColumnsAndResetsThePage)
{
    open();
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Dst"));
    mapRow(0, QStringLiteral("lqx_email"));
    mapRow(1, QStringLiteral("Ignore this field"));
    prompts.answerInput(QStringLiteral("Mobile"));
    mapRow(2, QStringLiteral("Add to new field"));
    mapRow(1, QStringLiteral("Ignore this field")); // moves the picker off row 2, which keeps Mobile
    EXPECT_EQ(mapRows(), (QStringList{QStringLiteral("lqx_email>lqx_email"), QStringLiteral("Name>Ignore this field"),
                                      QStringLiteral("Phone>Mobile")}));
    prompts.clear();
    click("merge_b");
    // On success only one message is shown, and the page goes back to placeholders with an empty
    // map.
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Tables merged")});
    EXPECT_EQ(source()->currentIndex(), 0);
    EXPECT_EQ(destination()->currentIndex(), 0);
    EXPECT_EQ(map()->topLevelItemCount(), 0);

    // Dst gets one new row: lqx_email copied, Phone copied into the new Mobile column, and
    // unmapped FullName left empty.
    ASSERT_EQ(rows(QStringLiteral("Dst")), 1);
    EXPECT_EQ(value(QStringLiteral("Dst"), 1, QStringLiteral("lqx_email")), QStringLiteral("a@x.com"));
    EXPECT_EQ(value(QStringLiteral("Dst"), 1, QStringLiteral("Mobile")), QStringLiteral("123"));
    EXPECT_EQ(value(QStringLiteral("Dst"), 1, QStringLiteral("FullName")), QStringLiteral("<null>"));
    // lqx_status reads "new" though no source field maps to it.
    EXPECT_EQ(value(QStringLiteral("Dst"), 1, QStringLiteral("lqx_status")), QStringLiteral("new"));
    // Src keeps its row, so a merge copies and never moves.
    EXPECT_EQ(rows(QStringLiteral("Src")), 1);
    EXPECT_EQ(value(QStringLiteral("Src"), 1, QStringLiteral("Name")), QStringLiteral("Ann"));
}

// The picker follows the row the highlight moves to by a key, as it follows a click; the
// keys stay with the list, so the next key moves on, and a row passed over keeps its text.
// The row left keeps what was picked there.
TEST_F(Data2FrmTest, ThePickerFollowsTheRowAKeyMovesTo)
{
    open();
    form->activateWindow();
    // Key clicks reach the list only once the window is active, so the test waits for activation
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Dst"));
    mapRow(0, QStringLiteral("FullName"));
    map()->setFocus();
    QTest::keyClick(map(), Qt::Key_Down);
    ASSERT_TRUE(picker()->isVisible());
    // The picker sits on the row the highlight moved to, with its top on the row's top.
    EXPECT_EQ(picker()->geometry().top(), map()->visualItemRect(map()->topLevelItem(1)).top());
    // The keys stay with the list, so the next Down moves on from row 1.
    EXPECT_EQ(QApplication::focusWidget(), map());
    QTest::keyClick(map(), Qt::Key_Down);
    ASSERT_TRUE(picker()->isVisible());
    EXPECT_EQ(picker()->geometry().top(), map()->visualItemRect(map()->topLevelItem(2)).top());
    // The user goes into the picker, picks, and comes back to the list.
    picker()->setFocus();
    choose(picker(), QStringLiteral("Ignore this field"));
    map()->setFocus();
    // Row 0 keeps FullName from before the keys moved, row 1 was only passed over, and row 2 got
    // the pick made there.
    EXPECT_EQ(mapRows(),
              (QStringList{QStringLiteral("lqx_email>FullName"), QStringLiteral("Name>Select target field name"),
                           QStringLiteral("Phone>Ignore this field")}));
}

TEST_F(Data2FrmTest, UnmappedRowsAskBeforeMerging)
{
    open();
    // The checks run in order: no source first, then no destination, then unmapped rows.
    click("merge_b");
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select source table"));
    choose(source(), QStringLiteral("Src"));
    click("merge_b");
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select destination table"));
    choose(destination(), QStringLiteral("Dst"));
    mapRow(1, QStringLiteral("FullName"));
    // Answering No to the unmapped warning leaves Dst empty.
    prompts.answer(core::MsgAnswer::No);
    click("merge_b");
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You haven't mapped all fields. Merge anyway."));
    EXPECT_EQ(rows(QStringLiteral("Dst")), 0);
    prompts.answer(core::MsgAnswer::Yes);
    click("merge_b");
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Tables merged"));
    EXPECT_EQ(value(QStringLiteral("Dst"), 1, QStringLiteral("FullName")), QStringLiteral("Ann"));
    // With Yes, row 0 was never mapped, so lqx_email stays empty in Dst.
    EXPECT_EQ(value(QStringLiteral("Dst"), 1, QStringLiteral("lqx_email")), QStringLiteral("<null>"));
}

TEST_F(Data2FrmTest, FirstClickOnSourceFieldSortsDescending)
{
    open();
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Dst"));
    // The header signal is sent directly; the first click sorts descending, so Phone, Name and
    // lqx_email are listed with Phone on top.
    Q_EMIT map()->header()->sectionClicked(0);
    EXPECT_EQ(map()->topLevelItem(0)->text(0), QStringLiteral("Phone"));
    Q_EMIT map()->header()->sectionClicked(0);
    // The second click sorts ascending and lqx_email leads ahead of Name, so the order ignores
    // letter case.
    EXPECT_EQ(map()->topLevelItem(0)->text(0), QStringLiteral("lqx_email"));
}

TEST_F(Data2FrmTest, AFailedMergeGoesToTheTrapAndChangesNothing)
{
    open();
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Dst"));
    mapRow(1, QStringLiteral("FullName"));
    prompts.answerInput(QStringLiteral("Mobile"));
    mapRow(2, QStringLiteral("Add to new field"));
    mapRow(0, QStringLiteral("Ignore this field"));
    // The trigger aborts every insert into Dst with the text "refused".
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Dst BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    prompts.clear();
    click("merge_b");
    // The database error text comes first, followed by one more message.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages().at(0), QStringLiteral("refused"));
    // The error record names this form's file and the merge procedure.
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("data2_frm"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("Merge_b"));
    // The Mobile column is missing afterwards, so adding it was undone along with the failed
    // insert.
    EXPECT_TRUE(sql::findColumn(db(), QStringLiteral("Dst"), QStringLiteral("Mobile")).isEmpty());
    EXPECT_EQ(source()->currentText(), QStringLiteral("Src"));
    // A failed merge does not reset the page: the source and all three map rows remain.
    EXPECT_EQ(map()->topLevelItemCount(), 3);
}

TEST_F(Data2FrmTest, HelpAndBackToTheManager)
{
    QStringList pages;
    // The help hook records page names instead of opening a viewer.
    core::set_help_viewer([&](const QString &page) { pages.append(page); });
    dbmanager::register_screens();
    core::Screens::show(QStringLiteral("Data2_frm"));
    auto *page = core::Screens::find<Data2_frm>(QStringLiteral("Data2_frm"));
    ASSERT_NE(page, nullptr);
    page->findChild<QPushButton *>(QStringLiteral("help_b"))->click();
    QTest::keyClick(page->findChild<QComboBox *>(QStringLiteral("source_c")), Qt::Key_F1);
    // The help button and F1 on a child widget both open the same page.
    EXPECT_EQ(pages, QStringList(2, core::help_page(2)));
    page->findChild<QPushButton *>(QStringLiteral("cleanup_b"))->click();
    // The cleanup button closes the page with a deferred delete, so posted deletions are flushed
    // before the registry is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("Data2_frm")));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("DAta1_frm")));
}

TEST_F(Data2FrmTest, ScreenshotForReview)
{
    // A screenshot is written only when a directory is set; otherwise the test is skipped.
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    open();
    choose(source(), QStringLiteral("Src"));
    choose(destination(), QStringLiteral("Dst"));
    mapRow(0, QStringLiteral("lqx_email"));
    mapRow(1, QStringLiteral("FullName"));
    EXPECT_TRUE(form->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/data2_frm.png")));
}

} // namespace
