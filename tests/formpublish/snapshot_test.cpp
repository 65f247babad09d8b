/*
 * Tests the design snapshot that is written into the page between comment markers and read back
 * from it. The tests cover the exact bytes of the partial snapshot, the full document for a design
 * with only its keywords record, how nulls and yes/no flags are written, a round trip of awkward
 * text, and the refusal of damaged snapshots. The expected texts use CRLF line ends and fixed
 * five-space indentation, so any change to the writer's layout breaks them. The fixture adds
 * nothing; each test inserts its own rows.
 */
#include "sampledesign.h"

#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/snapshot.h"
#include "platform/lqerror.h"

using namespace formdesign;
using namespace formpublish;

namespace {

class SnapshotTest : public SampleDesignTest {};

TEST_F(SnapshotTest, PartialSnapshotIsByteExact)
{
    // Only some members are set; the expected text shows the rest as position 0, status 0, False
    // flags, fdtype no and an empty ftransfer.
    state().form_query_id = QStringLiteral("3");
    FieldRow f;
    f.fdesc = QStringLiteral("Colour");
    f.fftype = QStringLiteral("Menu");
    f.Fnull = true;
    f.fquery = 3;
    save_field(f, QStringList{QStringLiteral("Red")});

    // The XML sits inside an HTML comment between the two markers and ends with a space after the
    // end marker; the option gets form_sup_id 1 and the flags are written as True or False.
    const QString expected = QStringLiteral("<!--#comment_start--><!--<xml><data>\r\n"
                                            "<environment><query_id>3</query_id></environment>     <form_sup>\r\n"
                                            "          <form_sup_record>\r\n"
                                            "               <form_sup_id>1</form_sup_id>\r\n"
                                            "               <ffdesc>Colour</ffdesc>\r\n"
                                            "               <lvalue>Red</lvalue>\r\n"
                                            "          </form_sup_record>\r\n"
                                            "     </form_sup>\r\n"
                                            "     <form>\r\n"
                                            "          <form_record>\r\n"
                                            "               <fdesc>Colour</fdesc>\r\n"
                                            "               <fftype>Menu</fftype>\r\n"
                                            "               <fdtype>no</fdtype>\r\n"
                                            "               <fposition>0</fposition>\r\n"
                                            "               <fstatus>0</fstatus>\r\n"
                                            "               <fcode>False</fcode>\r\n"
                                            "               <flabel>False</flabel>\r\n"
                                            "               <Fini>0</Fini>\r\n"
                                            "               <Fmul>False</Fmul>\r\n"
                                            "               <Fnull>True</Fnull>\r\n"
                                            "               <fvtype>3</fvtype>\r\n"
                                            "               <fquery>3</fquery>\r\n"
                                            "               <ftransfer></ftransfer>\r\n"
                                            "          </form_record>\r\n"
                                            "     </form>\r\n"
                                            "</data></xml>--><!--#comment_end--> ");
    EXPECT_EQ(partial_snapshot().toStdString(), expected.toStdString());
}

TEST_F(SnapshotTest, FullSnapshotOfAnEmptyDesign)
{
    const QString doc = snapshot_document(true);
    // Even with nothing stored, every section is opened and closed on its own line; only the
    // keywords meta record has content.
    EXPECT_TRUE(doc.startsWith(QStringLiteral("<xml><data>\r\n<environment><query_id></query_id></environment>     "
                                              "<form_link>\r\n     </form_link>\r\n     <form_sup>\r\n     "
                                              "</form_sup>\r\n     <form>\r\n     </form>\r\n     <htmlform>\r\n     "
                                              "</htmlform>\r\n     <meta>\r\n          <meta_record>\r\n               "
                                              "<id>1</id>\r\n               <meta_name>keywords</meta_name>\r\n")));
    EXPECT_TRUE(doc.endsWith(QStringLiteral("          </meta_record>\r\n     </meta>\r\n</data></xml>")));
}

TEST_F(SnapshotTest, NullColumnAndYesNoWordsInTheFullSnapshot)
{
    // The empty font strings leave a column null, which is written as an empty element; the
    // booleans become True and False, and the heading's angle brackets become entities.
    store_heading(QStringLiteral("Arial"), QStringLiteral("a<b>"), QStringLiteral("5"), true, false, {}, {});
    const QString doc = snapshot_document(true);
    EXPECT_TRUE(doc.contains(QStringLiteral("               <template></template>\r\n")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<fontbold>True</fontbold>\r\n")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<fontitalic>False</fontitalic>\r\n")));
    EXPECT_TRUE(doc.contains(QStringLiteral("<heading>a&lt;b&gt;</heading>")));
}

TEST_F(SnapshotTest, WriteThenReadKeepsEveryCharacterAndNull)
{
    state().form_query_id = QStringLiteral("3");
    // The spaces at both ends, the ampersand, the apostrophe, the tag and the "-->" (which would
    // close the surrounding comment) must all survive unchanged.
    const QString awkward = QStringLiteral("  Tom & Jerry's <b> --> end  ");
    // The flags are stored as -1 for true and 0 for false, and ftransfer is NULL, to check that
    // the reader restores both.
    sql(QStringLiteral(
            "INSERT INTO form_tbl (fdesc, fftype, fdtype, fposition, fstatus, fcode, flabel, Fini, Fmul, "
            "Fnull, fvtype, fquery, ftransfer) VALUES (?, 'Menu', 'yes', 4, 2, -1, 0, 7, -1, 0, 4, 3, NULL)"),
        {awkward});
    sql(QStringLiteral("INSERT INTO form_sup_tbl (fdesc, lvalue) VALUES (?, ?)"), {awkward, QStringLiteral(" x<y ")});

    // Page text around the snapshot shows that the reader finds the markers inside a whole page.
    const Snapshot s = read_snapshot(QStringLiteral("<html>") + partial_snapshot() + QStringLiteral("<form>"));
    EXPECT_EQ(s.queryId, QStringLiteral("3"));
    ASSERT_EQ(s.fields.size(), 1);
    const FieldRow &f = s.fields.first();
    EXPECT_EQ(f.fdesc, awkward);
    EXPECT_EQ(f.fdtype, QStringLiteral("yes"));
    EXPECT_EQ(f.fposition, 4);
    EXPECT_EQ(f.fstatus.toInt(), 2);
    EXPECT_TRUE(f.fcode);
    EXPECT_FALSE(f.flabel);
    EXPECT_EQ(f.Fini, 7);
    EXPECT_TRUE(f.Fmul);
    EXPECT_FALSE(f.Fnull);
    EXPECT_EQ(f.fvtype, 4);
    EXPECT_EQ(f.fquery, 3);
    // A null ftransfer stays null after the round trip and does not become an empty string.
    EXPECT_TRUE(f.ftransfer.isNull());
    ASSERT_EQ(s.options.size(), 1);
    EXPECT_EQ(s.options.first().fdesc, awkward);
    EXPECT_EQ(s.options.first().lvalue, QStringLiteral(" x<y "));
}

TEST_F(SnapshotTest, DamagedSnapshotsAreRefused)
{
    state().form_query_id = QStringLiteral("3");
    FieldRow f;
    f.fdesc = QStringLiteral("Colour");
    f.fftype = QStringLiteral("Menu");
    f.fquery = 3;
    // Two fields at positions 0 and 1 plus one option give the duplicate-position and option cases
    // something to break.
    save_field(f, QStringList{QStringLiteral("Red")});
    FieldRow g = f;
    g.fdesc = QStringLiteral("Name");
    g.fposition = 1;
    save_field(g);
    const QString good = partial_snapshot();
    ASSERT_NO_THROW(read_snapshot(good));

    // Replaces the first occurrence in the good snapshot and records a failure when the text is
    // not there, so a case cannot pass by staying valid.
    auto swap = [&](const char *from, const char *to) {
        QString s = good;
        const int at = s.indexOf(QString::fromUtf8(from));
        EXPECT_GE(at, 0) << from;
        return s.replace(at, int(strlen(from)), QString::fromUtf8(to));
    };
    struct Case {
        const char *label;
        QString page;
    } cases[] = {
        {"no start marker", swap("<!--#comment_start-->", "")},
        {"no end marker", swap("<!--#comment_end-->", "")},
        {"end before start", QStringLiteral("<!--#comment_end-->") + swap("<!--#comment_end-->", "")},
        {"not XML", swap("</form_record>", "</form_recor>")},
        {"no comment opening", swap("<!--<xml>", "<xml>")},
        {"account not digits", swap("<query_id>3<", "<query_id>3 or 1<")},
        {"account empty", swap("<query_id>3<", "<query_id><")},
        {"field element missing", swap("<fdtype>no</fdtype>", "")},
        {"option without field name", swap("<ffdesc>Colour</ffdesc>", "")},
        {"same position twice", swap("<fposition>1</fposition>", "<fposition>0</fposition>")},
        {"negative position", swap("<fposition>1</fposition>", "<fposition>-1</fposition>")},
        {"fvtype out of range", swap("<fvtype>3</fvtype>", "<fvtype>5</fvtype>")},
        {"yes/no word", swap("<Fmul>False</Fmul>", "<Fmul>maybe</Fmul>")},
        {"yes/no empty", swap("<fcode>False</fcode>", "<fcode></fcode>")},
        {"fdtype", swap("<fdtype>no</fdtype>", "<fdtype>perhaps</fdtype>")},
        {"Fini not whole", swap("<Fini>0</Fini>", "<Fini>1.5</Fini>")},
        {"fstatus empty", swap("<fstatus>0</fstatus>", "<fstatus></fstatus>")},
    };
    // Each damaged page must throw LqError; the label tells which case slipped through.
    for (const Case &c : cases)
        EXPECT_THROW(read_snapshot(c.page), platform::LqError) << c.label;

    // Accepted spellings of yes/no.
    EXPECT_TRUE(read_snapshot(swap("<Fmul>False</Fmul>", "<Fmul>-1</Fmul>")).fields.first().Fmul);
    EXPECT_FALSE(read_snapshot(swap("<Fmul>False</Fmul>", "<Fmul>0</Fmul>")).fields.first().Fmul);
}

} // namespace
