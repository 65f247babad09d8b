/*
 * Tests MapDraft, the map under construction. It covers fields stored through storeField, the code
 * rows kept for fixed-code fields, and the checks for taken names and positions. It also covers
 * reopening a stored field, which emits fieldReopened and restores the reference-code state. The
 * fixture's store sets the draft's code lists before each storeField and passes an edited name
 * when a stored field is to be replaced rather than added. A last test covers the free functions
 * that map Line<n> positions to Separator<n> numbers and code kinds to captions.
 */
#include "mapping/mapdraft.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace mapping;

namespace {

// Field names in the order the list holds them, so whole orders compare in one expectation.
QStringList names(const QList<MapField> &fields)
{
    QStringList list;
    for (const MapField &f : fields)
        list.append(f.fieldname);
    return list;
}

class MapDraftTest : public ::testing::Test {
protected:
    MapDraft draft;

    // kind becomes the field's reference-code text, and the codes flag is true only for kind 1,
    // fixed values. edited names the field being replaced and is empty for a new field.
    void store(const QString &name, const QString &position, int kind = 0, const QStringList &descs = {},
               const QStringList &codes = {}, const QString &edited = {})
    {
        draft.map_code_descs = descs;
        draft.map_code_values = codes;
        draft.storeField({name, position, QString(), QString::number(kind), QString()}, edited, kind == 1);
    }
};

TEST_F(MapDraftTest, LatestFieldOnTopAndSaveOrderFromTheBottom)
{
    store(QStringLiteral("A"), QStringLiteral("Line1"));
    store(QStringLiteral("B"), QStringLiteral("Line2"));
    store(QStringLiteral("C"), QStringLiteral("Line3"));
    // fields() lists the newest field first, while fieldsInSaveOrder() lists the oldest first.
    EXPECT_EQ(names(draft.fields()), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(names(draft.fieldsInSaveOrder()), (QStringList{"A", "B", "C"}));

    // B opened again and saved again comes after every field not touched since.
    store(QStringLiteral("B"), QStringLiteral("Line2"), 0, {}, {}, QStringLiteral("b"));
    // The edited name b matches B regardless of case, so B is replaced rather than duplicated and
    // moves to the end of the save order.
    EXPECT_EQ(names(draft.fieldsInSaveOrder()), (QStringList{"A", "C", "B"}));
}

TEST_F(MapDraftTest, CodesGoOnTopOneByOneAndAreReplacedWithTheirField)
{
    store(QStringLiteral("A"), QStringLiteral("Line1"), 1, {"p"}, {"P1"});
    store(QStringLiteral("B"), QStringLiteral("Line2"), 1, {"x", "y"}, {"X1", "Y1"});
    ASSERT_EQ(draft.codes().size(), 3);
    // Codes go on top one at a time, so B's y, entered last, comes first, then x, then A's single
    // code.
    EXPECT_EQ(draft.codes().at(0).referenceValue, QStringLiteral("y"));
    EXPECT_EQ(draft.codes().at(1).referenceValue, QStringLiteral("x"));
    EXPECT_EQ(draft.codes().at(2).fieldname, QStringLiteral("A"));

    // Editing B again under a new name drops all of B's codes (any case) and writes the new ones.
    store(QStringLiteral("Colour"), QStringLiteral("Line2"), 1, {"z"}, {"Z1"}, QStringLiteral("b"));
    // Colour takes B's place, and B's two codes give way to Colour's one, which leaves A's code
    // and Colour's.
    EXPECT_EQ(names(draft.fields()), (QStringList{"Colour", "A"}));
    ASSERT_EQ(draft.codes().size(), 2);
    EXPECT_EQ(draft.codes().at(0).fieldname, QStringLiteral("Colour"));
    // codesOf compares field names with the case sensitivity it is given, so colour finds Colour
    // only case-insensitively.
    EXPECT_EQ(draft.codesOf(QStringLiteral("B"), Qt::CaseInsensitive).size(), 0);
    EXPECT_EQ(draft.codesOf(QStringLiteral("colour"), Qt::CaseSensitive).size(), 0);
    EXPECT_EQ(draft.codesOf(QStringLiteral("colour"), Qt::CaseInsensitive).size(), 1);
}

TEST_F(MapDraftTest, FixedCodesWithoutPairsAndOtherKindsWriteNoCodeRows)
{
    // Neither kind 1 without pairs nor kind 2 with pairs produces a code row. Only fixed codes
    // that come with pairs write rows.
    store(QStringLiteral("A"), QStringLiteral("Line1"), 1);
    store(QStringLiteral("B"), QStringLiteral("Line2"), 2, {"x"}, {"X1"});
    EXPECT_TRUE(draft.codes().isEmpty());
    // fields().at(1) is A, the older field, and its reference code is the kind text "1".
    EXPECT_EQ(draft.fields().at(1).referenceCode, QStringLiteral("1"));
}

TEST_F(MapDraftTest, TakenNamesAndPositionsSkipTheFieldBeingEdited)
{
    store(QStringLiteral("Town"), QStringLiteral("Line4"));
    // Names and positions compare case-insensitively. The second argument names the field being
    // edited, which the check skips, also regardless of case.
    EXPECT_TRUE(draft.nameTaken(QStringLiteral("TOWN"), QString()));
    EXPECT_TRUE(draft.positionTaken(QStringLiteral("line4"), QString()));
    EXPECT_FALSE(draft.nameTaken(QStringLiteral("TOWN"), QStringLiteral("town")));
    // Line4 belongs to Town, the field being edited, so it does not count as taken.
    EXPECT_FALSE(draft.positionTaken(QStringLiteral("Line4"), QStringLiteral("TOWN")));
    EXPECT_FALSE(draft.positionTaken(QStringLiteral("Line5"), QString()));
}

TEST_F(MapDraftTest, ReopeningAFieldRestoresItsReferenceCodes)
{
    store(QStringLiteral("A"), QStringLiteral("Line1"));
    store(QStringLiteral("B"), QStringLiteral("Line12"), 1, {"x", "y"}, {"X1", "Y1"});
    store(QStringLiteral("C"), QStringLiteral("Line3"), 2);
    // The spy records each fieldReopened emission so its FieldReopen payload can be checked.
    QSignalSpy spy(&draft, &MapDraft::fieldReopened);

    // The state is cleared first, so the checks below show that reopening B sets it.
    draft.map_code_kind = 0;
    draft.map_codes_given = false;
    ASSERT_TRUE(draft.reopenField(QStringLiteral("B")));
    ASSERT_EQ(spy.count(), 1);
    auto reopen = spy.at(0).at(0).value<FieldReopen>();
    EXPECT_EQ(reopen.name, QStringLiteral("B"));
    // The payload gives the position as its Separator number: Line12 becomes Separator12.
    EXPECT_EQ(reopen.fieldNumber, QStringLiteral("Separator12"));
    EXPECT_TRUE(reopen.codeTicked);
    EXPECT_EQ(draft.map_code_kind, 1);
    EXPECT_TRUE(draft.map_codes_given);
    EXPECT_EQ(draft.map_code_descs, (QStringList{"y", "x"})); // code-list order
    EXPECT_EQ(draft.map_code_values, (QStringList{"Y1", "X1"}));

    // Saved again unchanged, the field keeps its codes.
    draft.storeField(draft.fields().at(1), QStringLiteral("B"), true);
    // Passing the field with its own name as edited and the codes flag true rewrites B's two code
    // rows instead of dropping them.
    EXPECT_EQ(draft.codesOf(QStringLiteral("B"), Qt::CaseSensitive).size(), 2);

    ASSERT_TRUE(draft.reopenField(QStringLiteral("C")));
    // A dynamically generated field, kind 2, sets map_code_kind to 2 and ticks the code box
    // although it has no code rows.
    EXPECT_EQ(draft.map_code_kind, 2);
    EXPECT_TRUE(spy.at(1).at(0).value<FieldReopen>().codeTicked);

    // A field without a code leaves the reference-code state alone.
    draft.map_codes_given = false;
    ASSERT_TRUE(draft.reopenField(QStringLiteral("A")));
    EXPECT_FALSE(spy.at(2).at(0).value<FieldReopen>().codeTicked);
    // A's kind 0 leaves map_code_kind at C's 2 and map_codes_given false.
    EXPECT_EQ(draft.map_code_kind, 2);
    EXPECT_FALSE(draft.map_codes_given);

    // An unknown name returns false and emits nothing, so the spy stays at three.
    EXPECT_FALSE(draft.reopenField(QStringLiteral("nosuch")));
    EXPECT_EQ(spy.count(), 3);
}

TEST(MapDraftNames, PositionsAndCaptions)
{
    EXPECT_EQ(field_number_of(QStringLiteral("Line7")), QStringLiteral("Separator7"));
    EXPECT_EQ(position_of(QStringLiteral("sEPARATOR7")), QStringLiteral("Line7"));
    // Only the leading Separator is replaced, regardless of case: Separator1Separator gives
    // Line1Separator.
    EXPECT_EQ(position_of(QStringLiteral("Separator1Separator")), QStringLiteral("Line1Separator"));
    EXPECT_EQ(reference_code_caption(QStringLiteral("0")), QStringLiteral("None"));
    EXPECT_EQ(reference_code_caption(QStringLiteral("1")), QStringLiteral("Fixed values"));
    EXPECT_EQ(reference_code_caption(QStringLiteral("2")), QStringLiteral("Dynamically generated"));
}

} // namespace
