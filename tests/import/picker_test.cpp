/*
 * Checks FieldPickerModel set up as the import screens use it: a table of cases runs Add, Remove,
 * Up and Down on given lists and checks each step's message, the chosen list left and whether the
 * arrows are enabled. A second test checks that entries with the same text but different keys stay
 * apart.
 */
#include "dbmanager/fieldpickermodel.h"

#include <gtest/gtest.h>

using dbmanager::FieldPickerModel;
using Msg = FieldPickerModel::Message;

namespace {

// The import pickers: arrows, quiet Add without a selection, entries told by key.
FieldPickerModel importPicker(const QStringList &available, const QStringList &keys = {})
{
    FieldPickerModel m(FieldPickerModel::Config::Full);
    // Add without a selection then says nothing, unless the available list is empty, which still
    // gives SelectAField.
    m.setQuietWithoutSelection(true);
    // Without keys each entry's text is its key.
    m.setAvailable(available, keys.isEmpty() ? available : keys);
    return m;
}

TEST(ImportPicker, Cases)
{
    struct Step {
        enum Op { Add, Remove, Up, Down } op;
        QList<int> select; // available rows for Add, chosen rows for Remove/Up/Down
        Msg said;
    };
    struct Case {
        const char *name;
        QStringList available;
        QStringList chosenBefore;
        QList<Step> steps;
        QStringList chosenAfter;
        bool arrows;
    };
    // Each case starts from a fresh model; in B appended then C refused, C is already chosen, so
    // adding rows 1 and 2 appends B and reports AlreadySelected, leaving C, B.
    const Case cases[] = {
        {"A and C added", {"A", "B", "C"}, {}, {{Step::Add, {0, 2}, Msg::None}}, {"A", "C"}, true},
        {"B appended then C refused",
         {"A", "B", "C"},
         {"C"},
         {{Step::Add, {1, 2}, Msg::AlreadySelected}},
         {"C", "B"},
         false},
        {"case-sensitive", {"Name"}, {"name"}, {{Step::Add, {0}, Msg::None}}, {"name", "Name"}, true},
        {"empty available", {}, {}, {{Step::Add, {}, Msg::SelectAField}}, {}, false},
        {"none selected says nothing", {"A", "B"}, {}, {{Step::Add, {}, Msg::None}}, {}, false},
        {"remove from empty", {"A"}, {}, {{Step::Remove, {}, Msg::NothingToRemove}}, {}, false},
        {"remove 2 and 3 of 4", {"A"}, {"A", "B", "C", "D"}, {{Step::Remove, {1, 2}, Msg::None}}, {"A", "D"}, true},
        {"down then up", {"A"}, {"A", "B", "C"}, {{Step::Down, {1}, Msg::None}}, {"A", "C", "B"}, false},
        {"up on first, down on last",
         {"A"},
         {"A", "B"},
         {{Step::Up, {0}, Msg::None}, {Step::Down, {1}, Msg::None}},
         {"A", "B"},
         false},
    };
    for (const Case &c : cases) {
        FieldPickerModel m = importPicker(c.available);
        m.setChosen(c.chosenBefore);
        for (const Step &s : c.steps) {
            // Up and Down return no message, so their steps expect None.
            Msg said = Msg::None;
            switch (s.op) {
            case Step::Add:
                m.setAvailableSelection(s.select);
                said = m.add();
                break;
            case Step::Remove:
                m.setChosenSelection(s.select);
                said = m.remove();
                break;
            case Step::Up:
                m.setChosenSelection(s.select);
                m.up();
                break;
            case Step::Down:
                m.setChosenSelection(s.select);
                m.down();
                break;
            }
            // Compared as ints, so a failure prints plain numbers.
            EXPECT_EQ(int(said), int(s.said)) << c.name;
        }
        EXPECT_EQ(m.chosen(), c.chosenAfter) << c.name;
        EXPECT_EQ(m.arrowsEnabled(), c.arrows) << c.name;
    }
}

// Two numbered columns shown by one description are two entries.
TEST(ImportPicker, EntriesToldByTheirKey)
{
    FieldPickerModel m = importPicker({"Form field 3", "Form field 3", "Name"}, {"FIELD_3", "FIELD_03", "Name"});
    m.setAvailableSelection({0, 1});
    EXPECT_EQ(int(m.add()), int(Msg::None));
    EXPECT_EQ(m.chosenKeys(), (QStringList{"FIELD_3", "FIELD_03"}));
    m.setAvailableSelection({1});
    // Row 1's key FIELD_03 is chosen already, so the refusal goes by key though both rows read
    // alike.
    EXPECT_EQ(int(m.add()), int(Msg::AlreadySelected));
    m.setChosenSelection({1}, 1);
    m.up();
    EXPECT_EQ(m.chosenKeys(), (QStringList{"FIELD_03", "FIELD_3"}));
    m.setChosenSelection({0});
    // After the move row 0 holds FIELD_03, so FIELD_3 is left.
    m.remove();
    EXPECT_EQ(m.chosenKeys(), QStringList{"FIELD_3"});
}

} // namespace
