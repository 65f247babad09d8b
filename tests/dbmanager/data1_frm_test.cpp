/*
 * Drives the database manager window DAta1_frm as a user would: real clicks on its list, header
 * signals, key presses in the cell editor, and choices in the table box. Each test checks both
 * what the list shows and what the tables then hold. Data1FrmTest builds contact tables through
 * ContactTableTest, fixes the clock, and owns the form in a unique_ptr; resetting it ends a case.
 * Message boxes go to prompts, which records each one and returns the answers queued before the
 * step that asks. Data1LongValueTest adds memos of many megabytes and checks that no value is cut
 * and no step holds the screen thread long.
 */
#include "contacttablefixture.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/ui/screens.h"
#include "dbmanager/recordmodel.h"
#include "dbmanager/records.h"
#include "dbmanager/ui/data1_frm.h"
#include "dbmanager/ui/register.h"
#include "platform/clock.h"
#include "platform/sqldb.h"
#include "support/databaseholder.h"
#include "support/programending.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>

using namespace dbmanager;
using namespace platform;

namespace {

// Fixture with one DAta1_frm per test, made on demand by open(), plus helpers that read the list's
// model and click its cells or header.
class Data1FrmTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        // The fixed clock makes the date of a record made by Add known in advance:
        // AddOpensABlankRecordAndUndoRemovesIt expects lqx_recdate "2024-05-06 07:08:09".
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    }
    void TearDown() override
    {
        // The form is deleted first, before the base fixture's own tear-down. Then the screens
        // registry and the help viewer are reset, so the next test starts with no forms loaded and
        // no viewer left from this one.
        form.reset();
        core::Screens::reset();
        core::set_help_viewer({});
        ContactTableTest::TearDown();
    }
    // Any earlier form is deleted when form is replaced. The table box is filled when the form is
    // built, so tables must exist, and be registered, before open() for map_c to list them.
    DAta1_frm *open()
    {
        form = std::make_unique<DAta1_frm>();
        // Without this, Close_b would delete the window on close and form would then delete it a
        // second time.
        form->setAttribute(Qt::WA_DeleteOnClose, false); // the test owns it
        form->show();
        return form.get();
    }
    // A missing child records a failure that names it, but the call still returns the pointer,
    // which is null when nothing is found.
    template <class W> W *child(const char *name) const
    {
        W *w = form->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QTreeView *list() const { return child<QTreeView>("mainpanel_lv"); }
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is emitted here by hand to act like a choice made in the box.
    void choose(const QString &table) const
    {
        auto *box = child<QComboBox>("map_c");
        const int i = box->findText(table);
        // An ASSERT in a void helper leaves the helper, not the test, when it fails.
        ASSERT_GE(i, 0) << table.toStdString();
        box->setCurrentIndex(i);
        Q_EMIT box->activated(i);
    }
    // Returns the text in column c for every row, in the order the view's model holds them now, so
    // it reflects any sort.
    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 0; r < list()->model()->rowCount(); ++r)
            cells.append(list()->model()->index(r, c).data().toString());
        return cells;
    }
    QStringList headers() const
    {
        QStringList h;
        for (int c = 0; c < list()->model()->columnCount(); ++c)
            h.append(list()->model()->headerData(c, Qt::Horizontal).toString());
        return h;
    }
    // Clicks the centre of the cell inside the viewport, so selection, the Ctrl and Shift
    // modifiers, and the opening of a cell in edit mode all go through the view's own mouse
    // handling. The rect is invalid when the row does not exist.
    void clickCell(int row, int col, Qt::KeyboardModifiers mods = {}) const
    {
        const QRect r = list()->visualRect(list()->model()->index(row, col));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, r.center());
    }
    // Emits the signal a header click sends, so the sort does not depend on where the header
    // sections are drawn.
    void clickHeader(int section) const { Q_EMIT list()->header()->sectionClicked(section); }
    // Rows are sorted so that comparisons do not depend on the order in which they were selected.
    QList<int> selected() const
    {
        QList<int> rows;
        for (const QModelIndex &i : list()->selectionModel()->selectedRows())
            rows.append(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Lists which of the six buttons the form enables and disables together are enabled, always in
    // this order and joined by commas, or "" when none is. One string comparison then checks the
    // whole set.
    QString enabledButtons() const
    {
        QStringList on;
        for (const char *b : {"Edit_b", "Delete_b", "save_b", "merge_b", "add_b", "Deletemap_b"})
            if (button(b)->isEnabled())
                on.append(QString::fromLatin1(b));
        return on.join(QLatin1Char(','));
    }
    // The window active, People listed in edit mode and the top record's Name open in the cell editor.
    QLineEdit *editTopName()
    {
        // The window is activated and waited for, so that key clicks such as Enter and Tab reach
        // the editor. Column 2 is Name, because column 0 is the hidden id and column 1 is
        // lqx_email.
        open();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        choose(QStringLiteral("People"));
        button("Edit_b")->click();
        clickCell(0, 2);
        return child<QLineEdit>("Text1");
    }
    // Each record gets its message_id explicitly, lqx_email "p<id>@x.com", Name "N<id>" and Code
    // as the plain number. With {3, 12, 7} the list, newest id first, shows 12, 7, 3.
    void makePeople(const QList<int> &idsToMake)
    {
        makeTable(QStringLiteral("People"), {QStringLiteral("Name"), QStringLiteral("Code")});
        for (int id : idsToMake)
            addRow(QStringLiteral("People"), {{QStringLiteral("message_id"), id},
                                              {QStringLiteral("lqx_email"), QStringLiteral("p%1@x.com").arg(id)},
                                              {QStringLiteral("Name"), QStringLiteral("N%1").arg(id)},
                                              {QStringLiteral("Code"), QString::number(id)}});
    }

    std::unique_ptr<DAta1_frm> form;
};

TEST_F(Data1FrmTest, WithoutTablesOnlyMergeTablesCloseAndHelpAreUsable)
{
    open();
    auto *box = child<QComboBox>("map_c");
    // With nothing in table_list_tbl, the box holds only its first entry.
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), QStringLiteral("Select map format"));
    EXPECT_EQ(enabledButtons(), QString());
    EXPECT_TRUE(button("mergetable_b")->isEnabled());
    EXPECT_TRUE(button("Close_b")->isEnabled());
    EXPECT_TRUE(button("help_b")->isEnabled());
    EXPECT_EQ(list()->model()->columnCount(), 0);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Database Manager"));
}

TEST_F(Data1FrmTest, ListsNewestFirstWithTheTopRowSelected)
{
    makePeople({3, 12, 7});
    // Record 7's Name is made NULL, to show that the load turns it into empty text.
    sql(QStringLiteral("UPDATE People SET Name = NULL WHERE message_id = 7"));
    open();
    choose(QStringLiteral("People"));
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("id"), QStringLiteral("lqx_email"), QStringLiteral("Name"),
                                      QStringLiteral("Code")}));
    // Column 0 holds message_id and is hidden; the ids are still readable through the model.
    EXPECT_TRUE(list()->isColumnHidden(0));
    // Listed by message_id descending, 12, 7, 3, although the rows were inserted as 3, 12, 7.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("12"), QStringLiteral("7"), QStringLiteral("3")}));
    EXPECT_EQ(column(1).first(), QStringLiteral("p12@x.com"));
    // NULL is repaired to empty text by the load and shows empty.
    EXPECT_EQ(column(2), (QStringList{QStringLiteral("N12"), QString(), QStringLiteral("N3")}));
    EXPECT_EQ(selected(), QList<int>{0});
    EXPECT_EQ(list()->currentIndex().row(), 0);
    // When the form selects the top row by itself, Delete_b and merge_b stay off. A user's click
    // on another row turns Delete_b on.
    EXPECT_EQ(enabledButtons(), QStringLiteral("Edit_b,add_b,Deletemap_b"));

    clickCell(1, 1);
    EXPECT_EQ(enabledButtons(), QStringLiteral("Edit_b,Delete_b,add_b,Deletemap_b"));
    // A Ctrl-click adds row 2 to row 1, which makes two records and turns merge_b on. A second
    // Ctrl-click on row 2 removes it again, leaving one record and merge_b off.
    clickCell(2, 1, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QList<int>{1, 2}));
    EXPECT_TRUE(button("merge_b")->isEnabled());
    clickCell(2, 1, Qt::ControlModifier);
    EXPECT_FALSE(button("merge_b")->isEnabled());

    // The first entry empties the list and disables the six buttons.
    choose(QStringLiteral("Select map format"));
    EXPECT_EQ(list()->model()->columnCount(), 0);
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(enabledButtons(), QString());
}

TEST_F(Data1FrmTest, HeaderClicksSortByTextAndReverse)
{
    makePeople({9, 10, 1});
    open();
    choose(QStringLiteral("People"));
    // The sort compares text, not numbers, so Code sorts as "1", "10", "9". A second click on the
    // same header reverses that order.
    clickHeader(3);
    EXPECT_EQ(column(3), (QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("9")}));
    clickHeader(3);
    EXPECT_EQ(column(3), (QStringList{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("1")}));
    // A reload lists in load order again; the next click reverses the last direction.
    choose(QStringLiteral("People"));
    // The reload lists by message_id descending, 10, 9, 1. The Code values equal the ids, so
    // column 3 reads the same. The next click therefore sorts ascending.
    EXPECT_EQ(column(3), (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("1")}));
    clickHeader(3);
    EXPECT_EQ(column(3), (QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("9")}));
    // A click on the Name header sorts it ascending, by text again: N1, N10, N9.
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{QStringLiteral("N1"), QStringLiteral("N10"), QStringLiteral("N9")}));
}

TEST_F(Data1FrmTest, SortKeepsTheSelectedRecordsSelected)
{
    makePeople({1, 2, 3});
    open();
    choose(QStringLiteral("People"));
    // Record 1 is row 2 in the descending list. After sorting by Code it is row 0, and it is still
    // both selected and current.
    clickCell(2, 1); // record 1
    clickHeader(3);  // 1, 2, 3
    EXPECT_EQ(selected(), QList<int>{0});
    EXPECT_EQ(list()->model()->index(list()->currentIndex().row(), 0).data().toString(), QStringLiteral("1"));
}

TEST_F(Data1FrmTest, EditedCellIsSavedTrimmedAndBound)
{
    makePeople({1, 2});
    open();
    choose(QStringLiteral("People"));
    button("Edit_b")->click();
    // In edit mode, Edit_b becomes Undo Edit and Save Changes is enabled.
    EXPECT_EQ(button("Edit_b")->text(), QStringLiteral("Undo Edit"));
    EXPECT_EQ(child<QLabel>("mode_l")->text(), QStringLiteral("Edit Mode"));
    EXPECT_TRUE(button("save_b")->isEnabled());
    auto *editor = child<QLineEdit>("Text1");

    clickCell(0, 2);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("N2"));
    EXPECT_FALSE(button("Delete_b")->isEnabled());
    // The spaces and the quote appear in the list exactly as typed; only the save trims them.
    editor->setText(QStringLiteral(" don't "));
    // Opening another cell commits the editor's text to the list cell it came from.
    clickCell(0, 3);
    EXPECT_EQ(column(2).first(), QStringLiteral(" don't "));
    // A value with quotes and SQL text goes into Code. The check below that counts rows whose
    // lqx_status is 'hacked' stays at zero, which shows the text was stored as data and changed no
    // other column.
    editor->setText(QStringLiteral("x', lqx_status='hacked"));
    // Save Changes is clicked while the editor is still open on Code, and that pending text is
    // written too.
    button("save_b")->click();

    EXPECT_FALSE(form->edit_mode());
    EXPECT_EQ(button("Edit_b")->text(), QStringLiteral("Edit"));
    EXPECT_EQ(child<QLabel>("mode_l")->text(), QString());
    EXPECT_FALSE(button("save_b")->isEnabled());
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Name")), QStringLiteral("don't"));
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Code")), QStringLiteral("x', lqx_status='hacked"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM People WHERE lqx_status = 'hacked'")).toInt(), 0);
    // Record 1 is unchanged: only the edited record's row is written.
    EXPECT_EQ(value(QStringLiteral("People"), 1, QStringLiteral("Name")), QStringLiteral("N1"));
}

TEST_F(Data1FrmTest, TheCellEditorTakesEnterEscapeAndTab)
{
    makePeople({1, 2});
    auto *editor = editTopName();
    ASSERT_TRUE(editor->isVisible());
    // The editor sits exactly over the cell it edits.
    EXPECT_EQ(editor->geometry(), list()->visualRect(list()->model()->index(0, 2)));

    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Ann"));
    QTest::keyClick(editor, Qt::Key_Return); // commits, the window stays
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(column(2).first(), QStringLiteral("Ann"));
    EXPECT_TRUE(form->isVisible());

    clickCell(0, 2);
    // Tab commits Name and moves to the next cell on the right, Code, which shows record 2's "2".
    QTest::keyClick(editor, Qt::Key_Tab); // on to Code, the next cell
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("2"));
    EXPECT_EQ(editor->geometry(), list()->visualRect(list()->model()->index(0, 3)));
    QTest::keyClicks(editor, QStringLiteral("B7"));
    // Shift+Tab commits "B7" to Code and goes back to Name, which now holds "Ann".
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ShiftModifier); // back to Name
    EXPECT_EQ(column(3).first(), QStringLiteral("B7"));
    EXPECT_EQ(editor->text(), QStringLiteral("Ann"));
    QTest::keyClicks(editor, QStringLiteral("dropped"));
    QTest::keyClick(editor, Qt::Key_Escape); // drops the typing, the window stays
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(column(2).first(), QStringLiteral("Ann"));
    EXPECT_TRUE(form->isVisible());

    // The open cell follows its cell when a column grows.
    clickCell(0, 3);
    // Widening column 2 shifts column 3 to the right, and the open editor moves with its cell.
    list()->header()->resizeSection(2, list()->header()->sectionSize(2) + 40);
    EXPECT_EQ(editor->geometry(), list()->visualRect(list()->model()->index(0, 3)));

    // Both edits to record 2, Name and Code, are written by one save.
    button("save_b")->click();
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Name")), QStringLiteral("Ann"));
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Code")), QStringLiteral("B7"));
}

TEST_F(Data1FrmTest, AFailedSaveWritesNothingAndKeepsTheTypedValues)
{
    makePeople({1, 2});
    // The trigger aborts any update that sets Name to 'Bad'. Code was typed as well, and the table
    // still reads "2" afterwards, so the save writes nothing when either value is refused.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Name ON People WHEN NEW.Name = 'Bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    open();
    choose(QStringLiteral("People"));
    button("Edit_b")->click();
    clickCell(0, 3);
    child<QLineEdit>("Text1")->setText(QStringLiteral("Good"));
    clickCell(0, 2);
    child<QLineEdit>("Text1")->setText(QStringLiteral("Bad"));
    button("save_b")->click();
    // The trigger's message reaches the user, and the error variables name this form and the
    // save_b handler.
    EXPECT_EQ(prompts.messages().value(0), QStringLiteral("refused"));
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("data1_frm"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("save_b"));
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Code")), QStringLiteral("2"));
    // Edit mode ends, but the list keeps both typed values.
    EXPECT_EQ(column(2).first(), QStringLiteral("Bad"));
    EXPECT_EQ(column(3).first(), QStringLiteral("Good"));
    EXPECT_FALSE(form->edit_mode());
}

TEST_F(Data1FrmTest, AFailedMergeStaysInMergeModeWithEveryRecord)
{
    makePeople({1, 2});
    // Merging deletes the records it joins, so refusing to delete record 1 makes the merge fail.
    sql(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON People WHEN OLD.message_id = 1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    open();
    choose(QStringLiteral("People"));
    // A Shift-click on row 1 selects from the current top row down to row 1, which is both
    // records.
    clickCell(1, 1, Qt::ShiftModifier);
    button("merge_b")->click();
    // Yes answers the question asked when fields are left without values. No field is filled in
    // here.
    prompts.answer(core::MsgAnswer::Yes);
    button("cmerge_b")->click();
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("cmerge_b"));
    EXPECT_EQ(prompts.messages().filter(QStringLiteral("successfully")).size(), 0);
    EXPECT_TRUE(form->merge_mode());
    // Only records 1 and 2 remain, with no merged record added. The form stays in merge mode.
    EXPECT_EQ(ids(QStringLiteral("People")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(Data1FrmTest, InEditModeOnlyTheEditableRowOpens)
{
    // The table gets a user field literally named ID. The columns are then hidden id, lqx_email,
    // ID and Name. Record b (message_id 2) lists first.
    makeTable(QStringLiteral("People"), {QStringLiteral("ID"), QStringLiteral("Name")});
    addRow(QStringLiteral("People"),
           {{QStringLiteral("ID"), QStringLiteral("a")}, {QStringLiteral("Name"), QStringLiteral("A")}});
    addRow(QStringLiteral("People"),
           {{QStringLiteral("ID"), QStringLiteral("b")}, {QStringLiteral("Name"), QStringLiteral("B")}});
    open();
    choose(QStringLiteral("People"));
    button("Edit_b")->click();
    auto *editor = child<QLineEdit>("Text1");
    // In edit mode, a click on a row other than the chosen top row opens nothing and leaves row 0
    // selected.
    clickCell(1, 3);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(selected(), QList<int>{0});
    clickCell(0, 2); // a field named ID is never edited
    EXPECT_FALSE(editor->isVisible());
    // Column 3 is Name on the chosen row, and it opens holding record b's "B".
    clickCell(0, 3);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("B"));
}

// The record edit mode changes is the one the list shows chosen, however the rows or the
// highlight moved between the choice and the typing: a click on the highlighted row's cell
// opens that record's cell, and Save Changes writes the typing to it alone.
TEST_F(Data1FrmTest, TheRecordEditedIsTheOneShownAfterASortOrAKey)
{
    // Each case is a sequence of steps and the record whose row must be the chosen one once edit
    // mode is on. People is listed as 3, 2, 1.
    const struct {
        const char *how;
        std::function<void()> choose;
        int record;
        bool saves = true; // a reload leaves Save Changes off: the typing can only be undone
    } cases[] = {
        // Listed 3, 2, 1; Code ascending lists 1, 2, 3.
        {"a header sort in edit mode",
         [this] {
             clickCell(0, 1);
             button("Edit_b")->click();
             clickHeader(3);
         },
         3},
        {"a header sort, then Edit",
         [this] {
             clickCell(0, 1);
             clickHeader(3);
             button("Edit_b")->click();
         },
         3},
        // In edit mode a key, like a click, cannot choose another record.
        {"Down in edit mode",
         [this] {
             clickCell(0, 1);
             button("Edit_b")->click();
             QTest::keyClick(list(), Qt::Key_Down);
         },
         3},
        {"Down, then Edit",
         [this] {
             clickCell(0, 1);
             QTest::keyClick(list(), Qt::Key_Down);
             button("Edit_b")->click();
         },
         2},
        // A reload keeps edit mode and the record being edited, not the row it stood on.
        {"the table chosen again in edit mode",
         [this] {
             clickCell(1, 1);
             button("Edit_b")->click();
             clickHeader(3);
             choose(QStringLiteral("People"));
         },
         2, false},
        {"a click, a header sort, then End in edit mode",
         [this] {
             clickCell(1, 1);
             button("Edit_b")->click();
             clickHeader(3);
             QTest::keyClick(list(), Qt::Key_End);
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        makePeople({1, 2, 3});
        open();
        choose(QStringLiteral("People"));
        c.choose();
        // Lets queued selection and view updates settle before the chosen row is read.
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->edit_mode());
        const QList<int> shown = selected();
        // Exactly one row is chosen, and its hidden id must be the case's record.
        ASSERT_EQ(shown.size(), 1);
        const QString id = QString::number(c.record);
        EXPECT_EQ(column(0).value(shown.first()), id);
        clickCell(shown.first(), 2);
        auto *editor = child<QLineEdit>("Text1");
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->text(), QStringLiteral("N") + id);
        editor->setText(QStringLiteral("Changed"));
        if (!c.saves) {
            // commitCell puts the typing into the list without saving it. After the reload Save
            // Changes stays off, so the case ends here.
            form->commitCell();
            EXPECT_EQ(column(2).value(shown.first()), QStringLiteral("Changed"));
            EXPECT_FALSE(button("save_b")->isEnabled());
            // The form is deleted before its table is dropped and unregistered, so that makePeople
            // can make People again in the next round.
            form.reset();
            sql(QStringLiteral("DROP TABLE People"));
            sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
            continue;
        }
        button("save_b")->click();
        // Only the case's record has "Changed"; the other two keep "N<id>".
        for (int record : {1, 2, 3})
            EXPECT_EQ(value(QStringLiteral("People"), record, QStringLiteral("Name")),
                      record == c.record ? QStringLiteral("Changed") : QStringLiteral("N%1").arg(record))
                << record;
        form.reset();
        sql(QStringLiteral("DROP TABLE People"));
        sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
    }
}

// In edit mode a click on a row now standing where the edited record stood before a sort
// opens nothing: it chooses the edited record again.
TEST_F(Data1FrmTest, AfterASortTheEditedRecordsFormerRowOpensNothing)
{
    makePeople({1, 2, 3});
    open();
    choose(QStringLiteral("People"));
    // Record 3 is on row 0 before the sort and on row 2 after sorting by Code.
    clickCell(0, 1); // record 3
    button("Edit_b")->click();
    clickHeader(3); // 1, 2, 3
    // Row 0 now holds record 1. Clicking its Name opens nothing and puts the selection back on row
    // 2, the edited record's row, which editable_row also reports.
    clickCell(0, 2);
    EXPECT_FALSE(child<QLineEdit>("Text1")->isVisible());
    EXPECT_EQ(selected(), QList<int>{2});
    EXPECT_EQ(form->editable_row(), 2);
}

TEST_F(Data1FrmTest, UndoEditDropsTypedValues)
{
    makePeople({1});
    open();
    choose(QStringLiteral("People"));
    button("Edit_b")->click();
    clickCell(0, 2);
    child<QLineEdit>("Text1")->setText(QStringLiteral("Changed"));
    // The second click is Undo Edit. It leaves edit mode, the list goes back to N1, and nothing is
    // stored.
    button("Edit_b")->click();
    EXPECT_FALSE(form->edit_mode());
    EXPECT_EQ(column(2), QStringList{QStringLiteral("N1")});
    EXPECT_EQ(value(QStringLiteral("People"), 1, QStringLiteral("Name")), QStringLiteral("N1"));
}

// In edit mode another choice in the table box, with values typed and not saved, asks
// first: Yes saves them into the table they were typed in, No drops them, Cancel stays
// with them. Without a change nothing is asked.
TEST_F(Data1FrmTest, ChoosingAnotherTableWithTypedValuesAsksFirst)
{
    using core::MsgAnswer;
    const struct {
        const char *how;
        QString typed;                   // "" leaves the open cell as it was
        bool enter;                      // Enter ends the cell before the box is changed; else it is still open
        std::optional<MsgAnswer> answer; // none: nothing may be asked
        QString listed;                  // the table the box names and the list holds after
        QString stored;                  // record 2's Name in the table after
    } cases[] = {
        {"Cancel, the cell still open", QStringLiteral("Changed"), false, MsgAnswer::Cancel, QStringLiteral("People"),
         QStringLiteral("N2")},
        {"Cancel, the cell ended", QStringLiteral("Changed"), true, MsgAnswer::Cancel, QStringLiteral("People"),
         QStringLiteral("N2")},
        {"No", QStringLiteral("Changed"), false, MsgAnswer::No, QStringLiteral("Others"), QStringLiteral("N2")},
        {"Yes, the cell still open", QStringLiteral("Changed"), false, MsgAnswer::Yes, QStringLiteral("Others"),
         QStringLiteral("Changed")},
        {"Yes, the cell ended", QStringLiteral("Changed"), true, MsgAnswer::Yes, QStringLiteral("Others"),
         QStringLiteral("Changed")},
        {"Yes, the save refused", QStringLiteral("Bad"), true, MsgAnswer::Yes, QStringLiteral("People"),
         QStringLiteral("N2")},
        {"nothing changed", QString(), false, std::nullopt, QStringLiteral("Others"), QStringLiteral("N2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        makePeople({1, 2});
        // The trigger makes the Yes case with "Bad" fail, so the form stays on People and shows
        // the refusal.
        sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Name ON People WHEN NEW.Name = 'Bad' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        makeTable(QStringLiteral("Others"), {QStringLiteral("City")});
        addRow(QStringLiteral("Others"), {{QStringLiteral("City"), QStringLiteral("Oslo")}});
        // Rows are listed newest first, so the top row is record 2.
        auto *editor = editTopName(); // record 2's Name
        ASSERT_TRUE(editor->isVisible());
        editor->selectAll();
        // With nothing typed, selectAll alone leaves the text as it was, and no change is pending.
        if (!c.typed.isEmpty())
            QTest::keyClicks(editor, c.typed);
        if (c.enter)
            QTest::keyClick(editor, Qt::Key_Return);
        // Messages from building the case are cleared, then this case's answer is queued.
        prompts.clear();
        if (c.answer)
            prompts.answer(*c.answer);

        auto *box = child<QComboBox>("map_c");
        // A key on the box changes the choice as a user would, with activated emitted. The Down
        // key moves from People to Others.
        QTest::keyClick(box, Qt::Key_Down); // People, then Others

        if (c.answer) {
            EXPECT_EQ(prompts.messages().value(0), QStringLiteral("Do you want to save the changes made to People?"));
            EXPECT_TRUE(!prompts.shown().empty() && prompts.shown().at(0).buttons == core::MsgButtons::YesNoCancel);
        } else {
            EXPECT_TRUE(prompts.shown().empty());
        }
        // No queued answer is left unused: the question was asked exactly when an answer was
        // given.
        EXPECT_FALSE(prompts.pending());
        const QStringList told = prompts.messages();
        prompts.clear();
        EXPECT_EQ(box->currentText(), c.listed);
        EXPECT_EQ(headers().value(2),
                  c.listed == QStringLiteral("People") ? QStringLiteral("Name") : QStringLiteral("City"));
        EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Name")), c.stored);
        // Stayed on People, either by Cancel or because the save was refused. Only Cancel keeps
        // edit mode; after the refusal the message "refused" must be among those shown.
        if (c.listed == QStringLiteral("People")) {
            // Stayed: the typing is still in the list, and Save Changes can still write it.
            EXPECT_EQ(column(2).value(0), c.typed);
            if (c.answer == MsgAnswer::Cancel) {
                EXPECT_TRUE(form->edit_mode());
                button("save_b")->click();
                EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Name")), c.typed);
            } else {
                EXPECT_TRUE(told.contains(QStringLiteral("refused"))) << told.join(QLatin1Char('|')).toStdString();
            }
        }
        form.reset();
        for (const char *table : {"People", "Others"})
            sql(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
    }
}

// Another program holds the database while the user chooses another table: the list cannot
// be loaded, so the box goes back to the table whose rows are shown and says so, and Save
// Changes, Delete and Merge Records act on that table only.
TEST_F(Data1FrmTest, AfterASwitchThatFailedEveryActionActsOnTheTableShown)
{
    using core::MsgAnswer;
    // What happens after the switch to Others has failed: a save of typing from before the switch,
    // a save of typing after it, a Delete, or a Merge.
    enum class Then { SaveTypedBefore, SaveTypedAfter, Delete, Merge };
    const struct {
        const char *how;
        Then then;
        QStringList people; // People's ids after
        QString name2;      // People's record 2 Name after ("" when it is gone)
    } cases[] = {
        {"typed, No to the save question, then Save Changes",
         Then::SaveTypedBefore,
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("Typed")},
        {"typed after the failed switch, then Save Changes",
         Then::SaveTypedAfter,
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("Typed")},
        {"Delete on the row shown", Then::Delete, {QStringLiteral("1")}, QString()},
        {"Merge Records on both rows", Then::Merge, {QStringLiteral("3")}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        makePeople({1, 2});
        // Others has the same columns and ids as People, so an action that landed on Others
        // instead of People would show in its values.
        makeTable(QStringLiteral("Others"), {QStringLiteral("Name"), QStringLiteral("Code")});
        for (int id : {1, 2})
            addRow(QStringLiteral("Others"), {{QStringLiteral("message_id"), id},
                                              {QStringLiteral("Name"), QStringLiteral("O%1").arg(id)},
                                              {QStringLiteral("Code"), QStringLiteral("o%1").arg(id)}});
        auto *editor = editTopName(); // record 2's Name, in edit mode
        ASSERT_TRUE(editor->isVisible());
        // Only SaveTypedBefore types before the switch. The other cases commit the cell unchanged
        // and then leave edit mode with Undo Edit, so the switch asks nothing.
        if (c.then == Then::SaveTypedBefore) {
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Typed"));
        }
        QTest::keyClick(editor, Qt::Key_Return);
        if (c.then != Then::SaveTypedBefore)
            button("Edit_b")->click(); // Undo Edit
        prompts.clear();
        // No answers the save question. Because the switch then fails, the list still holds
        // "Typed", and the Save Changes that follows writes it to People.
        if (c.then == Then::SaveTypedBefore)
            prompts.answer(MsgAnswer::No);

        {
            // While another holder has the database open for changing, loading Others fails
            // because the database is locked. The hold is released, and the holder destroyed,
            // before anything is checked.
            DatabaseHolder other;
            ASSERT_TRUE(other.hold(core::database_path(), 0, DatabaseHolder::As::Changing));
            auto *box = child<QComboBox>("map_c");
            QTest::keyClick(box, Qt::Key_Down); // People, then Others
            other.release();
        }
        EXPECT_FALSE(prompts.pending());
        EXPECT_TRUE(prompts.messages().filter(QStringLiteral("locked")).size() > 0)
            << prompts.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Others could not be listed. The list still shows People."));
        EXPECT_EQ(child<QComboBox>("map_c")->currentText(), QStringLiteral("People"));
        // People is still listed, newest first.
        EXPECT_EQ(column(0), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
        prompts.clear();

        switch (c.then) {
        case Then::SaveTypedBefore:
            button("save_b")->click();
            break;
        case Then::SaveTypedAfter:
            // Edit is turned on again, record 2's Name is opened, the text is typed and saved.
            button("Edit_b")->click();
            clickCell(0, 2);
            ASSERT_TRUE(editor->isVisible());
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Typed"));
            button("save_b")->click();
            break;
        case Then::Delete:
            // Row 0 is record 2, so only record 1 remains.
            clickCell(0, 1);
            button("Delete_b")->click();
            break;
        case Then::Merge:
            // Records 1 and 2 are joined into a new record 3, which replaces them.
            clickCell(1, 1, Qt::ShiftModifier);
            button("merge_b")->click();
            ASSERT_TRUE(form->merge_mode());
            prompts.answer(MsgAnswer::Yes); // merge with the fields left empty
            button("cmerge_b")->click();
            EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Records successfully merged"));
            break;
        }
        EXPECT_FALSE(prompts.pending());
        EXPECT_EQ(ids(QStringLiteral("People")), c.people);
        if (!c.name2.isEmpty()) {
            EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Name")), c.name2);
        }
        // Others is as it was.
        EXPECT_EQ(ids(QStringLiteral("Others")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        for (int id : {1, 2}) {
            EXPECT_EQ(value(QStringLiteral("Others"), id, QStringLiteral("Name")), QStringLiteral("O%1").arg(id));
            EXPECT_EQ(value(QStringLiteral("Others"), id, QStringLiteral("Code")), QStringLiteral("o%1").arg(id));
        }
        EXPECT_EQ(child<QComboBox>("map_c")->currentText(), QStringLiteral("People"));

        form.reset();
        prompts.clear();
        for (const char *table : {"People", "Others"})
            sql(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
    }
}

// A value typed over another and not saved (the Save failed): the merge reads the list, so
// it asks first. Yes saves and merges what the list then shows, No drops the typing and
// offers the field whose stored values differ, Cancel leaves everything as it was.
TEST_F(Data1FrmTest, MergeRecordsAsksAboutValuesTypedAndNotSaved)
{
    using core::MsgAnswer;
    const struct {
        const char *how;
        MsgAnswer answer;
        bool merged;
        QStringList offered; // the merge panel's fields
        QString mergedName;  // the merged record's Name
    } cases[] = {
        {"Yes", MsgAnswer::Yes, true, {QStringLiteral("lqx_email"), QStringLiteral("Code")}, QStringLiteral("N2")},
        {"No",
         MsgAnswer::No,
         true,
         {QStringLiteral("lqx_email"), QStringLiteral("Name"), QStringLiteral("Code")},
         QStringLiteral("N3")},
        {"Cancel", MsgAnswer::Cancel, false, {}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Listed 3, 2, so the top row is record 3.
        makePeople({2, 3});
        // The first Save fails; by the merge the cause has gone.
        sql(QStringLiteral("CREATE TABLE refusing (yes INTEGER)"));
        sql(QStringLiteral("INSERT INTO refusing VALUES (1)"));
        sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Name ON People WHEN (SELECT yes FROM refusing) = 1 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        auto *editor = editTopName(); // record 3's Name
        ASSERT_TRUE(editor->isVisible());
        editor->selectAll();
        // Record 3's Name is typed over with "N2", so the list shows N2 twice while the table
        // still holds N2 and N3.
        QTest::keyClicks(editor, QStringLiteral("N2"));
        button("save_b")->click();
        ASSERT_EQ(prompts.messages().value(0), QStringLiteral("refused"));
        ASSERT_EQ(column(2), (QStringList{QStringLiteral("N2"), QStringLiteral("N2")}));
        sql(QStringLiteral("UPDATE refusing SET yes = 0"));
        prompts.clear();

        clickCell(1, 1, Qt::ShiftModifier);
        // The answer is queued before merge_b, because the question about unsaved typing is asked
        // when the merge starts.
        prompts.answer(c.answer);
        button("merge_b")->click();
        EXPECT_FALSE(prompts.pending());
        EXPECT_EQ(prompts.messages().value(0), QStringLiteral("Do you want to save the changes made to People?"));
        EXPECT_EQ(form->merge_mode(), c.merged);
        if (c.merged) {
            // Yes stores N2, so only lqx_email and Code differ and are offered. No drops the
            // typing, so Name differs too, and picker index 0 gives the first record's value,
            // record 3's N3.
            auto *panel = child<QTreeWidget>("subpanel_lv");
            QStringList offered;
            for (int i = 0; i < panel->topLevelItemCount(); ++i)
                offered.append(panel->topLevelItem(i)->text(0));
            EXPECT_EQ(offered, c.offered);
            // Each offered field takes the first record's value, the first the picker offers.
            auto *picker = child<QComboBox>("Combo1");
            // Each panel row is opened and its picker set to index 0, the first record's value, so
            // no field is left empty.
            for (int i = 0; i < panel->topLevelItemCount(); ++i) {
                QTest::mouseClick(panel->viewport(), Qt::LeftButton, {},
                                  panel->visualItemRect(panel->topLevelItem(i)).center());
                ASSERT_TRUE(picker->isVisible());
                picker->setCurrentIndex(0);
            }
            button("cmerge_b")->click();
            EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Records successfully merged"));
            // The merged record takes the next id after 3 and is the only record left.
            ASSERT_EQ(ids(QStringLiteral("People")), QStringList{QStringLiteral("4")});
            EXPECT_EQ(value(QStringLiteral("People"), 4, QStringLiteral("Name")), c.mergedName);
            EXPECT_EQ(column(2), QStringList{c.mergedName});
        } else {
            EXPECT_EQ(ids(QStringLiteral("People")), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
            EXPECT_EQ(value(QStringLiteral("People"), 3, QStringLiteral("Name")), QStringLiteral("N3"));
            EXPECT_EQ(column(2), (QStringList{QStringLiteral("N2"), QStringLiteral("N2")}));
            // Cancel keeps both rows chosen and the typed N2 still in the list.
            EXPECT_EQ(selected(), (QList<int>{0, 1}));
        }
        EXPECT_FALSE(prompts.pending());

        form.reset();
        prompts.clear();
        sql(QStringLiteral("DROP TABLE People"));
        sql(QStringLiteral("DROP TABLE refusing"));
        sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
    }
}

TEST_F(Data1FrmTest, AddOpensABlankRecordAndUndoRemovesIt)
{
    makePeople({1});
    open();
    choose(QStringLiteral("People"));
    button("add_b")->click();
    // Add writes record 2 to the table at once, with status "new" and the fixed clock's date.
    ASSERT_EQ(ids(QStringLiteral("People")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("lqx_status")), QStringLiteral("new"));
    EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("lqx_recdate")), QStringLiteral("2024-05-06 07:08:09"));
    EXPECT_TRUE(form->edit_mode());
    EXPECT_EQ(column(0).first(), QStringLiteral("2"));
    EXPECT_EQ(selected(), QList<int>{0});
    auto *editor = child<QLineEdit>("Text1");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QString());
    // The editor opens over column 1 (lqx_email) of the new record, now on the top row.
    EXPECT_EQ(editor->geometry().left(), list()->visualRect(list()->model()->index(0, 1)).left());

    // A second Add in edit mode is refused, and no row is inserted.
    button("add_b")->click();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please come out of edit mode before adding"));
    EXPECT_EQ(rows(QStringLiteral("People")), 2);

    button("Edit_b")->click(); // Undo Edit: the blank record goes with the purge
    EXPECT_EQ(ids(QStringLiteral("People")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(column(0), QStringList{QStringLiteral("1")});
}

TEST_F(Data1FrmTest, AddThenSaveKeepsTheTypedValue)
{
    // An empty People table, so the added record gets id 1.
    makePeople({});
    open();
    choose(QStringLiteral("People"));
    button("add_b")->click();
    child<QLineEdit>("Text1")->setText(QStringLiteral("new@x.com"));
    button("save_b")->click();
    ASSERT_EQ(ids(QStringLiteral("People")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(value(QStringLiteral("People"), 1, QStringLiteral("lqx_email")), QStringLiteral("new@x.com"));
    // A field left untouched is stored as empty text, not NULL.
    EXPECT_EQ(value(QStringLiteral("People"), 1, QStringLiteral("Name")), QStringLiteral(""));
}

TEST_F(Data1FrmTest, DeleteRemovesTheSelectedRecordsWithoutAsking)
{
    makePeople({1, 2, 3, 4});
    open();
    choose(QStringLiteral("People"));
    // Listed 4, 3, 2, 1. Rows 0, 1 and 3 are records 4, 3 and 1, which leaves record 2.
    clickCell(0, 1);
    clickCell(1, 1, Qt::ControlModifier);
    clickCell(3, 1, Qt::ControlModifier);
    button("Delete_b")->click();
    EXPECT_EQ(ids(QStringLiteral("People")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(column(0), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(Data1FrmTest, DeleteMapCancelChangesNothingOkDropsTheTable)
{
    makePeople({1});
    // A second table, so that after People is dropped the box holds its first entry and Other,
    // which is two items.
    makeTable(QStringLiteral("Other"), {});
    open();
    choose(QStringLiteral("People"));
    // Cancel first: the table, the box and the list must be unchanged.
    prompts.answer(core::MsgAnswer::Cancel);
    button("Deletemap_b")->click();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown().at(0).buttons, core::MsgButtons::OkCancel);
    EXPECT_TRUE(prompts.lastMessage().startsWith(
        QStringLiteral("Deleting this map would mean that you will lose all data stored in this table.\r\nIf you")));
    EXPECT_TRUE(prompts.lastMessage().endsWith(QStringLiteral("before deleting. Delete?")));
    EXPECT_TRUE(sql::tableExists(db(), QStringLiteral("People")));
    EXPECT_EQ(child<QComboBox>("map_c")->currentText(), QStringLiteral("People"));
    EXPECT_EQ(column(0), QStringList{QStringLiteral("1")});

    prompts.answer(core::MsgAnswer::Ok);
    button("Deletemap_b")->click();
    EXPECT_FALSE(sql::tableExists(db(), QStringLiteral("People")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM table_list_tbl WHERE table_name = 'People'")).toInt(), 0);
    auto *box = child<QComboBox>("map_c");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->findText(QStringLiteral("People")), -1);
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(list()->model()->columnCount(), 0);
    EXPECT_EQ(enabledButtons(), QString());
}

TEST_F(Data1FrmTest, MergeNeedsTwoRecords)
{
    makePeople({1, 2});
    open();
    choose(QStringLiteral("People"));
    // merge_b is forced on while only the top row is chosen, so that the handler's own count check
    // runs. That check then turns the button off again.
    button("merge_b")->setEnabled(true);
    button("merge_b")->click();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Select at least two records to merge"));
    EXPECT_FALSE(button("merge_b")->isEnabled());
    EXPECT_FALSE(form->merge_mode());
}

TEST_F(Data1FrmTest, MergeOffersDifferingFieldsAndWritesOneNewRecord)
{
    makePeople({1, 2, 3});
    // Name and lqx_status are made the same for every record, so only lqx_email and Code differ
    // between records 3 and 2, and the panel offers just those two.
    sql(QStringLiteral("UPDATE People SET Name = 'same', lqx_status = 'sent'"));
    open();
    choose(QStringLiteral("People"));
    clickCell(0, 1);
    clickCell(1, 1, Qt::ControlModifier); // records 3 and 2
    button("merge_b")->click();
    ASSERT_TRUE(form->merge_mode());
    EXPECT_FALSE(button("Edit_b")->isVisible());
    EXPECT_TRUE(button("cmerge_b")->isVisible());
    EXPECT_TRUE(child<QLabel>("merge_l")->isVisible());
    EXPECT_FALSE(child<QComboBox>("map_c")->isEnabled());
    auto *panel = child<QTreeWidget>("subpanel_lv");
    ASSERT_EQ(panel->topLevelItemCount(), 2);
    EXPECT_EQ(panel->topLevelItem(0)->text(0), QStringLiteral("lqx_email"));
    EXPECT_EQ(panel->topLevelItem(1)->text(0), QStringLiteral("Code"));

    // Leaving a field empty asks first; No keeps the panel.
    prompts.answer(core::MsgAnswer::No);
    button("cmerge_b")->click();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You haven't selected values for all fields. Merge anyway."));
    EXPECT_TRUE(form->merge_mode());
    EXPECT_EQ(rows(QStringLiteral("People")), 3);

    // The picker offers each value, then each pair.
    panel->setCurrentItem(panel->topLevelItem(1));
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualItemRect(panel->topLevelItem(1)).center());
    auto *picker = child<QComboBox>("Combo1");
    ASSERT_TRUE(picker->isVisible());
    QStringList offered;
    for (int i = 0; i < picker->count(); ++i)
        offered.append(picker->itemText(i));
    EXPECT_EQ(offered,
              (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("3,2"), QStringLiteral("2,3")}));
    // Typed text with spaces and a quote. Moving to row 0 stores it, untrimmed, in row 1's second
    // column.
    picker->setEditText(QStringLiteral(" O'Code "));
    panel->setCurrentItem(panel->topLevelItem(0));
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualItemRect(panel->topLevelItem(0)).center());
    EXPECT_EQ(panel->topLevelItem(1)->text(1), QStringLiteral(" O'Code "));
    picker->setCurrentIndex(1);
    button("cmerge_b")->click();

    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Records successfully merged"));
    EXPECT_FALSE(form->merge_mode());
    // The new record 4 replaces records 3 and 2, and record 1 is untouched. Code is trimmed, Name
    // is the shared value, and the status is "new".
    EXPECT_EQ(ids(QStringLiteral("People")), (QStringList{QStringLiteral("1"), QStringLiteral("4")}));
    EXPECT_EQ(value(QStringLiteral("People"), 4, QStringLiteral("Code")), QStringLiteral("O'Code"));
    EXPECT_EQ(value(QStringLiteral("People"), 4, QStringLiteral("lqx_email")), QStringLiteral("p2@x.com"));
    EXPECT_EQ(value(QStringLiteral("People"), 4, QStringLiteral("Name")), QStringLiteral("same"));
    EXPECT_EQ(value(QStringLiteral("People"), 4, QStringLiteral("lqx_status")), QStringLiteral("new"));
    EXPECT_EQ(column(0).first(), QStringLiteral("4"));
    EXPECT_TRUE(child<QComboBox>("map_c")->isEnabled());
}

// In the merge panel the value picker follows the row a key moves the highlight to; the
// row it leaves keeps the value typed there.
TEST_F(Data1FrmTest, TheMergePickerFollowsTheRowAKeyMovesTo)
{
    makePeople({1, 2, 3});
    open();
    choose(QStringLiteral("People"));
    clickCell(0, 1);
    clickCell(1, 1, Qt::ControlModifier); // records 3 and 2
    button("merge_b")->click();
    auto *panel = child<QTreeWidget>("subpanel_lv");
    // Name differs here, so there are three panel rows.
    ASSERT_EQ(panel->topLevelItemCount(), 3); // lqx_email, Name, Code
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualItemRect(panel->topLevelItem(0)).center());
    auto *picker = child<QComboBox>("Combo1");
    ASSERT_TRUE(picker->isVisible());
    picker->setEditText(QStringLiteral("typed@x.com"));
    // Down moves the panel's current row to Name. The picker keeps the email typed in row 0, moves
    // to row 1 and lists the Name values, record 3's first.
    QTest::keyClick(panel, Qt::Key_Down);
    EXPECT_EQ(panel->topLevelItem(0)->text(1), QStringLiteral("typed@x.com"));
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->geometry().top(), panel->visualItemRect(panel->topLevelItem(1)).top());
    EXPECT_EQ(picker->itemText(0), QStringLiteral("N3")); // the Name values are offered
}

TEST_F(Data1FrmTest, MergeCancelWritesNothing)
{
    makePeople({1, 2});
    open();
    choose(QStringLiteral("People"));
    clickCell(1, 1, Qt::ShiftModifier);
    button("merge_b")->click();
    ASSERT_TRUE(form->merge_mode());
    // Cancel leaves merge mode, and both records stay in the table.
    button("ccancel_b")->click();
    EXPECT_FALSE(form->merge_mode());
    EXPECT_TRUE(button("Edit_b")->isVisible());
    EXPECT_EQ(rows(QStringLiteral("People")), 2);
}

TEST_F(Data1FrmTest, ClosingPurgesEmptyRecords)
{
    makePeople({1});
    // A record with only lqx_subject set is listed, but the purge on Close removes it as empty.
    addRow(QStringLiteral("People"), {{QStringLiteral("lqx_subject"), QStringLiteral("only a subject")}});
    open();
    choose(QStringLiteral("People"));
    EXPECT_EQ(list()->model()->rowCount(), 2);
    button("Close_b")->click();
    EXPECT_EQ(ids(QStringLiteral("People")), QStringList{QStringLiteral("1")});
}

TEST_F(Data1FrmTest, ARegisteredTableMissingFromTheDatabaseGoesToTheTrap)
{
    makePeople({1});
    // Registered, so it appears in the box, but no table exists behind it.
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Gone')"));
    open();
    choose(QStringLiteral("People"));
    choose(QStringLiteral("Gone"));
    // Three messages: the first names Gone, and the third says the list still shows People. The
    // error variables name this form and pop_lv.
    ASSERT_EQ(prompts.messages().size(), 3);
    EXPECT_TRUE(prompts.messages().at(0).contains(QStringLiteral("Gone")));
    EXPECT_EQ(core::error_vars().err_source_file, QStringLiteral("data1_frm"));
    EXPECT_EQ(core::error_vars().err_procedure, QStringLiteral("pop_lv"));
    // The list keeps what it had, the box names that table again and says so; the buttons
    // keep their state.
    EXPECT_EQ(prompts.messages().at(2), QStringLiteral("Gone could not be listed. The list still shows People."));
    EXPECT_EQ(child<QComboBox>("map_c")->currentText(), QStringLiteral("People"));
    EXPECT_EQ(column(0), QStringList{QStringLiteral("1")});
    EXPECT_EQ(enabledButtons(), QStringLiteral("Edit_b,add_b,Deletemap_b"));
}

TEST_F(Data1FrmTest, F1AndHelpOpenContextOne)
{
    QStringList pages;
    // The test viewer records each page asked for. help_b, F1 in the box and F1 in the list must
    // each ask for help page 1.
    core::set_help_viewer([&](const QString &page) { pages.append(page); });
    open();
    button("help_b")->click();
    QTest::keyClick(child<QComboBox>("map_c"), Qt::Key_F1);
    QTest::keyClick(list(), Qt::Key_F1);
    EXPECT_EQ(pages, QStringList(3, core::help_page(1)));
}

TEST_F(Data1FrmTest, F1InsideTheMainWindowIsTheManagersHelp)
{
    QStringList pages;
    core::set_help_viewer([&](const QString &page) { pages.append(page); });
    QMainWindow main;
    auto *area = new QMdiArea(&main);
    main.setCentralWidget(area);
    // The main window's own F1 shortcut, counted, to see which F1 presses reach it.
    auto *mainHelp = new QShortcut(QKeySequence(Qt::Key_F1), &main);
    int mainHelpCount = 0;
    QObject::connect(mainHelp, &QShortcut::activated, [&] { ++mainHelpCount; });
    main.resize(1200, 900);
    main.show();
    QMdiSubWindow *other = area->addSubWindow(new QWidget);
    other->resize(200, 200);
    other->show(); // takes the corner: the area would place the next window beside it
    auto *manager = new DAta1_frm;
    QMdiSubWindow *frame = area->addSubWindow(manager);
    frame->show();
    QApplication::setActiveWindow(&main);
    // The manager opens in the area's top-left corner, even though the other window already takes
    // that corner.
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    auto *box = manager->findChild<QComboBox *>(QStringLiteral("map_c"));
    box->setFocus();
    // F1 inside the manager opens the manager's page and does not trigger the main window's
    // shortcut.
    QTest::keyClick(box, Qt::Key_F1);
    EXPECT_EQ(mainHelpCount, 0);
    EXPECT_EQ(pages, QStringList{core::help_page(1)});
    other->widget()->setFocus();
    QTest::keyClick(other->widget(), Qt::Key_F1); // elsewhere F1 stays the main window's
    EXPECT_EQ(mainHelpCount, 1);
}

TEST_F(Data1FrmTest, OpenedFromTheRegistryAndMergeTablesSwitchesWindows)
{
    makePeople({1});
    // Makes DAta1_frm known to Screens by name, so it can be shown and found through the registry.
    dbmanager::register_screens();
    core::Screens::show(QStringLiteral("DAta1_frm"));
    auto *manager = core::Screens::find<DAta1_frm>(QStringLiteral("DAta1_frm"));
    ASSERT_NE(manager, nullptr);
    manager->findChild<QPushButton *>(QStringLiteral("mergetable_b"))->click();
    // The manager's close after mergetable_b is a deferred delete. Sending those events now
    // completes it before checking that the manager is unloaded and Data2_frm is visible.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("DAta1_frm")));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("Data2_frm")));
}

} // namespace

namespace {
TEST_F(Data1FrmTest, ScreenshotForReview)
{
    // Skipped unless the directory is set. It saves two grabs: edit mode with a cell open, and the
    // merge panel with its picker.
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    makePeople({1, 2, 3, 10, 11});
    // A long value shows its start.
    sql(QStringLiteral("UPDATE People SET Code = ? WHERE message_id = 3"),
        {QStringLiteral("A long letter pasted in. ").repeated(4000)});
    open();
    choose(QStringLiteral("People"));
    button("Edit_b")->click();
    clickCell(0, 2);
    EXPECT_TRUE(form->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/data1_frm.png")));
    button("Edit_b")->click();
    clickCell(1, 1, Qt::ControlModifier);
    button("merge_b")->click();
    auto *panel = child<QTreeWidget>("subpanel_lv");
    panel->setCurrentItem(panel->topLevelItem(0));
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualItemRect(panel->topLevelItem(0)).center());
    EXPECT_TRUE(form->grab().save(qEnvironmentVariable("LQ_SCREENSHOT_DIR") + QStringLiteral("/data1_frm_merge.png")));
}
} // namespace

namespace {

// A pasted letter of size characters on one line, ending in last (where a cut would show).
QString letter(qsizetype size, QChar last)
{
    // The sentence is repeated until the text has at least size - 1 characters, then cut to
    // exactly size - 1 and given last. For example, size 5 gives "We s" plus last. The reserve
    // avoids growing the text many times over for 5 MB.
    const QString sentence = QStringLiteral("We should like to hear more about the offer you made us in May. ");
    QString text;
    text.reserve(size);
    while (text.size() < size - 1)
        text += sentence;
    text.truncate(size - 1);
    return text + last;
}

// Whether the stored value is the whole of what was there (compared without printing megabytes).
testing::AssertionResult storedWhole(const QString &stored, const QString &whole)
{
    // On a mismatch it reports both lengths and the last 20 characters, not the values themselves.
    if (stored == whole)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "stored " << stored.size() << " characters of " << whole.size()
                                       << ", ending \"" << stored.right(20).toStdString() << "\"";
}

class Data1LongValueTest : public Data1FrmTest {
protected:
    // People with a Memo: Ann (id 1) with memo, and Bob (id 2) with a short one.
    void makeMemos(const QString &memo)
    {
        // The list's columns are hidden id, lqx_email, Name, City and Memo, which is why City is
        // column 3 and Memo column 4.
        makeTable(QStringLiteral("People"), {QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("Memo")});
        addPerson(1, QStringLiteral("Ann"), QStringLiteral("Paris"), memo);
        addPerson(2, QStringLiteral("Bob"), QStringLiteral("Rome"), QStringLiteral("Call back"));
    }
    // A record as the intake stores one: every column filled, none left for the load to repair.
    void addPerson(int id, const QString &name, const QString &city, const QString &memo)
    {
        addRow(QStringLiteral("People"), {{QStringLiteral("message_id"), id},
                                          {QStringLiteral("lqx_subject"), QStringLiteral("Enquiry")},
                                          {QStringLiteral("lqx_recdate"), QStringLiteral("2024-03-02 09:00:00")},
                                          {QStringLiteral("lqx_status"), QStringLiteral("new")},
                                          {QStringLiteral("lqx_email"), name.toLower() + QStringLiteral("@x.com")},
                                          {QStringLiteral("Name"), name},
                                          {QStringLiteral("City"), city},
                                          {QStringLiteral("Memo"), memo}});
    }
    // Merge Records on the two records listed.
    void mergeBoth()
    {
        // Listed newest first, rows 0 and 1 are Bob (id 2) and then Ann (id 1).
        clickCell(0, 1);
        clickCell(1, 1, Qt::ControlModifier);
        button("merge_b")->click();
    }
    // A click on the merge panel's row of field: its value picker.
    QTreeWidgetItem *clickPanelRow(const QString &field)
    {
        auto *panel = child<QTreeWidget>("subpanel_lv");
        // Matches column 0 exactly and takes the first row found, or null when there is none.
        QTreeWidgetItem *row = panel->findItems(field, Qt::MatchExactly).value(0);
        if (!row) {
            ADD_FAILURE() << "no panel row " << field.toStdString();
            return nullptr;
        }
        panel->setCurrentItem(row);
        QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualItemRect(row).center());
        return row;
    }
    static constexpr int CityColumn = 3;
    static constexpr int MemoColumn = 4;
};

// A value longer than the cell editor keeps is never stored cut: its cell does not open
// (the user is told), the record's other cells are edited and saved beside it, whole.
TEST_F(Data1LongValueTest, ALongMemoStaysWholeThroughEditAndSave)
{
    // 32768 is one more than QLineEdit's default maximum length of 32767. 5 * 1024 * 1024 is
    // 5,242,880 characters.
    for (const qsizetype size : {qsizetype(32768), qsizetype(5 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        const QString memo = letter(size, QLatin1Char('!'));
        makeMemos(memo);
        open();
        choose(QStringLiteral("People"));
        // Row 1 is Ann, since Bob (id 2) lists first.
        clickCell(1, 1); // Ann
        button("Edit_b")->click();
        auto *editor = child<QLineEdit>("Text1");
        // Earlier messages are cleared, so lastMessage below is the refusal for the Memo cell.
        prompts.clear();

        clickCell(1, MemoColumn); // the Memo cell only clicked
        EXPECT_FALSE(editor->isVisible());
        EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("too long to be edited here")))
            << prompts.lastMessage().toStdString();
        clickCell(1, CityColumn);
        ASSERT_TRUE(editor->isVisible());
        editor->setText(QStringLiteral("Lyon"));
        // Tab moves on to the Memo: refused the same way, the City typed kept.
        prompts.clear();
        // Tab commits "Lyon" to City, then refuses to open the Memo cell, with exactly one
        // message.
        QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(prompts.messages().size(), 1);
        button("save_b")->click();

        EXPECT_EQ(value(QStringLiteral("People"), 1, QStringLiteral("City")), QStringLiteral("Lyon"));
        EXPECT_TRUE(storedWhole(value(QStringLiteral("People"), 1, QStringLiteral("Memo")), memo));
        EXPECT_EQ(value(QStringLiteral("People"), 2, QStringLiteral("Memo")), QStringLiteral("Call back"));
        // Each size starts again from a new form and a new table.
        form.reset();
        sql(QStringLiteral("DROP TABLE People"));
        sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
    }
}

// A letter pasted into a cell or the merge picker is not cut to what the box keeps: the box
// stays as it was, the user is told, and nothing cut is saved or merged.
TEST_F(Data1LongValueTest, ALetterPastedIntoACellOrThePickerIsNotCut)
{
    makeMemos(QStringLiteral("Short"));
    open();
    choose(QStringLiteral("People"));
    clickCell(1, 1); // Ann
    button("Edit_b")->click();
    clickCell(1, CityColumn);
    auto *editor = child<QLineEdit>("Text1");
    ASSERT_TRUE(editor->isVisible());
    // The cursor goes to the end of "Paris". The 40,000 pasted characters would take the text past
    // 32767.
    editor->end(false);
    QGuiApplication::clipboard()->setText(letter(40000, QLatin1Char('!')));
    editor->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->text(), QStringLiteral("Paris"));
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("what was put in was not taken")))
        << prompts.lastMessage().toStdString();
    button("save_b")->click();
    EXPECT_EQ(value(QStringLiteral("People"), 1, QStringLiteral("City")), QStringLiteral("Paris"));

    prompts.clear();
    mergeBoth();
    ASSERT_NE(clickPanelRow(QStringLiteral("Memo")), nullptr);
    auto *picker = child<QComboBox>("Combo1");
    ASSERT_TRUE(picker->isVisible());
    // The Memo candidates are Bob's "Call back" and then Ann's "Short".
    picker->setCurrentIndex(1); // Ann's "Short"
    picker->lineEdit()->end(false);
    picker->lineEdit()->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->currentText(), QStringLiteral("Short"));
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("what was put in was not taken")))
        << prompts.lastMessage().toStdString();
    // Yes to the question about fields left empty; only Memo has a value.
    prompts.answer(core::MsgAnswer::Yes);
    button("cmerge_b")->click();
    // The merged record is id 3, the next after Ann and Bob.
    EXPECT_EQ(value(QStringLiteral("People"), 3, QStringLiteral("Memo")), QStringLiteral("Short"));
}

// Merge Records takes a long value whole, alone or joined with another, however the picker
// shows it; typing into the start of a long value shown is refused in words.
TEST_F(Data1LongValueTest, MergeKeepsALongMemoWhole)
{
    const QString memo = letter(5 * 1024 * 1024, QLatin1Char('!'));
    struct Case {
        const char *name;
        int index; // the candidates: Bob's, Ann's, Bob's with Ann's, Ann's with Bob's
        QString stored;
    };
    const QList<Case> cases = {
        {"Ann's memo alone", 1, memo},
        {"Ann's memo, then Bob's", 3, memo + QStringLiteral(",Call back")},
        {"Bob's memo, then Ann's", 2, QStringLiteral("Call back,") + memo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeMemos(memo);
        open();
        choose(QStringLiteral("People"));
        mergeBoth(); // Bob, then Ann
        ASSERT_TRUE(form->merge_mode());
        QTreeWidgetItem *memoRow = clickPanelRow(QStringLiteral("Memo"));
        ASSERT_NE(memoRow, nullptr);
        auto *picker = child<QComboBox>("Combo1");
        ASSERT_TRUE(picker->isVisible());
        ASSERT_EQ(picker->count(), 4);
        // Each candidate shows its start.
        for (int i = 0; i < picker->count(); ++i)
            EXPECT_LE(picker->itemText(i).size(), ShownLength + 1) << i;
        // Index -1 first, so that setting c.index is always a change, even when the picker already
        // stands on it.
        picker->setCurrentIndex(-1);
        picker->setCurrentIndex(c.index);
        prompts.clear();
        // Typing into the picker while a long value is current is refused, with a message.
        QTest::keyClick(picker, Qt::Key_X);
        EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("too long to be edited here")))
            << prompts.lastMessage().toStdString();
        // Over to the Name and back: the row keeps the value chosen, and so does its picker.
        ASSERT_NE(clickPanelRow(QStringLiteral("Name")), nullptr);
        // On the Name row, index 1 is Ann's name, because the candidates list Bob first.
        picker->setCurrentIndex(1); // Ann
        clickPanelRow(QStringLiteral("Memo"));
        EXPECT_LE(memoRow->text(1).size(), ShownLength + 1);
        prompts.answer(core::MsgAnswer::Yes);
        button("cmerge_b")->click();

        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Records successfully merged"));
        // A single record, id 3, replaces Ann and Bob, with Ann's name and the memo chosen by the
        // case.
        EXPECT_EQ(ids(QStringLiteral("People")), QStringList{QStringLiteral("3")});
        EXPECT_EQ(value(QStringLiteral("People"), 3, QStringLiteral("Name")), QStringLiteral("Ann"));
        EXPECT_TRUE(storedWhole(value(QStringLiteral("People"), 3, QStringLiteral("Memo")), c.stored));
        form.reset();
        sql(QStringLiteral("DROP TABLE People"));
        sql(QStringLiteral("DELETE FROM table_list_tbl WHERE table_name = 'People'"));
    }
}

// Memos of 5 MB in the grid: no step of the user's holds the screen thread over a tenth of a
// second of its processor time (each step and the paint after it), the list shows their start,
// and the sort and the merge tell them apart by their whole values.
TEST_F(Data1LongValueTest, FiveMegabyteMemosHoldTheScreenThreadBriefly)
{
    // 5,242,880 characters per memo. Ann's begins "B: " and Bob's is the short "Call back".
    const qsizetype size = 5 * 1024 * 1024;
    makeMemos(QStringLiteral("B: ") + letter(size, QLatin1Char('!')));
    // Cy's and Di's begin alike, further than the list shows.
    const QString alike = QStringLiteral("a: ") + letter(5000, QLatin1Char(' '));
    addPerson(3, QStringLiteral("Cy"), QStringLiteral("Oslo"),
              alike + QStringLiteral("b ") + letter(size, QLatin1Char('!')));
    addPerson(4, QStringLiteral("Di"), QStringLiteral("Nice"),
              alike + QStringLiteral("A ") + letter(size, QLatin1Char('!')));
    open();
    form->resize(900, 500);
    // The list drawn once with the table before, so that what the window does the first time
    // it lists any table is not counted.
    choose(QStringLiteral("People"));
    form->grab();
    choose(QStringLiteral("Select map format"));
    form->grab();
    auto *picker = child<QComboBox>("Combo1");
    // Each step is timed from before it to after processEvents and a full grab of the window, and
    // must use less than 100 ms of the thread's processor time.
    const QList<std::pair<const char *, std::function<void()>>> steps = {
        {"choosing the table", [&] { choose(QStringLiteral("People")); }},
        {"sorting by Memo", [&] { clickHeader(MemoColumn); }},
        {"sorting by Memo again", [&] { clickHeader(MemoColumn); }},
        {"a row click", [&] { clickCell(1, 1); }},
        {"Edit", [&] { button("Edit_b")->click(); }},
        {"a click on the Memo cell", [&] { clickCell(1, MemoColumn); }},
        {"a click on the City cell", [&] { clickCell(1, CityColumn); }},
        {"Undo Edit", [&] { button("Edit_b")->click(); }},
        {"choosing two records", [&] { clickCell(1, 1, Qt::ControlModifier); }},
        {"Merge Records", [&] { button("merge_b")->click(); }},
        {"the picker of the Memo", [&] { clickPanelRow(QStringLiteral("Memo")); }},
        {"the picker's list", [&] { picker->showPopup(); }},
        {"choosing in it",
         [&] {
             picker->setCurrentIndex(3);
             picker->hidePopup();
         }},
        {"Cancel", [&] { button("ccancel_b")->click(); }},
    };
    for (const auto &[name, step] : steps) {
        // The time counted is processor time on this thread, so other processes and waiting do not
        // add to it.
        const qint64 before = programending::threadCpuMs();
        step();
        QCoreApplication::processEvents();
        form->grab(); // the window drawn as it stands after the step
        EXPECT_LT(programending::threadCpuMs() - before, 100) << name;
        if (QStringLiteral("choosing the table") == QLatin1String(name)) {
            // Row 0 is Di (id 4) when listed newest first. Only the start of the memo is shown,
            // ShownLength + 1 characters.
            const QString shown = list()->model()->index(0, MemoColumn).data().toString();
            EXPECT_EQ(shown.size(), ShownLength + 1);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("a: We should like")));
        }
        // Letter case ignored; Di's before Cy's by their last characters.
        if (QStringLiteral("sorting by Memo") == QLatin1String(name)) {
            // Ignoring case, ascending order is "a: …A" (Di, 4), "a: …b" (Cy, 3), "B: " (Ann, 1),
            // "Call back" (Bob, 2).
            EXPECT_EQ(column(0), (QStringList{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1"),
                                              QStringLiteral("2")}));
        }
        if (QStringLiteral("sorting by Memo again") == QLatin1String(name)) {
            EXPECT_EQ(column(0), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3"),
                                              QStringLiteral("4")}));
        }
        if (QStringLiteral("Merge Records") == QLatin1String(name)) {
            EXPECT_EQ(child<QTreeWidget>("subpanel_lv")->findItems(QStringLiteral("Memo"), Qt::MatchExactly).size(), 1);
        }
    }
    EXPECT_EQ(rows(QStringLiteral("People")), 4);

    // Values alike but for their ends are ordered by their whole texts too (this reads them whole).
    sql(QStringLiteral("UPDATE People SET Memo = ? WHERE message_id = 3"), {letter(size, QLatin1Char('b'))});
    sql(QStringLiteral("UPDATE People SET Memo = ? WHERE message_id = 4"), {letter(size, QLatin1Char('A'))});
    choose(QStringLiteral("People"));
    clickHeader(MemoColumn);
    EXPECT_EQ(column(0),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("3")}));
    clickHeader(MemoColumn);
    EXPECT_EQ(column(0),
              (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("1")}));
}

} // namespace
