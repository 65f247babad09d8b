/*
 * Checks the HTML form block built from the sample design that SampleDesignTest loads:
 * generate_form_code(true) for the saved page, generate_form_code(false) for the preview, and
 * generate_template_form_code for the own-page block. Each test starts from the same design with a
 * fixed background colour and text font. It then compares the whole block with a fixture, looks
 * for exact fragments, or parses the block back with formpublish::tag_attributes and
 * page_comments. The helpers valuesOf, hiddenValue and commentsOf turn a block into lists, so a
 * run with plain values can be compared with a run whose values are full of markup.
 */
#include "sampledesign.h"

#include "core/errorlog.h"
#include "core/settings.h"
#include "formdesign/designstate.h"
#include "formdesign/designstore.h"
#include "formpublish/formblock.h"
#include "formpublish/pagescan.h"
#include "platform/lqerror.h"

using namespace formdesign;
using formpublish::generate_form_code;
using formpublish::generate_template_form_code;

namespace {

class FormBlockTest : public SampleDesignTest {
protected:
    void SetUp() override
    {
        SampleDesignTest::SetUp();
        loadSampleDesign();
        // These three values appear verbatim in the expected fragments below, such as
        // bgcolor='#FFFFCC' and face='Verdana' size='2', so changing one means changing those
        // strings too.
        state().form_bgcolor = QStringLiteral("#FFFFCC");
        state().form_text_font_name = QStringLiteral("Verdana");
        state().form_text_font_size = QStringLiteral("2");
    }
    // Deletes every saved field, so a test can build its own field list and the hidden counters
    // only see fields saved afterwards.
    void clearFields() { sql(QStringLiteral("DELETE FROM form_tbl")); }
};

TEST_F(FormBlockTest, SampleBlockEqualsTheHandWrittenFile)
{
    const QString expected = fixture(QStringLiteral("sample_block.html"));
    // An empty string means the fixture could not be read; stopping here reports that instead of a
    // long mismatch against the whole block.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(generate_form_code(true).toStdString(), expected.toStdString());
    // Quoting never changes the caller's values.
    EXPECT_EQ(state().form_query_id, QStringLiteral("3"));
}

TEST_F(FormBlockTest, PreviewEndsWithClose)
{
    // The preview block is expected to end in a Close button that closes the window, and to carry
    // no submit input at all.
    const QString block = generate_form_code(false);
    EXPECT_TRUE(block.endsWith(QStringLiteral("<tr bgcolor='#FFFFCC'><td colspan=2 align=center><input type=button "
                                              "value=Close onclick='window.close()'></td></tr></table></form><!-- "
                                              "EndVeviduvirevodo -->")));
    EXPECT_FALSE(block.contains(QStringLiteral("type=submit")));
}

TEST_F(FormBlockTest, KindsAndOptionsRenderAsTheirRulesSay)
{
    clearFields();
    // Fini 2 picks the third option, L, so the index counts from zero; Fmul adds multiple to the
    // select, whose size stays 4.
    FieldRow list;
    list.fdesc = QStringLiteral("Size");
    list.fftype = QStringLiteral("LIST");
    list.Fini = 2;
    list.Fmul = true;
    save_field(list, QStringList{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")});
    // A radio button saved with an empty option list still renders, as an empty inner table, and
    // its description is escaped both in the label and in the hidden desc_h_radio1 input.
    FieldRow radio;
    radio.fdesc = QStringLiteral("Pay <cash>");
    radio.fftype = QStringLiteral("radiobutton");
    radio.fposition = 1;
    save_field(radio, QStringList{});
    // The text box with fvtype 0 is expected as text1_RN; the textarea with fvtype 4 and Fnull set
    // is expected as textarea1_ZZ.
    FieldRow num;
    num.fdesc = QStringLiteral("Phone");
    num.fftype = QStringLiteral("TEXTBOX");
    num.fvtype = 0;
    num.fposition = 2;
    save_field(num);
    FieldRow area;
    area.fdesc = QStringLiteral("Notes");
    area.fftype = QStringLiteral("textarea");
    area.fvtype = 4;
    area.Fnull = true;
    area.fposition = 3;
    save_field(area);
    FieldRow odd;
    odd.fdesc = QStringLiteral("Odd");
    odd.fftype = QStringLiteral("Slider"); // no such kind: nothing, no counter moves
    odd.fposition = 4;
    save_field(odd);

    const QString block = generate_form_code(true);
    // Each piece is looked for with contains and must appear or not as present says. The last
    // piece holds the per-kind counters, each one more than the fields of that kind: one text box
    // gives tcount 2, and no check box leaves ccount at 1.
    struct Case {
        const char *piece;
        bool present;
    } cases[] = {
        {"<select size=4  multiple name=list1><option value='S'>S</option><option value='M'>M</option><option "
         "value='L' selected>L</option></select></td></tr> ",
         true},
        {" <tr valign=top bgcolor='#FFFFCC'><td width=200 ><font face='Verdana' size='2'>Pay "
         "&lt;cash&gt;</font></td><td>"
         "<table width=99% border=0 cols=2></table></td></tr> <input type=hidden name=desc_h_radio1 value='Pay "
         "&lt;cash&gt;'>",
         true},
        {"name=text1_RN>", true},
        {"<textarea name=textarea1_ZZ  ></textarea>", true}, // no length check: two blanks
        {"Odd", false},
        {"<input type=hidden name=tcount value=2><input type=hidden name=tacount value=2><input type=hidden "
         "name=ccount value=1><input type=hidden name=rcount value=2><input type=hidden name=mcount value=1><input "
         "type=hidden name=lcount value=2>",
         true},
    };
    // Checking both ways lets the Odd row fail if an unknown kind still writes its description.
    for (const Case &c : cases)
        EXPECT_EQ(block.contains(QString::fromUtf8(c.piece)), c.present) << c.piece;

    // An index past the last option selects none.
    list.Fini = 9;
    // Without multiple, the select tag loses that word and a blank; the expected S option shows
    // the earlier options are kept when save_field is called without a list.
    list.Fmul = false;
    save_field(list);
    const QString again = generate_form_code(true);
    EXPECT_TRUE(again.contains(QStringLiteral("<select size=4 name=list1><option value='S'>S</option>")));
    EXPECT_FALSE(again.contains(QStringLiteral("selected")));
}

TEST_F(FormBlockTest, MissingAccountThrowsWithoutShowingAnything)
{
    // LqError is expected for each of these query ids: one with no account, an empty one, and one
    // with extra words after a real id.
    for (const QString &id : {QStringLiteral("99"), QString(), QStringLiteral("3 OR 1=1")}) {
        state().form_query_id = id;
        EXPECT_THROW(generate_form_code(true), platform::LqError) << id.toStdString();
    }
    EXPECT_TRUE(prompts.shown().empty()); // the caller reports, once
}

TEST_F(FormBlockTest, OwnPageTwinStartsWithThePartialSnapshot)
{
    // Own-page fonts take the place of the form_text ones; a colour of only blanks is expected as
    // color='' in every label.
    state().own_form_font_name = QStringLiteral("Arial");
    state().own_form_font_size = QStringLiteral("3");
    state().own_form_font_color = QStringLiteral("       ");
    const QString text = generate_template_form_code();
    // The block opens with the data snapshot inside an HTML comment wrapped in #comment_start and
    // #comment_end markers, then the form posting to cvprocess.asp.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<!--#comment_start--><!--<xml><data>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("</data></xml>--><!--#comment_end--> <form name=cvform  "
                                             "action=cvprocess.asp method=post accept-charset='UTF-8'>")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("<tr><td colspan=2 align=center><input type=submit value=Submit "
                                             "onclick='return btnClick()'>&nbsp;&nbsp;&nbsp;<input type=reset "
                                             "value=Reset></td></tr></table></form>")));
    const char *pieces[] = {
        "<table width=99% cols=2 border=0  cellspacing=0 cellpadding=2>",
        " <tr><td ><font face='Arial' size='3' color=''>First Name</td><td><input type=text name=text1_RO></font>",
        " <tr valign=top ><td width=200><font face='Arial' size='3' color=''>Enquiry</td><td><textarea "
        "name=textarea1_OO onblur=\"if (this.value.length>500)",
        " <tr valign=top><td ><font face='Arial' size='3' color=''>Extras</font></td>",
        "<tr><td colspan=2><font face='Arial' size='3' color=''><input type=checkbox value='A &amp; B' name=checkbox1>",
        " <tr valign=top><td ><font face='Arial' size='3' color=''>Colour</font></td><td><select  name=menu1>",
    };
    for (const char *piece : pieces)
        EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece;
    // Unlike generate_form_code, the own-page block writes no background colour anywhere.
    EXPECT_FALSE(text.contains(QStringLiteral("bgcolor")));
    EXPECT_EQ(generate_template_form_code(), text); // Preview and Save alike
}

// What an attribute holds, for every tag that has it, as a browser reads the block.
QStringList valuesOf(const QString &block, const QString &attribute)
{
    // Values come in the order tag_attributes returns them, so two lists are equal only if the
    // same tags carry the attribute in the same order.
    QStringList values;
    for (const auto &a : formpublish::tag_attributes(block, {attribute}))
        values << a.value;
    return values;
}

// The value of the hidden input of that name.
QString hiddenValue(const QString &block, const QString &name)
{
    const auto list = formpublish::tag_attributes(block, {QStringLiteral("name"), QStringLiteral("value")});
    // A match is a name attribute with the wanted value followed directly by a value attribute,
    // which holds for inputs written name before value.
    for (qsizetype i = 0; i + 1 < list.size(); ++i)
        if (list.at(i).name == QLatin1String("name") && list.at(i).value == name &&
            list.at(i + 1).name == QLatin1String("value"))
            return list.at(i + 1).value;
    // A marker that none of the test values equals, so a missing input fails the comparison
    // visibly.
    return QStringLiteral("(none)");
}

QStringList commentsOf(const QString &block)
{
    // Comparing these lists shows whether a value opened, closed or altered a comment.
    QStringList texts;
    for (const auto &c : formpublish::page_comments(block))
        texts << c.text;
    return texts;
}

TEST_F(FormBlockTest, EveryValueFromOutsideIsQuotedAndEscaped)
{
    auto &st = state();
    st.own_form_font_name = QStringLiteral("Arial");
    st.own_form_font_size = QStringLiteral("2");
    st.own_form_font_color = QStringLiteral("#000000");
    const QString templateBlock = generate_form_code(true);
    const QString ownBlock = generate_template_form_code();
    const QStringList templateNames = valuesOf(templateBlock, QStringLiteral("name"));
    const QStringList ownNames = valuesOf(ownBlock, QStringLiteral("name"));
    const QStringList templateComments = commentsOf(templateBlock);
    const QStringList ownComments = commentsOf(ownBlock);

    const QString hostile[] = {
        QStringLiteral("acme><!--x"),
        QStringLiteral("a b onmouseover=alert(1)"),
        QStringLiteral("'\"><script>alert(1)</script>"),
        QStringLiteral("x&amp;y"),
        QStringLiteral("</form><form action=//evil.example>"),
        QStringLiteral("`x`\\"),
    };
    // Each value goes into the url setting and every font and colour field of both blocks at once,
    // so one unquoted place is enough to change the parsed names, comments or attribute values.
    for (const QString &v : hostile) {
        const std::string label = v.toStdString();
        core::save_setting(QStringLiteral("url"), v);
        st.form_bgcolor = v;
        st.form_text_font_name = v;
        st.form_text_font_size = v;
        st.own_form_font_name = v;
        st.own_form_font_size = v;
        st.own_form_font_color = v;

        const QString block = generate_form_code(true);
        // The same controls and comments as with plain values: nothing was cut or added.
        EXPECT_EQ(valuesOf(block, QStringLiteral("name")), templateNames) << label;
        EXPECT_EQ(commentsOf(block), templateComments) << label;
        EXPECT_EQ(hiddenValue(block, QStringLiteral("url")), v) << label;
        // Besides the value itself, only #b2b2b2 may appear as a bgcolor.
        for (const QString &bg : valuesOf(block, QStringLiteral("bgcolor")))
            EXPECT_TRUE(bg == v || bg == QLatin1String("#b2b2b2")) << label << " bgcolor " << bg.toStdString();
        // 4 is the list box's own size, seen in the earlier list fragments; every font size must
        // read back as the value.
        for (const QString &size : valuesOf(block, QStringLiteral("size")))
            EXPECT_TRUE(size == v || size == QLatin1String("4")) << label << " size " << size.toStdString();
        for (const QString &face : valuesOf(block, QStringLiteral("face")))
            EXPECT_EQ(face, v) << label;

        const QString own = generate_template_form_code();
        EXPECT_EQ(valuesOf(own, QStringLiteral("name")), ownNames) << label;
        EXPECT_EQ(commentsOf(own), ownComments) << label;
        EXPECT_EQ(hiddenValue(own, QStringLiteral("url")), v) << label;
        for (const QString &size : valuesOf(own, QStringLiteral("size")))
            EXPECT_TRUE(size == v || size == QLatin1String("4")) << label << " size " << size.toStdString();
        // The own-page block has no bgcolor, but each face and color attribute must read back
        // exactly.
        for (const char *attribute : {"face", "color"})
            for (const QString &value : valuesOf(own, QString::fromLatin1(attribute)))
                EXPECT_EQ(value, v) << label << " " << attribute;
    }
}

} // namespace
