/*
 * Tests the label preferences page LabelPref, its Add dialog and Details_frm, driven through their
 * widgets with QTest clicks and emitted activated signals. The page pairs catalogue type and size
 * combos for Avery and Dymo, shows the contact table in Combo3 and saved formats in openLabelset,
 * and lists the eight label lines in List1. Command5 opens Add, Command6 deletes a line, Clear_b
 * empties every line, Command7 names and saves a new format, and Command1 saves the chosen one and
 * closes. The fixture creates a four-column Clients table, and prompts records every message,
 * title and queued input answer.
 */
#include "core/ui/screens.h"
#include "labels/formats.h"
#include "labels/ui/add.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labelpref.h"
#include "labelsfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using core::MsgAnswer;
using core::Screens;
using namespace labels;

namespace {

class LabelPrefTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        makeTable(QStringLiteral("Clients"),
                  {QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral("City"), QStringLiteral("Zip")});
    }
    LabelPref *open()
    {
        // The page is loaded through Screens and Form_Activate is called directly, which fills the
        // combos and lines just as activation would.
        auto *page = Screens::load<LabelPref>(LabelPref::formName());
        page->Form_Activate();
        return page;
    }
    QStringList rows(LabelPref *page) const
    {
        QStringList r;
        for (int i = 0; i < page->List1->count(); ++i)
            r << page->List1->item(i)->text();
        return r;
    }
    // Adds a column through the Add dialog, by its controls.
    void addField(LabelPref *page, const QString &field, int position)
    {
        // Position is 1-based, so line n sits at index n - 1 in Position_c.
        QTest::mouseClick(page->Command5, Qt::LeftButton);
        auto *dialog = Screens::find<add>(add::formName());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        dialog->Fields_c->setCurrentIndex(dialog->Fields_c->findText(field));
        dialog->Position_c->setCurrentIndex(position - 1);
        QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    }
    // Counts every saved format across all tables, used as a before-and-after check.
    qint64 formats() const { return scalar("SELECT COUNT(*) FROM lbl_save").toLongLong(); }
};

TEST_F(LabelPrefTest, PageListsTheCatalogueAndPairsTypeWithSize)
{
    auto *page = open();
    // The shipped catalogue gives 12 Avery and 4 Dymo types. Avery is chosen by default, and with
    // no saved format openLabelset shows its notice instead of a name.
    EXPECT_EQ(page->Combo2->count(), 12);
    EXPECT_EQ(page->Combo2_d->count(), 4);
    EXPECT_TRUE(page->Avery_o->isChecked());
    EXPECT_EQ(page->Combo3->currentText(), QStringLiteral("Clients"));
    EXPECT_EQ(page->openLabelset->currentText(), QStringLiteral("No saved format found."));

    // Type and size lists run in parallel by index. Picking type 2 moves the Avery size to 2, and
    // picking Dymo size 1 moves the Dymo type to "Dymo 30336".
    page->Combo2->setCurrentIndex(2);
    Q_EMIT page->Combo2->activated(2);
    EXPECT_EQ(page->Combo4->currentIndex(), 2);
    page->Combo4_d->setCurrentIndex(1);
    Q_EMIT page->Combo4_d->activated(1);
    EXPECT_EQ(page->Combo2_d->currentText(), QStringLiteral("Dymo 30336"));

    // Choosing Dymo shows the Dymo type list in place of Avery's and selects its first entry.
    QTest::mouseClick(page->dymo_o, Qt::LeftButton);
    EXPECT_TRUE(page->Combo2_d->isVisibleTo(page));
    EXPECT_FALSE(page->Combo2->isVisibleTo(page));
    EXPECT_EQ(page->Combo2_d->currentText(), QStringLiteral("Dymo 30252"));
    EXPECT_FALSE(page->Combo3->isEditable());
}

TEST_F(LabelPrefTest, AddDeleteAndClearEditTheLines)
{
    auto *page = open();
    addField(page, QStringLiteral("Name"), 2);
    addField(page, QStringLiteral("City"), 2);
    addField(page, QStringLiteral("Zip"), 2);
    EXPECT_TRUE(prompts.messages().isEmpty());
    addField(page, QStringLiteral("Street"), 2);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("You can only add 3 fields to a single line."));
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Add"));
    addField(page, QStringLiteral("Street"), 3);
    addField(page, QStringLiteral("Name"), 1);
    EXPECT_EQ(rows(page), (QStringList{"Name", "Name,City,Zip", "Street", "", "", "", "", ""}));
    // label_lines mirrors the page's rows.
    EXPECT_EQ(label_lines()[1], QStringLiteral("Name,City,Zip"));

    prompts.clear();
    // With no selection, Delete refuses with a message titled "Preferences".
    page->List1->clearSelection();
    page->List1->setCurrentRow(-1);
    QTest::mouseClick(page->Command6, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please make a selection and then click Delete."));
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Preferences"));

    // Deleting row 2 empties that line only; the list still has eight rows.
    page->List1->setCurrentRow(1);
    QTest::mouseClick(page->Command6, Qt::LeftButton);
    EXPECT_EQ(rows(page), (QStringList{"Name", "", "Street", "", "", "", "", ""}));
    EXPECT_EQ(label_lines()[1], QString());

    QTest::mouseClick(page->Clear_b, Qt::LeftButton);
    EXPECT_EQ(rows(page), QStringList(8, QString()));
    // With nothing saved for Clients, OK refuses with "Click new to save " and the page stays
    // loaded.
    QTest::mouseClick(page->Command1, Qt::LeftButton); // OK: no saved format yet
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Click new to save "));
    EXPECT_TRUE(Screens::isLoaded(LabelPref::formName()));
}

TEST_F(LabelPrefTest, AddDialogFollowsThePagesTable)
{
    // Members is a second registered table, created with its own date. Clients is still the one
    // the page opens on, so Add offers Clients' four columns.
    makeTable(QStringLiteral("Members"), {QStringLiteral("Surname")}, true, QStringLiteral("2020-01-01 00:00:00"));
    auto *page = open();
    QTest::mouseClick(page->Command5, Qt::LeftButton);
    auto *dialog = Screens::find<add>(add::formName());
    EXPECT_EQ(dialog->Fields_c->count(), 4);
    EXPECT_EQ(dialog->help_l->text(), QStringLiteral("Line1 is Suitable only for generating reference codes"));
    dialog->Position_c->setCurrentIndex(3);
    EXPECT_EQ(dialog->help_l->text(), QString());
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);

    // After Combo3 moves to Members, a newly opened Add dialog offers only Surname. Cancel unloads
    // it once events settle.
    page->Combo3->setCurrentIndex(page->Combo3->findText(QStringLiteral("Members")));
    Q_EMIT page->Combo3->activated(page->Combo3->currentIndex());
    QTest::mouseClick(page->Command5, Qt::LeftButton);
    dialog = Screens::find<add>(add::formName());
    ASSERT_EQ(dialog->Fields_c->count(), 1);
    EXPECT_EQ(dialog->Fields_c->itemText(0), QStringLiteral("Surname"));
    QTest::mouseClick(dialog->Command2, Qt::LeftButton);
    settle();
    EXPECT_FALSE(Screens::isLoaded(add::formName()));
}

// The hint under the position comes and goes; the buttons stay where they are, so a click
// where OK stood when the dialog opened adds the line.
TEST_F(LabelPrefTest, AddDialogsButtonsStayWhereTheyAreWhenTheHintGoes)
{
    auto *page = open();
    for (const int position : {2, 3, 8}) {
        SCOPED_TRACE(position);
        QTest::mouseClick(page->Command5, Qt::LeftButton);
        auto *dialog = Screens::find<add>(add::formName());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        settle();
        ASSERT_FALSE(dialog->help_l->text().isEmpty());
        // The geometry is taken while the hint is showing, so any layout shift on hiding it would
        // show up in the comparisons below.
        const QRect ok = dialog->Command1->geometry();
        const QRect cancel = dialog->Command2->geometry();
        const QSize size = dialog->size();

        dialog->Fields_c->setCurrentIndex(dialog->Fields_c->findText(QStringLiteral("City")));
        dialog->Position_c->setCurrentIndex(position - 1);
        settle();
        EXPECT_EQ(dialog->help_l->text(), QString());
        EXPECT_EQ(dialog->Command1->geometry(), ok);
        EXPECT_EQ(dialog->Command2->geometry(), cancel);
        EXPECT_EQ(dialog->size(), size);

        // The click lands on the window where OK stood, and the window finds what is there.
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, {}, ok.center());
        settle();
        EXPECT_FALSE(Screens::isVisible(add::formName()));
        EXPECT_EQ(label_lines()[position - 1], QStringLiteral("City"));
    }
    EXPECT_EQ(rows(page), (QStringList{"", "City", "City", "", "", "", "", "City"}));

    // Back to Line1: the hint shows again in the room kept for it.
    QTest::mouseClick(page->Command5, Qt::LeftButton);
    auto *dialog = Screens::find<add>(add::formName());
    ASSERT_NE(dialog, nullptr);
    settle();
    const QRect ok = dialog->Command1->geometry();
    dialog->Position_c->setCurrentIndex(3);
    settle();
    dialog->Position_c->setCurrentIndex(0);
    settle();
    EXPECT_FALSE(dialog->help_l->text().isEmpty());
    EXPECT_EQ(dialog->Command1->geometry(), ok);
    // The hint label is at least as tall as its wrapped text needs, so the kept room is not
    // clipping it.
    EXPECT_GE(dialog->help_l->height(), dialog->help_l->heightForWidth(dialog->help_l->width()));
    QTest::mouseClick(dialog->Command2, Qt::LeftButton);
}

TEST_F(LabelPrefTest, NewAsksForANameAndRefusesWhatItMust)
{
    // Each case lists the queued name answers (nullopt acts as Cancel), whether a line is added
    // first, any typed type name, the expected messages and how many formats end up written.
    struct Case {
        const char *what;
        QList<std::optional<QString>> answers;
        bool lines;
        const char *type; // typed into the Avery type box; nullptr keeps the first entry
        QStringList messages;
        int written;
    };
    const Case cases[] = {
        {"no lines", {}, false, nullptr, {"Please enter fields"}, 0},
        {"cancel", {std::nullopt}, true, nullptr, {}, 0},
        {"blank then cancel",
         {QStringLiteral("   "), std::nullopt},
         true,
         nullptr,
         {"Name for the Label format cannot be left blank"},
         0},
        {"existing in another case", {QStringLiteral("OTHER")}, true, nullptr, {"Name already exists"}, 0},
        {"type leaving the folder", {}, true, "../x", {"x"}, 0},
        {"stored trimmed", {QStringLiteral("  Post  ")}, true, nullptr, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with one saved format "other" whose table is then unregistered. The
        // baseline count is therefore 1, and the name check covers formats of unlisted tables too.
        sql("DELETE FROM lbl_save");
        makeTable(QStringLiteral("Other"), {QStringLiteral("Name")});
        saveFormat(QStringLiteral("other"), QStringLiteral("Other"), QStringLiteral("Avery 5160"), {"Name"});
        sql("DELETE FROM table_list_tbl WHERE table_name = 'Other'");
        auto *page = open();
        if (c.lines)
            addField(page, QStringLiteral("Name"), 1);
        if (c.type)
            page->Combo2->setEditText(QString::fromLatin1(c.type));
        prompts.clear();
        for (const auto &a : c.answers)
            prompts.answerInput(a);
        QTest::mouseClick(page->Command7, Qt::LeftButton);
        // The "../x" case checks only that its single message quotes ".."; every other case
        // compares the whole message list.
        if (QString::fromLatin1(c.type ? c.type : "") == QLatin1String("../x")) {
            ASSERT_EQ(prompts.messages().size(), 1);
            EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("\"..\"")));
        } else {
            EXPECT_EQ(prompts.messages(), c.messages);
        }
        // Every queued answer must have been used. "blank then cancel" shows the name is asked
        // again after a blank one.
        EXPECT_FALSE(prompts.pending());
        EXPECT_EQ(formats(), 1 + c.written);
        settle();
        // The page closes only when a format was written.
        EXPECT_EQ(Screens::isLoaded(LabelPref::formName()), c.written == 0);
        if (c.written) {
            EXPECT_EQ(scalar("SELECT recdesc FROM lbl_save WHERE table_name='Clients' AND lastsaved=-1").toString(),
                      QStringLiteral("Post"));
            EXPECT_EQ(
                scalar("SELECT ltype || '|' || field1 || '|' || field2 FROM lbl_save WHERE recdesc='Post'").toString(),
                QStringLiteral("Avery 5160|Name|"));
            // "  Post  " is stored trimmed with an empty second line, as the current format for
            // Clients, and New leaves every table unmarked.
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM table_list_tbl WHERE lastformat=-1").toInt(), 0);
        }
        Screens::unloadAll();
        settle();
        sql("DROP TABLE Other");
    }
}

TEST_F(LabelPrefTest, ChoosingASavedFormatThenSaveMakesItCurrent)
{
    saveFormat(QStringLiteral("first"), QStringLiteral("Clients"), QStringLiteral("Dymo 30336"), {"Name", "City"},
               true);
    saveFormat(QStringLiteral("second"), QStringLiteral("Clients"), QStringLiteral("Avery 5163"),
               {"", "Street", "", "Zip"}, false);
    auto *page = open();
    // The current format "first" is a Dymo type, so opening the page selects Dymo and its name.
    // Lines the format does not fill show a single blank.
    EXPECT_TRUE(page->dymo_o->isChecked());
    EXPECT_EQ(page->Combo2_d->currentText(), QStringLiteral("Dymo 30336"));
    EXPECT_EQ(page->openLabelset->currentText(), QStringLiteral("first"));
    EXPECT_EQ(rows(page), (QStringList{"Name", "City", " ", " ", " ", " ", " ", " "}));

    // Choosing "second" switches back to Avery and to its type, 5163.
    page->openLabelset->setCurrentIndex(1);
    EXPECT_TRUE(page->Avery_o->isChecked());
    EXPECT_TRUE(page->Combo2->isVisibleTo(page));
    EXPECT_EQ(page->Combo2->currentText(), QStringLiteral("Avery 5163"));
    addField(page, QStringLiteral("Name"), 2);
    QTest::mouseClick(page->Command1, Qt::LeftButton); // OK saves and closes
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(scalar("SELECT recdesc FROM lbl_save WHERE lastsaved=-1").toString(), QStringLiteral("second"));
    EXPECT_EQ(scalar("SELECT field2 FROM lbl_save WHERE recdesc='second'").toString(), QStringLiteral("Street,Name"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lbl_save").toInt(), 2);
    EXPECT_EQ(scalar("SELECT table_name FROM table_list_tbl WHERE lastformat=-1").toString(),
              QStringLiteral("Clients"));
    settle();
    EXPECT_FALSE(Screens::isLoaded(LabelPref::formName()));
}

TEST_F(LabelPrefTest, ActivationTwiceKeepsEightRowsAndEachNameOnce)
{
    saveFormat(QStringLiteral("first"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"}, true);
    auto *page = open();
    // A second activation must not add a second set of rows or combo entries.
    page->Form_Activate();
    EXPECT_EQ(page->List1->count(), 8);
    EXPECT_EQ(page->openLabelset->count(), 1);
    EXPECT_EQ(page->Combo3->count(), 1);
}

TEST_F(LabelPrefTest, NoContactTableSendsTheUserToTheMapPage)
{
    // With no registered table, the page shows a message and calls the Format_mail_frm factory
    // once. The page itself stays loaded but hidden.
    sql("DELETE FROM table_list_tbl");
    int made = 0;
    Screens::registerForm(QStringLiteral("Format_mail_frm"), [&made] {
        ++made;
        return new QWidget;
    });
    open();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("The online fields have not been mapped. Please map the fields."));
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(Screens::isLoaded(LabelPref::formName()));
    EXPECT_FALSE(Screens::isVisible(LabelPref::formName()));
}

TEST_F(LabelPrefTest, DetailsShowTheNamedFormatOrNothing)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name", "", "Street"});
    // The name is matched without regard to case, so "post" loads "Post" with its type and its
    // three lines.
    label_details_format() = QStringLiteral("post");
    auto *details = Screens::load<Details_frm>(Details_frm::formName());
    EXPECT_EQ(details->ltype->text(), QStringLiteral("Avery 5160"));
    EXPECT_EQ(details->field[0]->text(), QStringLiteral("Name"));
    EXPECT_EQ(details->field[1]->text(), QString());
    EXPECT_EQ(details->field[2]->text(), QStringLiteral("Street"));
    Screens::unload(Details_frm::formName());

    // An unknown name leaves the fields empty and fires the error trap, whose first message names
    // the format.
    label_details_format() = QStringLiteral("gone");
    details = Screens::load<Details_frm>(Details_frm::formName());
    EXPECT_EQ(details->ltype->text(), QString());
    ASSERT_EQ(prompts.messages().size(), 2); // the trap: description, then number
    EXPECT_TRUE(prompts.messages().first().contains(QStringLiteral("gone")));
}

} // namespace

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

TEST_F(LabelPrefTest, BecomingTheActiveChildWindowReloadsThePage)
{
    saveFormat(QStringLiteral("first"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name", "City"});
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    // The host reuses the QMdiSubWindow a widget already sits in, or else adds one. It then
    // activates that subwindow, so each show makes it the active child.
    Screens::setChildHost([&area](QWidget *w) {
        auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
        if (!frame)
            frame = area.addSubWindow(w);
        frame->show();
        area.setActiveSubWindow(frame);
    });
    Screens::registerForm(
        QStringLiteral("Other"), [] { return new QWidget; }, Screens::Kind::Child);

    Screens::show(LabelPref::formName());
    settle();
    auto *page = Screens::find<LabelPref>(LabelPref::formName());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Combo3->currentText(), QStringLiteral("Clients"));
    EXPECT_EQ(rows(page).mid(0, 2), (QStringList{"Name", "City"}));

    QTest::mouseClick(page->Clear_b, Qt::LeftButton);
    EXPECT_EQ(rows(page).first(), QString());
    // Showing the other child and then the page again makes it active once more, which reloads the
    // saved lines, drops the Clear, and keeps a single entry in openLabelset.
    Screens::show(QStringLiteral("Other"));
    settle();
    Screens::show(LabelPref::formName());
    settle();
    EXPECT_EQ(rows(page).mid(0, 2), (QStringList{"Name", "City"})); // unsaved edits dropped, as on every activation
    EXPECT_EQ(page->openLabelset->count(), 1);
    Screens::unloadAll();
    settle();
    // The empty host restores the default handling for tests that follow.
    Screens::setChildHost({});
}

} // namespace

namespace {

TEST_F(LabelPrefTest, SaveRefusesWithItsMessagesAndWritesNothing)
{
    struct Case {
        const char *what;
        bool saved; // the table has a saved format
        bool lines; // a line is filled
        bool dymo;  // Dymo chosen while the catalogue has no Dymo row
        const char *message;
    };
    // The three cases reach the refusals one at a time: nothing saved for Clients, every line
    // cleared, and Dymo chosen with no Dymo stock.
    const Case cases[] = {
        {"no saved format", false, true, false, "Click new to save "},
        {"all lines empty", true, false, false, "Please enter fields"},
        {"no stock of the maker", true, true, true, "No label formats available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM lbl_save");
        if (c.saved)
            saveFormat(QStringLiteral("first"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
        if (c.dymo)
            sql("DELETE FROM LabelSpec WHERE description = 'DYMO'");
        auto *page = open();
        if (!c.lines)
            QTest::mouseClick(page->Clear_b, Qt::LeftButton);
        else if (!c.saved)
            addField(page, QStringLiteral("Name"), 1);
        if (c.dymo)
            QTest::mouseClick(page->dymo_o, Qt::LeftButton);
        // This is a snapshot of every saved format. After the refusal the same query must give the
        // same text, proving nothing was written.
        const QVariant before = scalar("SELECT group_concat(recdesc || ltype || field1) FROM lbl_save");
        prompts.clear();
        QTest::mouseClick(page->Command1, Qt::LeftButton); // OK runs Save
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(c.message)});
        // Save refusals carry this title, unlike Add's and Delete's, and saveOk reports the
        // failure.
        EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Lumenquill Wizard"));
        EXPECT_FALSE(page->saveOk());
        EXPECT_EQ(scalar("SELECT group_concat(recdesc || ltype || field1) FROM lbl_save"), before);
        settle();
        EXPECT_TRUE(Screens::isLoaded(LabelPref::formName()));
        Screens::unloadAll();
        settle();
    }
}

} // namespace
