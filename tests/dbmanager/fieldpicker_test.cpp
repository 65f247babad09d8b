/*
 * Tests FieldPickerModel, which moves names from an available list into an ordered chosen list,
 * tracks both selections, returns a Message rather than showing it, and keeps an arrows flag that
 * only some steps re-evaluate. It also tests the FieldPicker widget, which wraps the model with
 * buttons and sends messages through prompts. Each model test sets lists and selections, calls
 * add, remove, up or down, and checks lists, selections, message and arrows. The Full and
 * PositionKeeping configs differ on an empty selection, on positions and on arrows.
 */
#include "dbmanager/fieldpickermodel.h"
#include "dbmanager/ui/fieldpicker.h"
#include "support/testhome.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace dbmanager;
using Msg = FieldPickerModel::Message;
using Config = FieldPickerModel::Config;

namespace {

// Neither setter evaluates the arrows, as ArrowsAfterPrefillWaitForEvaluation shows.
FieldPickerModel picker(const QStringList &available, const QStringList &chosen, Config config = Config::Full)
{
    FieldPickerModel m(config);
    m.setAvailable(available);
    m.setChosen(chosen);
    return m;
}

TEST(FieldPickerModel, AddingANameAlreadyChosenSaysSoAndChangesNothing)
{
    auto m = picker({"name", "email", "city"}, {"name", "email"});
    m.setAvailableSelection({1});
    m.setChosenSelection({0});
    // Index 1 is email, already chosen: the add stops with a message and leaves lists, both
    // selections and the arrows untouched.
    EXPECT_EQ(m.add(), Msg::AlreadySelected);
    EXPECT_EQ(FieldPickerModel::messageText(Msg::AlreadySelected),
              QStringLiteral("You have already selected the field"));
    EXPECT_EQ(m.chosen(), (QStringList{"name", "email"}));
    EXPECT_EQ(m.availableSelection(), QList<int>{1});
    EXPECT_EQ(m.chosenSelection(), QList<int>{0});
    EXPECT_FALSE(m.arrowsEnabled()); // not evaluated
}

TEST(FieldPickerModel, NamesDifferingInCaseAreTwoNames)
{
    auto m = picker({"Email"}, {"email"});
    m.setAvailableSelection({0});
    // Matching is case-sensitive, so Email is added beside email; a successful add then selects
    // the first item of each list and turns the arrows on with two names chosen.
    EXPECT_EQ(m.add(), Msg::None);
    EXPECT_EQ(m.chosen(), (QStringList{"email", "Email"}));
    EXPECT_TRUE(m.arrowsEnabled());
    // Closing step: only the first item of each list selected.
    EXPECT_EQ(m.chosenSelection(), QList<int>{0});
    EXPECT_EQ(m.availableSelection(), QList<int>{0});
}

TEST(FieldPickerModel, MessagesForNothingToAddOrRemove)
{
    auto empty = picker({}, {});
    EXPECT_EQ(empty.add(), Msg::SelectAField);
    EXPECT_EQ(FieldPickerModel::messageText(Msg::SelectAField), QStringLiteral("Please Select a field"));

    auto noneSelected = picker({"a", "b"}, {});
    // In the Full config, names present but none selected still asks for a selection, and nothing
    // is added.
    EXPECT_EQ(noneSelected.add(), Msg::SelectAField);
    EXPECT_TRUE(noneSelected.chosen().isEmpty());

    auto nothingChosen = picker({"a", "b"}, {});
    EXPECT_EQ(nothingChosen.remove(), Msg::NothingToRemove);
    EXPECT_EQ(FieldPickerModel::messageText(Msg::NothingToRemove), QStringLiteral("No field to be removed"));
    // Even this failed remove resets the available selection to the first item.
    EXPECT_EQ(nothingChosen.availableSelection(), QList<int>{0});
}

TEST(FieldPickerModel, RemoveWithNothingSelectedRemovesNothingAndReselectsFirsts)
{
    auto m = picker({"a", "b", "c"}, {"b", "c"});
    // With no chosen selection nothing is removed, yet the call returns None and resets both
    // selections. The arrows follow the count: two names turn them on, one or none turn them off.
    EXPECT_EQ(m.remove(), Msg::None);
    EXPECT_EQ(m.chosen(), (QStringList{"b", "c"}));
    EXPECT_EQ(m.chosenSelection(), QList<int>{0});
    EXPECT_EQ(m.availableSelection(), QList<int>{0});
    EXPECT_TRUE(m.arrowsEnabled());

    m.setChosenSelection({0});
    m.remove();
    EXPECT_EQ(m.chosen(), QStringList{"c"});
    EXPECT_FALSE(m.arrowsEnabled());
    m.setChosenSelection({0});
    m.remove();
    EXPECT_TRUE(m.chosen().isEmpty());
    EXPECT_FALSE(m.arrowsEnabled());
}

TEST(FieldPickerModel, UpAndDownMoveTheCurrentName)
{
    struct Step {
        bool up;
        QStringList chosen;
        int selected;
    };
    auto m = picker({}, {"a", "b", "c"});
    m.setChosenSelection({2});
    // From c selected at index 2, up moves it to 1, then 0, then stays; down brings it back to 1,
    // then 2, then stays. The selection follows the moved name.
    const Step steps[] = {
        {true, {"a", "c", "b"}, 1},  {true, {"c", "a", "b"}, 0},  {true, {"c", "a", "b"}, 0},  // top: nothing
        {false, {"a", "c", "b"}, 1}, {false, {"a", "b", "c"}, 2}, {false, {"a", "b", "c"}, 2}, // bottom: nothing
    };
    for (const Step &s : steps) {
        s.up ? m.up() : m.down();
        EXPECT_EQ(m.chosen(), s.chosen);
        EXPECT_EQ(m.chosenSelection(), QList<int>{s.selected});
    }
    EXPECT_FALSE(m.arrowsEnabled()); // Up and Down never evaluate the arrows
}

TEST(FieldPickerModel, ArrowsAfterPrefillWaitForEvaluation)
{
    auto m = picker({"a"}, {"x", "y"});
    EXPECT_FALSE(m.arrowsEnabled());
    m.evaluateArrows();
    EXPECT_TRUE(m.arrowsEnabled());
}

TEST(FieldPickerModel, ANameCanBeChosenRemovedAndChosenAgain)
{
    auto m = picker({"a", "b"}, {});
    for (int row : {0, 1}) {
        m.setAvailableSelection({row});
        m.add();
    }
    m.setChosenSelection({0});
    m.remove();
    m.setAvailableSelection({0});
    m.add();
    // A re-added name goes to the end of chosen, and adding or removing never changes the
    // available list.
    EXPECT_EQ(m.chosen(), (QStringList{"b", "a"}));
    EXPECT_EQ(m.available(), (QStringList{"a", "b"}));
}

TEST(FieldPickerModel, SeveralSelectedAreAddedInListOrderUntilOneIsChosenAlready)
{
    auto m = picker({"A", "B", "C"}, {});
    // Selection {2, 0} adds A before C: names go in available-list order, not selection order.
    m.setAvailableSelection({2, 0});
    m.add();
    EXPECT_EQ(m.chosen(), (QStringList{"A", "C"}));
    EXPECT_TRUE(m.arrowsEnabled());

    auto stop = picker({"A", "B", "C"}, {"C"});
    stop.setAvailableSelection({1, 2});
    // B is appended, then C hits AlreadySelected and ends the add; this message path leaves the
    // arrows off though two names are chosen.
    EXPECT_EQ(stop.add(), Msg::AlreadySelected);
    EXPECT_EQ(stop.chosen(), (QStringList{"C", "B"}));
    EXPECT_EQ(stop.chosenSelection(), QList<int>{1}); // the appended entry shows selected
    EXPECT_FALSE(stop.arrowsEnabled());

    auto remove = picker({}, {"1", "2", "3", "4"});
    remove.setChosenSelection({1, 2});
    // Rows 1 and 2 hold 2 and 3, so 1 and 4 remain.
    remove.remove();
    EXPECT_EQ(remove.chosen(), (QStringList{"1", "4"}));
}

TEST(FieldPickerModel, PositionKeepingFormKeepsAvailablePositions)
{
    auto m = picker({"Name", "Street", "City"}, {}, Config::PositionKeeping);
    // Unlike Full, PositionKeeping gives no message when names exist but none is selected; with no
    // names at all it still asks for one.
    EXPECT_EQ(m.add(), Msg::None); // names present, none selected: silent
    EXPECT_TRUE(m.chosen().isEmpty());
    m.setAvailableSelection({2});
    m.add();
    m.setAvailableSelection({0});
    m.add();
    EXPECT_EQ(m.chosen(), (QStringList{"City", "Name"}));
    // Positions are 1-based indexes into available: City at index 2 gives 3, Name at 0 gives 1,
    // and each is removed with its name.
    EXPECT_EQ(m.positions(), (QStringList{"3", "1"}));
    EXPECT_FALSE(m.arrowsEnabled());
    m.setChosenSelection({0});
    m.remove();
    EXPECT_EQ(m.chosen(), QStringList{"Name"});
    EXPECT_EQ(m.positions(), QStringList{"1"});

    auto empty = picker({}, {}, Config::PositionKeeping);
    EXPECT_EQ(empty.add(), Msg::SelectAField);
}

class FieldPickerWidgetTest : public TestHome {};

TEST_F(FieldPickerWidgetTest, ButtonsDriveTheListsAndMessagesGoThroughPrompts)
{
    FieldPicker w(FieldPicker::Names{}, Config::Full, false);
    w.setAvailable({"Name", "City", "Zip"});
    w.show();
    EXPECT_EQ(w.availableList()->objectName(), QStringLiteral("sourcetbl_l"));
    EXPECT_EQ(w.availableList()->headerItem()->text(0), QStringLiteral("Source Fields"));
    EXPECT_FALSE(w.upButton()->isEnabled());

    w.availableList()->setCurrentItem(w.availableList()->topLevelItem(1));
    w.addButton()->click();
    w.availableList()->setCurrentItem(w.availableList()->topLevelItem(2));
    w.addButton()->click();
    EXPECT_EQ(w.chosen(), (QStringList{"City", "Zip"}));
    EXPECT_TRUE(w.upButton()->isEnabled());
    EXPECT_TRUE(w.downButton()->isEnabled());

    // The first available item is selected again: adding it twice says so.
    w.addButton()->click();
    // The first click added Name; this one finds it chosen, and the model's message text is what
    // prompts records.
    w.addButton()->click();
    EXPECT_EQ(prompts.messages(), QStringList{"You have already selected the field"});
    EXPECT_EQ(w.chosen(), (QStringList{"City", "Zip", "Name"}));

    w.chosenList()->setCurrentItem(w.chosenList()->topLevelItem(2));
    w.upButton()->click();
    EXPECT_EQ(w.chosen(), (QStringList{"City", "Name", "Zip"}));
    // The selection follows Name to its new row.
    EXPECT_EQ(w.chosenList()->selectedItems().value(0)->text(0), QStringLiteral("Name"));
}

TEST_F(FieldPickerWidgetTest, ClickOnThePrefilledChosenListEnablesTheArrows)
{
    FieldPicker w(FieldPicker::Names{}, Config::Full, false);
    w.setChosen({"x", "y"});
    w.show();
    EXPECT_FALSE(w.upButton()->isEnabled());
    // A click on the chosen list's viewport evaluates the arrows, which setChosen alone did not.
    QTest::mouseClick(w.chosenList()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w.upButton()->isEnabled());
}

TEST_F(FieldPickerWidgetTest, PositionKeepingFormHasNoArrows)
{
    FieldPicker w(FieldPicker::Names{}, Config::PositionKeeping, true);
    w.show();
    // PositionKeeping hides both arrow buttons, and its available list takes several selected
    // items at once.
    EXPECT_TRUE(w.upButton()->isHidden());
    EXPECT_TRUE(w.downButton()->isHidden());
    EXPECT_EQ(w.availableList()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

} // namespace
