/*
 * Tests formdesign's store functions over the form design tables. These cover the list of field
 * names, keywords in meta_tbl, page settings in htmlform_tbl, field rows in form_tbl keyed by
 * position with their options in form_sup_tbl keyed by name, and the copy of form_tbl into
 * final_form_tbl. Several tests use a trigger to make a write fail and then check that the earlier
 * rows survive.
 */
#include "support/testhome.h"

#include "core/formtables.h"
#include "formdesign/designstore.h"
#include "platform/lqerror.h"

using namespace formdesign;

namespace {

class DesignStoreTest : public TestHome {
protected:
    // Each built field has fquery 3, so copy_to_final_form treats them all as belonging to one
    // account.
    FieldRow field(const QString &name, int position, const QString &kind = QStringLiteral("Textbox"))
    {
        FieldRow f;
        f.fdesc = name;
        f.fftype = kind;
        f.fposition = position;
        f.fquery = 3;
        return f;
    }
    qint64 rows(const QString &table) { return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong(); }
};

// The second add is refused because names are compared without case. Clearing twice on empty
// tables is harmless. It keeps the number of meta_tbl rows but blanks every meta_desc, keeps the
// added field names, and leaves no page settings to read.
TEST_F(DesignStoreTest, ClearOnEmptyTablesKeepsKeywordRowsAndAddedNames)
{
    ASSERT_TRUE(add_field_name(QStringLiteral("Shoe size")));
    EXPECT_FALSE(add_field_name(QStringLiteral("shoe SIZE"))); // names compared without regard to case
    write_data(QStringLiteral("keywords"), QStringLiteral("widgets"));
    const qint64 metaRows = rows(QStringLiteral("meta_tbl"));

    core::clear_form_tables();
    core::clear_form_tables();

    EXPECT_EQ(rows(QStringLiteral("meta_tbl")), metaRows);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM meta_tbl WHERE meta_desc <> ''")).toInt(), 0);
    EXPECT_TRUE(field_name_list().contains(QStringLiteral("Shoe size")));
    EXPECT_FALSE(read_page_settings());
}

// The three store calls share one htmlform_tbl row: the first inserts it and the others update it.
// The description is trimmed. templateName stays null because nothing set it.
TEST_F(DesignStoreTest, PageSettingsUpdateTheOneRowOrInsertIt)
{
    store_colours(QStringLiteral("#FFFFCC"), QStringLiteral("#000080"));
    store_logo(QStringLiteral("logo.gif"), QStringLiteral(" Acme's logo "));
    store_htmlfile(QStringLiteral("contact"));
    EXPECT_EQ(rows(QStringLiteral("htmlform_tbl")), 1);
    const PageSettings p = *read_page_settings();
    EXPECT_EQ(p.htmlfile, QStringLiteral("contact"));
    EXPECT_EQ(p.description, QStringLiteral("Acme's logo")); // trimmed, apostrophe kept single
    EXPECT_EQ(p.bgcolor, QStringLiteral("#FFFFCC"));
    EXPECT_TRUE(p.templateName.isNull());

    store_htmlfile(QStringLiteral("own"), true); // the own-page path always inserts
    EXPECT_EQ(rows(QStringLiteral("htmlform_tbl")), 2);
}

// Saving at position 1 again replaces both that field's row and its options. field_names lists
// names in position order, so "First Name" from position 0 is untouched.
TEST_F(DesignStoreTest, FieldSavedAgainReplacesItsRowOnly)
{
    save_field(field(QStringLiteral("First Name"), 0));
    save_field(field(QStringLiteral("Colour"), 1, QStringLiteral("Menu")),
               QStringList{QStringLiteral("Red"), QStringLiteral("Don't know")});
    FieldRow again = field(QStringLiteral("Colour"), 1, QStringLiteral("Menu"));
    again.Fnull = true;
    save_field(again, QStringList{QStringLiteral("Blue")});

    EXPECT_EQ(field_names(), (QStringList{QStringLiteral("First Name"), QStringLiteral("Colour")}));
    EXPECT_TRUE(read_field(1)->Fnull);
    EXPECT_EQ(read_options(QStringLiteral("Colour")), QStringList{QStringLiteral("Blue")});
    EXPECT_EQ(read_field(0)->fdesc, QStringLiteral("First Name"));
}

// Options are keyed by field name, so renaming the field at position 0 leaves "Red" under Colour.
// count_name_elsewhere ignores case and skips the given position: Shade at 0 counts once when
// asked from position 1, and not at all from 0.
TEST_F(DesignStoreTest, RenamedFieldLeavesItsOldOptionsBehind)
{
    save_field(field(QStringLiteral("Colour"), 0, QStringLiteral("Menu")), QStringList{QStringLiteral("Red")});
    save_field(field(QStringLiteral("Shade"), 0, QStringLiteral("Menu")), QStringList{});
    EXPECT_TRUE(read_options(QStringLiteral("Shade")).isEmpty());
    EXPECT_EQ(read_options(QStringLiteral("Colour")), QStringList{QStringLiteral("Red")});
    EXPECT_EQ(count_name_elsewhere(QStringLiteral("shade"), 1), 1);
    EXPECT_EQ(count_name_elsewhere(QStringLiteral("Shade"), 0), 0);
}

// The first copy replaces account 3's rows. The second copy replaces them again instead of adding
// duplicates, so the count stays 2. Account 7's row is kept, but its flabel is reset to 0. A true
// flabel is stored as -1.
TEST_F(DesignStoreTest, FinalCopyKeepsTheLatestFieldsPerAccount)
{
    sql(QStringLiteral("INSERT INTO final_form_tbl (fdesc, fftype, fquery, flabel) VALUES ('First Name', "
                       "'Textbox', 7, -1)"));
    FieldRow a = field(QStringLiteral("First Name"), 0);
    a.flabel = true;
    save_field(a);
    save_field(field(QStringLiteral("E-mail"), 1));
    copy_to_final_form();
    copy_to_final_form();

    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM final_form_tbl WHERE fquery = 3")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM final_form_tbl WHERE fquery = 7")).toInt(), 1);
    // The earlier rows lose their label mark before the copy.
    EXPECT_EQ(scalar(QStringLiteral("SELECT flabel FROM final_form_tbl WHERE fquery = 7")).toInt(), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT flabel FROM final_form_tbl WHERE fquery = 3 AND fdesc = 'First Name'")).toInt(),
        -1);
}

// Keywords match by case-insensitive equality, so both writes update the same existing row. "key%"
// is not read as a pattern and doesn't touch that row, and the apostrophe in "O'Brien" is stored
// as is.
TEST_F(DesignStoreTest, KeywordStoredTwiceKeepsOneRowFoundByEquality)
{
    const qint64 before = rows(QStringLiteral("meta_tbl"));
    write_data(QStringLiteral("Keywords"), QStringLiteral("one"));
    write_data(QStringLiteral("KEYWORDS"), QStringLiteral("two"));
    EXPECT_EQ(rows(QStringLiteral("meta_tbl")), before);
    EXPECT_EQ(read_meta_row(QStringLiteral("keywords"))->meta_desc, QStringLiteral("two"));

    // A wildcard or apostrophe in the keyword is only a character.
    write_data(QStringLiteral("key%"), QStringLiteral("x"));
    write_data(QStringLiteral("O'Brien"), QStringLiteral("y"));
    EXPECT_EQ(rows(QStringLiteral("meta_tbl")), before + 2);
    EXPECT_EQ(read_meta_row(QStringLiteral("keywords"))->meta_desc, QStringLiteral("two"));
    EXPECT_EQ(read_meta_row(QStringLiteral("o'brien"))->meta_desc, QStringLiteral("y"));
}

// Counts fields with fdtype "yes" at positions other than the given one. The only such field sits
// at 2, so asking from 2 gives 0 and from 0 gives 1.
TEST_F(DesignStoreTest, CaptureCountIgnoresThePagesOwnPosition)
{
    FieldRow mail = field(QStringLiteral("E-mail"), 2);
    mail.fdtype = QStringLiteral("yes");
    save_field(mail);
    EXPECT_EQ(count_capture_elsewhere(2), 0);
    EXPECT_EQ(count_capture_elsewhere(0), 1);
}

TEST_F(DesignStoreTest, FieldSaveFailingHalfwayLeavesThePreviousRowAndOptions)
{
    save_field(field(QStringLiteral("Colour"), 0, QStringLiteral("Menu")),
               QStringList{QStringLiteral("Red"), QStringLiteral("Green")});
    // The insert of the new row fails after its options and the delete ran.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON form_tbl WHEN NEW.fftype = 'List' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(
        save_field(field(QStringLiteral("Colour"), 0, QStringLiteral("List")), QStringList{QStringLiteral("X")}),
        platform::LqError);

    ASSERT_TRUE(read_field(0));
    EXPECT_EQ(read_field(0)->fftype, QStringLiteral("Menu"));
    EXPECT_EQ(read_options(QStringLiteral("Colour")), (QStringList{QStringLiteral("Red"), QStringLiteral("Green")}));
}

// refill_fields swaps in the given fields and options in place of all existing ones. fstatus is
// stored as given, and the options lookup by name ignores case ("new" finds "New").
TEST_F(DesignStoreTest, RefillReplacesFieldsAndOptionsAtOnce)
{
    save_field(field(QStringLiteral("Old"), 0));
    FieldRow f = field(QStringLiteral("New"), 0, QStringLiteral("Checkbox"));
    f.fstatus = 4;
    refill_fields({f}, {OptionRow{QStringLiteral("New"), QStringLiteral("A & B"), std::nullopt}});
    EXPECT_EQ(field_names(), QStringList{QStringLiteral("New")});
    EXPECT_EQ(read_field(0)->fstatus.toInt(), 4);
    EXPECT_EQ(read_options(QStringLiteral("new")), QStringList{QStringLiteral("A & B")});
}

} // namespace
