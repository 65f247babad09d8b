/*
 * Tests the mapping between a caret in the parsed page and an offset in the page source, and the
 * check on whether the form may go at a source offset. A PageCaret holds a path of child indices
 * starting inside the body, plus either a text offset with the text shown before it or a slot
 * between nodes. caret_offset turns it into a source offset or -1, caret_at goes back,
 * locate_form_place does both steps in one reading, and check_form_place returns a PlaceVerdict
 * with the element behind it. Expected offsets come from after and before applied to a snippet of
 * the page.
 */
#include "formpublish/pageplace.h"

#include <gtest/gtest.h>

using namespace formpublish;

namespace {

// The offset just after the first occurrence of text in page.
int after(const QString &page, const QString &text)
{
    const int at = int(page.indexOf(text));
    // -2 for a missing snippet, so a mistyped snippet can never match the -1 that caret_offset
    // returns for no place.
    return at < 0 ? -2 : at + int(text.size());
}

int before(const QString &page, const QString &text)
{
    return int(page.indexOf(text));
}

} // namespace

TEST(CaretOffset, TextPlacesAreMappedThroughCharacterReferences)
{
    // Body slots: 0 "\n", 1 <p>, 2 "\n", 3 <p>, 4 "\n", 5 <img>, 6 <p>, 7 "\r\n" (CR LF is one text).
    const QString page = QString::fromUtf8("<html><head><title>T&amp;</title></head>\r\n<body>\n"
                                           "<p>Caf&eacute; &amp; more &#233;x &#x41;&copy2024 &notit; &semi;.</p>\n"
                                           "<p>\xC5\x81uk \xF0\x9F\x98\x80 a\r\nb<!--c-->tail</p>\n"
                                           "<img src=\"a.gif\"><p>end</p>\r\n</body></html>");
    // Path {1, 0} is the first paragraph's text and {3, 0} the second's. Offsets count decoded
    // UTF-16 units: after &#233; the run reads Café & more é, 13 units, and the emoji counts as
    // two, so Łuk 😀 is 6.
    struct Case {
        const char *name;
        QList<int> path;
        int offset;        // in the text run, as the page decodes it
        const char *shown; // the run's text before the caret
        int expected;
    } cases[] = {
        {"start of a paragraph", {1, 0}, 0, "", after(page, "<body>\n<p>")},
        {"after a named reference", {1, 0}, 4, "Café", after(page, "Caf&eacute;")},
        {"after the space behind it", {1, 0}, 5, "Café ", after(page, "Caf&eacute; ")},
        {"after &amp;", {1, 0}, 6, "Café &", after(page, "&eacute; &amp;")},
        {"after a decimal reference", {1, 0}, 13, "Café & more é", after(page, "&#233;")},
        {"after a hexadecimal reference",
         {1, 0},
         16,
         "é"
         "x A",
         after(page, "&#x41;")},
        {"after a reference without semicolon", {1, 0}, 17, "x A©", after(page, "&copy")},
        {"inside the text after it", {1, 0}, 19, "A©20", after(page, "&copy20")},
        {"after a name that is only partly one", {1, 0}, 23, "2024 ¬", after(page, "&not")},
        {"after &semi;", {1, 0}, 28, "¬it; ;", after(page, "&semi;")},
        {"after a two-byte letter", {3, 0}, 1, "Ł", after(page, "<p>\xC5\x81")},
        {"after an astral character", {3, 0}, 6, "Łuk 😀", after(page, "\xF0\x9F\x98\x80")},
        {"after CR LF", {3, 0}, 9, "😀 a\n", after(page, "a\r\n")},
        {"in the text after a comment", {3, 2}, 2, "ta", after(page, "-->ta")},
        {"end of the last paragraph", {6, 0}, 3, "end", before(page, "</p>\r\n</body>")},
        {"the text was not the shown one", {1, 0}, 4, "Cafe", -1},
        {"no such text", {1, 3}, 0, "", -1},
        {"past the text", {1, 0}, 99, "", -1},
    };
    // &copy and &not decode without a semicolon, so &notit; reads as ¬ followed by it;. textBefore
    // must equal the run's text before the caret: Cafe against Café gives -1, as do a missing
    // child and an offset past the text.
    for (const Case &c : cases) {
        PageCaret caret;
        caret.path = c.path;
        caret.inText = true;
        caret.offset = c.offset;
        caret.textBefore = QString::fromUtf8(c.shown);
        // caret_offset and locate_form_place must give the same offset, and the place's check must
        // match check_form_place at that offset.
        EXPECT_EQ(caret_offset(page, caret), c.expected) << c.name;
        // Looked up and checked in one reading: the same place, and its check.
        const FormPlace place = locate_form_place(page, caret);
        EXPECT_EQ(place.offset, c.expected) << c.name;
        if (c.expected >= 0) {
            EXPECT_EQ(int(place.check.verdict), int(check_form_place(page, c.expected).verdict)) << c.name;
        }
        // And back: the source's place gives the page's caret.
        PageCaret back;
        // caret_at must map the offset back to the same path and text offset; CR LF in the source
        // is one unit in the text, so the place after a\r\n is offset 9.
        if (c.expected >= 0) {
            ASSERT_TRUE(caret_at(page, c.expected, back)) << c.name;
            EXPECT_EQ(back.path, c.path) << c.name;
            EXPECT_TRUE(back.inText) << c.name;
            EXPECT_EQ(back.offset, c.offset) << c.name;
        }
    }
}

TEST(CaretOffset, PlacesBetweenNodesAreTheNextNodesStart)
{
    // The body's elements are p, img, table and div; slot n is the place before child n, so slot 1
    // is before the img and slot 2 before the table.
    const QString page = QStringLiteral("<!DOCTYPE html><html><head></head><body class=x><p>a</p>"
                                        "<img src=\"logo.gif\"><table><tr><td>x</td></tr></table><div></div>"
                                        "</body>\n</html>");
    struct Case {
        const char *name;
        QList<int> path;
        int slot;
        int expected;
    } cases[] = {
        {"start of the body", {}, 0, after(page, "<body class=x>")},
        {"after the picture", {}, 2, before(page, "<table>")},
        {"before the picture", {}, 1, before(page, "<img")},
        {"in the empty div", {3}, 0, before(page, "</div>")},
        // The table's rows sit in a <tbody> the source does not write.
        {"in a cell", {2, 0, 0, 0}, 0, after(page, "<td>")},
        {"end of the body", {}, 5, before(page, "</body>")},
        {"past the end", {}, 7, -1},
        {"into a text", {0, 0}, 0, -1},
    };
    for (const Case &c : cases) {
        PageCaret caret;
        caret.path = c.path;
        caret.offset = c.slot;
        // With inText false the offset is a slot; a path ending in a text node, like {0, 0}, has
        // no slots and gives -1.
        EXPECT_EQ(caret_offset(page, caret), c.expected) << c.name;
        // And back: a caret for the same place (a text's start may come back as such).
        PageCaret back;
        if (c.expected >= 0) {
            // A place that starts a text may come back as a text caret, so only the round-tripped
            // offset is compared.
            ASSERT_TRUE(caret_at(page, c.expected, back)) << c.name;
            EXPECT_EQ(caret_offset(page, back), c.expected) << c.name;
        }
    }
    // Places the page has no caret for.
    PageCaret none;
    // Offsets inside a tag, inside head, or after </html> have no caret.
    for (const char *inside : {"<body cl", "<im", "</di", "<head>", "</html>"})
        EXPECT_FALSE(caret_at(page, after(page, QString::fromLatin1(inside)), none)) << inside;
}

TEST(CaretOffset, ByteOrderMarkAndPagesWithoutBody)
{
    // The byte order mark counts in source offsets, and after measures on the same string, so the
    // expected offsets include it.
    const QString page = QString(QChar(0xFEFF)) + QStringLiteral("<html><body><p>x</p></body></html>");
    PageCaret caret;
    caret.path = {0, 0};
    caret.inText = true;
    caret.offset = 1;
    caret.textBefore = QStringLiteral("x");
    EXPECT_EQ(caret_offset(page, caret), after(page, "<p>x"));
    // Path {0} with slot 0 is the place before the paragraph's first child, just after <p>.
    caret.path = {0};
    caret.inText = false;
    caret.offset = 0;
    EXPECT_EQ(caret_offset(page, caret), after(page, "<p>"));
    // A frameset page has no body, so even the default caret gives -1.
    EXPECT_EQ(caret_offset(QStringLiteral("<frameset><frame src=a.htm></frameset>"), PageCaret{}), -1);
}

TEST(FormPlace, RefusedWarnedAndFinePlaces)
{
    const QString page =
        QStringLiteral("<html><head><title>T</title><style>p{}</style></head><body bgcolor=white><p>x</p>"
                       "<a href=\"#top\">link <b>bold</b></a><table><tr><td>cell<a href=#>x</a></td></tr></table>"
                       "<form action=a><p>in form</p><textarea>t</textarea></form><select><option>o</option></select>"
                       "<script>s</script><!--c--><img src=a.gif>end</body>\n</html>");
    struct Case {
        const char *at; // the place is after the first occurrence of this text
        PlaceVerdict verdict;
        const char *element;
    } cases[] = {
        {"<title>", PlaceVerdict::Refused, ""},
        {"<style>p", PlaceVerdict::Refused, ""},
        {"<body bgcolor", PlaceVerdict::Refused, ""},
        {"<body bgcolor=white>", PlaceVerdict::Fine, ""},
        {"<p", PlaceVerdict::Refused, ""},
        {"<p>x", PlaceVerdict::Fine, ""},
        {"<p>x</", PlaceVerdict::Refused, ""},
        {"</p>", PlaceVerdict::Fine, ""},
        {"<a href=\"#top\">", PlaceVerdict::InLink, "a"},
        {"<b>bo", PlaceVerdict::InLink, "a"},
        {"</a>", PlaceVerdict::Fine, ""},
        {"<td>", PlaceVerdict::InCell, "td"},
        {"<td>cell<a href=#>", PlaceVerdict::InLink, "a"},
        {"<form action=a>", PlaceVerdict::Refused, "form"},
        {"<p>in", PlaceVerdict::Refused, "form"},
        {"<textarea>", PlaceVerdict::Refused, "textarea"},
        {"</form>", PlaceVerdict::Fine, ""},
        {"<select>", PlaceVerdict::Refused, "select"},
        {"<option>", PlaceVerdict::Refused, "option"},
        {"<script>", PlaceVerdict::Refused, "script"},
        {"<!--", PlaceVerdict::Refused, ""},
        {"<!--c-->", PlaceVerdict::Fine, ""},
        {"<img src=a.gif>", PlaceVerdict::Fine, ""},
        {"<img src=a.gif>end", PlaceVerdict::Fine, ""},
        {"</body>", PlaceVerdict::Refused, ""},
        {"</html>", PlaceVerdict::Refused, ""},
    };
    // Fine outside everything. InCell inside a table cell and InLink inside a link, with the
    // innermost winning, as the link in the cell shows. Refused inside a tag, in head, in a
    // comment, in a form or its controls, in script, and after </body>. element names the
    // enclosing element that decided, and is empty when none did.
    for (const Case &c : cases) {
        const PlaceCheck check = check_form_place(page, after(page, QString::fromUtf8(c.at)));
        EXPECT_EQ(int(check.verdict), int(c.verdict)) << c.at;
        EXPECT_EQ(check.element, QString::fromUtf8(c.element)) << c.at;
    }
    // Offset 16 is just after <body><textarea>, 6 plus 10 characters, so it lies inside the
    // textarea.
    EXPECT_EQ(int(check_form_place(QStringLiteral("<body><textarea>a</textarea></body>"), 16).verdict),
              int(PlaceVerdict::Refused));
    // An offset of -1 is refused.
    EXPECT_EQ(int(check_form_place(page, -1).verdict), int(PlaceVerdict::Refused));
}

TEST(FormPlace, PlacesNoVisitorSeesAsAFormAreRefused)
{
    // The page is shown with scripts off, so what a <noscript> holds can be clicked.
    const QString page = QStringLiteral(
        "<html><body><noscript><p>Turn on scripts</p></noscript><p>Logo: <svg width=9><text>Acme</text>"
        "<foreignObject><p>in</p></foreignObject></svg> and <math><mi>x</mi></math> end</p></body></html>");
    struct Case {
        const char *at; // the place is after the first occurrence of this text
        PlaceVerdict verdict;
        const char *element;
    } cases[] = {
        {"<noscript>", PlaceVerdict::Refused, "noscript"},
        {"<p>Turn", PlaceVerdict::Refused, "noscript"},
        {"</noscript>", PlaceVerdict::Fine, ""},
        {"<text>Ac", PlaceVerdict::Refused, "svg"},
        {"<foreignObject><p>", PlaceVerdict::Refused, "svg"},
        {"</svg>", PlaceVerdict::Fine, ""},
        {"<mi>", PlaceVerdict::Refused, "math"},
        {"</math> end", PlaceVerdict::Fine, ""},
    };
    // noscript, svg and math are refused even where they hold HTML, as the paragraph in
    // foreignObject shows; the place right after each closing tag is Fine.
    for (const Case &c : cases) {
        const PlaceCheck check = check_form_place(page, after(page, QString::fromUtf8(c.at)));
        EXPECT_EQ(int(check.verdict), int(c.verdict)) << c.at;
        EXPECT_EQ(check.element, QString::fromUtf8(c.element)) << c.at;
    }
}

TEST(CaretOffset, FormattingTheParserCarriesOverHasNoTagOfItsOwn)
{
    // Misnested and unclosed formatting: the parser opens the <font> and the <i> again
    // where the source writes no tag.
    const QString carried = QStringLiteral(
        "<html><body><p><font face=Arial>Intro<p><img src=\"a.gif\"> Contact us</font></p></body></html>");
    const QString split = QStringLiteral("<html><body><b>bold <i>both</b><img src=a.gif> italic</i> end</body></html>");
    // The parser reopens font in the second paragraph and i after </b>, so these elements have
    // paths but no tag in the source. The place before such an element maps to the end of the
    // source tag before it. In the split page the body's children are b, the reopened i and the
    // text end, and slot 1 is just after </b>.
    struct Case {
        const char *name;
        const QString &page;
        QList<int> path;
        bool inText;
        int offset;
        const char *shown;
        int expected;
    } cases[] = {
        {"before the font carried into the next paragraph", carried, {1}, false, 0, "", after(carried, "Intro<p>")},
        {"before the picture in it", carried, {1, 0}, false, 0, "", before(carried, "<img")},
        {"in its text", carried, {1, 0, 1}, true, 8, " Contact", after(carried, "> Contact")},
        {"before the italic split by </b>", split, {}, false, 1, "", after(split, "</b>")},
        {"before the picture in it", split, {1}, false, 0, "", before(split, "<img")},
        {"after it", split, {}, false, 2, "", after(split, "</i>")},
    };
    for (const Case &c : cases) {
        PageCaret caret;
        caret.path = c.path;
        caret.inText = c.inText;
        caret.offset = c.offset;
        caret.textBefore = QString::fromUtf8(c.shown);
        EXPECT_EQ(caret_offset(c.page, caret), c.expected) << c.name;
        // Each of these places is also Fine for the form, and caret_at must give a caret for the
        // same offset.
        EXPECT_EQ(int(check_form_place(c.page, c.expected).verdict), int(PlaceVerdict::Fine)) << c.name;
        // And back: the source's place gives a caret for the same place.
        PageCaret back;
        ASSERT_TRUE(caret_at(c.page, c.expected, back)) << c.name;
        EXPECT_EQ(caret_offset(c.page, back), c.expected) << c.name;
    }
}

TEST(CaretOffset, TheNewLineThatOpensAPreIsNoText)
{
    // The parser drops the line break right after <pre>; the page's text starts after it.
    const QString page = QStringLiteral("<html><body><pre>\r\nab\r\ncd</pre></body></html>");
    PageCaret caret;
    caret.path = {0, 0};
    caret.inText = true;
    // The dropped line break is not counted: offset 4, with ab\nc before it, lies after ab\r\nc in
    // the source, the second CR LF counting as one unit.
    caret.offset = 4;
    caret.textBefore = QStringLiteral("ab\nc");
    EXPECT_EQ(caret_offset(page, caret), after(page, "ab\r\nc"));
    PageCaret back;
    ASSERT_TRUE(caret_at(page, after(page, "ab\r\nc"), back));
    EXPECT_EQ(back.offset, 4);
}
