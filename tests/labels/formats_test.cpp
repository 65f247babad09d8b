/*
 * Tests label format storage. read_catalogue splits LabelSpec into Avery and Dymo lists.
 * add_to_line caps a label line at three column names. offered_columns gives the user columns of a
 * registered table. check_type_name refuses type names carrying path characters. The save, find
 * and list functions keep the current-format marks in lbl_save and table_list_tbl consistent.
 */
#include "labels/catalogue.h"
#include "labels/formats.h"
#include "labelsfixture.h"
#include "platform/lqerror.h"

using namespace labels;

namespace {

class FormatsTest : public LabelsTest {};

TEST_F(FormatsTest, CatalogueSortsRowsByMakerAndNamesTheirTypes)
{
    // The shipped rows are cleared so that only the six rows below are read.
    sql("DELETE FROM LabelSpec");
    struct Row {
        QVariant description;
        const char *code;
        QVariant size;
    };
    // Only a description equal to "Dymo", ignoring case, goes to the Dymo list; "DYMO " with a
    // trailing blank and "DYMO Plus" go to Avery. Dymo types lose every ".lwt" and ".lwa" in any
    // case ("ab.lwacd.Lwt" gives "abcd"), while Avery keeps the code whole ("Avery 5160.lwa").
    const Row rows[] = {
        {QStringLiteral("dymo"), "30252.LWT", QStringLiteral("dymo size")},
        {QStringLiteral("Avery"), "5160.lwa", QStringLiteral("avery size")},
        {QStringLiteral("DYMO "), "x", QStringLiteral("trailing blank")},
        {QStringLiteral("DYMO Plus"), "y", QStringLiteral("more text")},
        {QVariant(), "z", QVariant()}, // NULLs read as empty, the reading goes on
        {QStringLiteral("Dymo"), "ab.lwacd.Lwt", QStringLiteral("inside")},
    };
    for (const Row &r : rows)
        sql("INSERT INTO LabelSpec (description, product_code, Product_size_text) VALUES (?,?,?)",
            {r.description, QString::fromLatin1(r.code), r.size});

    const Catalogue c = read_catalogue();
    ASSERT_EQ(c.dymo.size(), 2);
    EXPECT_EQ(c.dymo[0].type, QStringLiteral("Dymo 30252"));
    EXPECT_EQ(c.dymo[0].size, QStringLiteral("dymo size"));
    EXPECT_EQ(c.dymo[1].type, QStringLiteral("Dymo abcd"));
    ASSERT_EQ(c.avery.size(), 4);
    EXPECT_EQ(c.avery[0].type, QStringLiteral("Avery 5160.lwa"));
    EXPECT_EQ(c.avery[1].type, QStringLiteral("Avery x"));
    EXPECT_EQ(c.avery[2].type, QStringLiteral("Avery y"));
    EXPECT_EQ(c.avery[3].type, QStringLiteral("Avery z"));
    // A NULL size reads as an empty string rather than stopping the read.
    EXPECT_EQ(c.avery[3].size, QString());
}

// The shipped catalogue holds 12 Avery sheets and 4 Dymo rolls, with 5160 and 30252 first.
TEST_F(FormatsTest, ShippedCatalogueListsSheetsAndRolls)
{
    const Catalogue c = read_catalogue();
    EXPECT_EQ(c.avery.size(), 12);
    EXPECT_EQ(c.dymo.size(), 4);
    EXPECT_EQ(c.avery.first().type, QStringLiteral("Avery 5160"));
    EXPECT_EQ(c.dymo.first().type, QStringLiteral("Dymo 30252"));
}

// Names are appended with commas and repeats are allowed. The fourth name is refused and the line
// is left as it was.
TEST_F(FormatsTest, AddToLineKeepsThreeNamesAtMost)
{
    QString line;
    EXPECT_TRUE(add_to_line(line, QStringLiteral("A")));
    EXPECT_EQ(line, QStringLiteral("A"));
    EXPECT_TRUE(add_to_line(line, QStringLiteral("B")));
    EXPECT_TRUE(add_to_line(line, QStringLiteral("A")));
    EXPECT_EQ(line, QStringLiteral("A,B,A"));
    EXPECT_FALSE(add_to_line(line, QStringLiteral("C")));
    EXPECT_EQ(line, QStringLiteral("A,B,A"));
}

TEST_F(FormatsTest, AddOffersUserColumnsOfRegisteredTablesOnly)
{
    makeTable(QStringLiteral("Clients"), {QStringLiteral("Name")});
    // The table name is matched without regard to surrounding blanks or case.
    EXPECT_EQ(offered_columns(QStringLiteral(" clients ")), (QStringList{"Name"}));
    // Only the exact spelling hides the received date; subject and e-mail in any case.
    sql("CREATE TABLE Odd (message_id INTEGER, LQX_STATUS TEXT, LQX_RECDATE TEXT, Lqx_Subject TEXT, LQX_email TEXT, "
        "City TEXT)");
    sql("INSERT INTO table_list_tbl (table_name, lastformat) VALUES ('Odd', 0)");
    // message_id in this exact spelling is hidden, like subject and e-mail. LQX_STATUS and
    // LQX_RECDATE in upper case are offered.
    EXPECT_EQ(offered_columns(QStringLiteral("Odd")), (QStringList{"LQX_STATUS", "LQX_RECDATE", "City"}));

    // An unregistered table and an SQL-laden name both throw LqError instead of being read.
    makeTable(QStringLiteral("Loose"), {QStringLiteral("Name")}, false);
    EXPECT_THROW(offered_columns(QStringLiteral("Loose")), platform::LqError);
    EXPECT_THROW(offered_columns(QStringLiteral("Clients; DROP TABLE lbl_save")), platform::LqError);
}

TEST_F(FormatsTest, TypeNamesThatLeaveTheProgramFolderAreRefused)
{
    // A slash, a backslash, "..", or a tab makes the returned message non-empty. Blanks and single
    // dots are accepted.
    for (const char *bad : {"../x", "Avery/5160", "a\\b", "x..y", "tab\there"})
        EXPECT_FALSE(check_type_name(QString::fromLatin1(bad)).isEmpty()) << bad;
    for (const char *good : {"Avery 5160", "Dymo 30252", "Avery L7160.v2"})
        EXPECT_TRUE(check_type_name(QString::fromLatin1(good)).isEmpty()) << good;
}

TEST_F(FormatsTest, SaveKeepsOneCurrentRowPerTableAndMarksItsTable)
{
    makeTable(QStringLiteral("A"), {QStringLiteral("Name")});
    makeTable(QStringLiteral("B"), {QStringLiteral("Name")});
    // Before the save, A carries the lastformat mark, a1 is current for A, b1 is current for B,
    // and b2 is a second, non-current B format.
    sql("UPDATE table_list_tbl SET lastformat = -1 WHERE table_name = 'A'");
    saveFormat(QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("Avery 5160"), {"Name"}, true);
    saveFormat(QStringLiteral("b1"), QStringLiteral("B"), QStringLiteral("Avery 5160"), {"Name"}, true);
    saveFormat(QStringLiteral("b2"), QStringLiteral("B"), QStringLiteral("Avery 5160"), {"Name"}, false);

    LabelFormat f;
    f.recdesc = QStringLiteral("b2");
    f.table_name = QStringLiteral("B");
    f.ltype = QStringLiteral("Avery L7160");
    f.lsize = QStringLiteral("63.5 x 38.1");
    f.lines[0] = QStringLiteral("Name");
    // Saving b2 makes it B's only current row and stores its new type. Its empty line is stored as
    // "" rather than NULL. A's current row is left alone, the single lastformat mark moves from A
    // to B, and contact_tables then lists B first.
    save_format(f);

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lbl_save WHERE table_name='B' AND lastsaved=-1").toInt(), 1);
    EXPECT_EQ(scalar("SELECT recdesc FROM lbl_save WHERE table_name='B' AND lastsaved=-1").toString(), "b2");
    EXPECT_EQ(scalar("SELECT ltype FROM lbl_save WHERE recdesc='b2'").toString(), "Avery L7160");
    EXPECT_EQ(scalar("SELECT field2 FROM lbl_save WHERE recdesc='b2'").toString(), "");
    EXPECT_FALSE(scalar("SELECT field2 FROM lbl_save WHERE recdesc='b2'").isNull());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM lbl_save WHERE table_name='A' AND lastsaved=-1").toInt(), 1);
    EXPECT_EQ(scalar("SELECT table_name FROM table_list_tbl WHERE lastformat=-1").toString(), "B");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM table_list_tbl WHERE lastformat=-1").toInt(), 1);
    EXPECT_EQ(contact_tables().first(), QStringLiteral("B"));
}

TEST_F(FormatsTest, AFailingSaveWritesNothing)
{
    makeTable(QStringLiteral("A"), {QStringLiteral("Name")});
    saveFormat(QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("Avery 5160"), {"Name"}, true);
    // The trigger refuses every insert into lbl_save. The failed save keeps a1's old type and
    // current mark and leaves no table marked. A failed insert_new_format keeps a1 current as
    // well.
    sql("CREATE TRIGGER no_insert BEFORE INSERT ON lbl_save BEGIN SELECT RAISE(ABORT, 'refused'); END");
    LabelFormat f;
    f.recdesc = QStringLiteral("a1");
    f.table_name = QStringLiteral("A");
    f.ltype = QStringLiteral("Avery L7160");
    EXPECT_THROW(save_format(f), platform::LqError);
    EXPECT_EQ(scalar("SELECT ltype FROM lbl_save WHERE recdesc='a1' AND lastsaved=-1").toString(), "Avery 5160");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM table_list_tbl WHERE lastformat=-1").toInt(), 0);
    f.recdesc = QStringLiteral("a2");
    EXPECT_THROW(insert_new_format(f), platform::LqError);
    EXPECT_EQ(scalar("SELECT recdesc FROM lbl_save WHERE lastsaved=-1").toString(), "a1");
}

TEST_F(FormatsTest, SavedNamesListTheCurrentFirst)
{
    makeTable(QStringLiteral("A"), {QStringLiteral("Name")});
    saveFormat(QStringLiteral("one"), QStringLiteral("A"), QStringLiteral("Avery 5160"), {"Name"}, false);
    saveFormat(QStringLiteral("two"), QStringLiteral("A"), QStringLiteral("Avery 5160"), {"Name"}, true);
    saveFormat(QStringLiteral("three"), QStringLiteral("A"), QStringLiteral("Avery 5160"), {"Name"}, false);
    // The lowercase "a" still finds table A. The current format "two" comes first with index 0,
    // and the others follow. name_exists ignores case, and find_format needs the matching table.
    const SavedNames s = saved_names(QStringLiteral("a"));
    EXPECT_EQ(s.names, (QStringList{"two", "one", "three"}));
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(current_format(QStringLiteral("A"))->recdesc, QStringLiteral("two"));
    EXPECT_TRUE(name_exists(QStringLiteral("TWO")));
    EXPECT_FALSE(find_format(QStringLiteral("two"), QStringLiteral("B")).has_value());
}

} // namespace
