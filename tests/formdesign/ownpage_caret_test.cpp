/*
 * Tests the of_stage1_Frm screen, where the user clicks in a live view of their own web page to
 * choose where the form starts. The view's caret is mapped to a character offset in the HTML
 * source (pagePlace), and places inside a form or textarea are refused. Arrow keys, the source
 * editor's cursor and the page's marker are checked to stay in step. Build Form must write the
 * user's page back byte for byte, with only the placeholder inserted at the chosen place. The
 * fixture writes a page under site/, points state().own_page_path at it and opens the screen.
 * Click points are computed by running JavaScript in the view, and expected offsets come from
 * searching the original bytes. The last class sends real pointer and key events through xdotool.
 */
#include "ownpagefixture.h"

#include "core/prompts.h"
#include "formdesign/designstate.h"
#include "formdesign/ui/of_stage1_frm.h"
#include "formdesign/ui/pagecaretview.h"
#include "formpublish/formblock.h"
#include "formpublish/ownpage.h"
#include "platform/textfile.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

using namespace formdesign;
using namespace formpublish;

namespace {

// Shown when the place chosen is inside a form or a textarea; the form is then not placed.
const QString kRefused = QStringLiteral("Please place the cursor between <body> and </body>, outside any tag.");
// The confirmation always ends with this text; a warning, when there is one, comes before it.
const QString kQuestion =
    QStringLiteral("Are you sure you want your form to start here? Make sure you have placed the cursor within the "
                   "tags <body> and </body> of your web page. If you place it in the wrong location, your form may "
                   "not work correctly.");
// Both warnings end with a blank line, so they can be put straight in front of kQuestion.
const QString kCellWarning =
    QStringLiteral("This place is inside a table cell: the form will be as wide as the cell.\n\n");
const QString kLinkWarning = QStringLiteral("This place is inside a link: the form would become part of the link.\n\n");

// Where in the shown page to click: beside a character of a text (found by a
// piece of the text as the page shows it), or on the right half of the logo.
struct Click {
    const char *text = nullptr; // nullptr: the logo
    int chars = 0; // the caret goes after this many characters of text; -1: in its element; -2: text is a selector
};

class PageCaretTest : public OwnPageTest {
protected:
    // The real-looking page in site/contact.htm, in UTF-8 or Windows-1252; its logo beside it.
    void writePage(bool utf8)
    {
        // For Windows-1252 the charset declaration is rewritten and the text re-encoded with
        // encode_page. The assert checks the bytes really changed, so a re-encoding that did
        // nothing would stop the test here.
        QByteArray page = fixtureBytes(QStringLiteral("contact.htm"));
        if (!utf8) {
            QString text = QString::fromUtf8(page);
            text.replace(QStringLiteral("charset=utf-8"), QStringLiteral("charset=windows-1252"));
            page = encode_page(text, false);
            ASSERT_TRUE(page.contains("Cr\xE8me"));
        }
        // m_user is the user's own file and m_original keeps its bytes. Tests compare against them
        // to prove the user's file is never changed and to find byte offsets. The logo is written
        // next to the page so its relative src loads.
        m_user = homeFile(QStringLiteral("site/contact.htm"));
        writeBytes(m_user, page);
        writeBytes(homeFile(QStringLiteral("site/logo.gif")), fixtureBytes(QStringLiteral("images/logo.gif")));
        m_original = page;
        state().own_page_path = m_user;
    }

    // The fixed size keeps the layout, and so the computed click points, the same on every run.
    // The screen counts as ready only after the first load, once the view has a focus proxy to
    // receive input and the page's lqCaret script is present. After 30 seconds it gives up and
    // returns nullptr so callers can ASSERT.
    of_stage1_Frm *openScreen()
    {
        auto *w = open<of_stage1_Frm>(of_stage1_Frm::formName());
        if (!w)
            return nullptr;
        w->resize(1150, 760);
        const bool ready = QTest::qWaitFor(
            [w] {
                return w->preview_w->loadsFinished() > 0 && w->preview_w->focusProxy() &&
                       w->preview_w->evaluate(QStringLiteral("!!window.lqCaret")).toBool();
            },
            30000);
        return ready ? w : nullptr;
    }

    // The pixel of the view where a click puts the caret at c.
    static QPoint pointOf(of_stage1_Frm *w, const Click &c)
    {
        // Mode -2 treats the text as a CSS selector and clicks 4 px right of that element's
        // centre.
        QString script;
        if (c.chars == -2) {
            script = QStringLiteral("(function(s){const b=document.querySelector(s).getBoundingClientRect();"
                                    "return [(b.left+b.right)/2+4,(b.top+b.bottom)/2];})(\"%1\")")
                         .arg(QString::fromUtf8(c.text));
        } else if (!c.text || c.chars < 0) {
            // The logo's right half, or the middle of the element that shows the text.
            script = c.text
                         ? QStringLiteral("(function(t){const e=[...document.querySelectorAll('body *')].find("
                                          "e=>e.textContent===t).getBoundingClientRect();"
                                          "return [(e.left+e.right)/2,(e.top+e.bottom)/2];})(\"%1\")")
                               .arg(QString::fromUtf8(c.text))
                         : QStringLiteral("(function(){const b=document.querySelector('img').getBoundingClientRect();"
                                          "return [b.right-3,(b.top+b.bottom)/2];})()");
        } else {
            // The walker finds the first text node holding the needle. When chars is above 0 it
            // measures the character just before the caret and clicks 1 px inside that character's
            // right edge. With chars 0 it clicks 1 px inside the first character's left edge. For
            // example, {"Contact us", 10} measures the "s" and clicks its right side, so the caret
            // lands after "us".
            script =
                QStringLiteral("(function(needle,chars){const w=document.createTreeWalker(document.body,"
                               "NodeFilter.SHOW_TEXT);let n;while((n=w.nextNode())){const i=n.data.indexOf(needle);"
                               "if(i<0)continue;const at=i+chars;const r=document.createRange();"
                               "if(chars>0){r.setStart(n,at-1);r.setEnd(n,at);}else{r.setStart(n,at);r.setEnd(n,at+1);}"
                               "const b=r.getBoundingClientRect();"
                               "return [chars>0?b.right-1:b.left+1,(b.top+b.bottom)/2];}return null;})(%1,%2)")
                    .arg(QLatin1Char('"') + QString::fromUtf8(c.text) + QLatin1Char('"'))
                    .arg(c.chars);
        }
        // The script must yield an [x, y] pair in view coordinates. Anything else, such as null
        // when the text is not found, becomes (-1, -1), which the callers take as failure.
        const QVariantList xy = w->preview_w->evaluate(script).toList();
        if (xy.size() != 2)
            return {-1, -1};
        return QPointF(xy.at(0).toDouble(), xy.at(1).toDouble()).toPoint();
    }

    // A mouse click in the shown page; true once the screen has the caret.
    static bool clickPage(of_stage1_Frm *w, const Click &c)
    {
        // The caret report count is read before the click, and the wait ends only when it grows.
        // So success means the screen received this click's caret, not merely that time passed.
        // The click goes to the focus proxy, the widget inside the web view that receives mouse
        // input.
        const QPoint at = pointOf(w, c);
        if (at.x() < 0)
            return false;
        const int reports = w->caretReports();
        QTest::mouseClick(w->preview_w->focusProxy(), Qt::LeftButton, {}, at);
        return QTest::qWaitFor([w, reports] { return w->caretReports() > reports; }, 30000);
    }

    static bool pressKey(of_stage1_Frm *w, Qt::Key key)
    {
        // Same as clickPage: a key counts as handled only once a new caret report arrives.
        const int reports = w->caretReports();
        QTest::keyClick(w->preview_w->focusProxy(), key);
        return QTest::qWaitFor([w, reports] { return w->caretReports() > reports; }, 30000);
    }

    // The offset in the source's text (CR LF as one) after the first occurrence of text.
    int editorOffsetAfter(const char *text) const
    {
        // The bytes are decoded as the screen decodes them, and CR LF is folded to one character
        // because the editor counts it as one. Since qstrlen counts bytes, the offset is in
        // characters only for ASCII text, which is what every caller passes.
        QString page = page_from_bytes(m_original).text;
        page.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return int(page.indexOf(QString::fromUtf8(text)) + qstrlen(text));
    }
    // The byte offset in the file after the first occurrence of text.
    int byteOffsetAfter(const char *text) const { return int(m_original.indexOf(text) + qstrlen(text)); }
    // The user's page with the placeholder after the first occurrence of text.
    QByteArray placedAfter(const char *text) const
    {
        // The placeholder goes in as Latin-1 bytes at the byte offset, giving exactly the work
        // file Build Form must write.
        QByteArray page = m_original;
        page.insert(byteOffsetAfter(text), own_page_placeholder().toLatin1());
        return page;
    }
    // Build Form with the file name "enquiry": the work file as it was written.
    QByteArray buildForm(of_stage1_Frm *w)
    {
        // Settling lets the change to the next stage finish before temp.htm is read from the work
        // folder.
        QTest::keyClicks(w->contact_t, QStringLiteral("enquiry"));
        click(w->Build_b);
        settle();
        return readBytes(work_file(QStringLiteral("temp.htm")));
    }

    QString m_user;
    QByteArray m_original;
};

// The same page and click are run in both encodings. The caret offset, the work file and the saved
// page must all match the original bytes with only the inserted text added.
TEST_F(PageCaretTest, ClickAfterContactUsPutsTheFormThereInBothEncodings)
{
    loadOwnDesign();
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Windows-1252");
        writePage(utf8);
        prompts.clear();
        auto *w = openScreen();
        ASSERT_TRUE(w);
        ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
        // The click after "Contact us" maps to the source offset just past those words, whatever
        // the file's encoding.
        EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact us"));

        prompts.answer(core::MsgAnswer::Yes);
        click(w->Placeform_t);
        EXPECT_EQ(prompts.lastMessage(), kCellWarning + kQuestion);
        ASSERT_TRUE(w->Build_b->isVisible());
        QTest::keyClicks(w->contact_t, QStringLiteral("enquiry"));
        click(w->Build_b);
        settle();
        // Build Form opens of_stage2_frm, which is unloaded so the next pass starts from stage one
        // again.
        ASSERT_TRUE(core::Screens::isLoaded(QStringLiteral("of_stage2_frm")));
        core::Screens::unload(QStringLiteral("of_stage2_frm"));

        const int at = byteOffsetAfter("Contact us");
        QByteArray expected = m_original;
        expected.insert(at, own_page_placeholder().toLatin1());
        EXPECT_EQ(readBytes(work_file(QStringLiteral("temp.htm"))), expected);

        // Saved: the page as it was, the form block (in the page's CR LF) right after "Contact us".
        auto &st = state();
        st.own_form_font_name = QStringLiteral("Arial");
        st.own_form_font_size = QStringLiteral("2");
        st.own_form_font_color = QStringLiteral("    ");
        // The hour differs per encoding so the two saves do not share a save time.
        save_own_page(QDateTime(QDate(2026, 12, 14), QTime(utf8 ? 10 : 9, 0)));
        const QByteArray saved = readBytes(QDir(st.form_save_folder).filePath(st.form_page_file));
        const QString validate = platform::readTextFile(homeFile(QStringLiteral("scripts/validatecode.txt")));
        QString form = own_form_start() + validate + generate_template_form_code() + own_form_end();
        // Folding CR LF to LF first and then expanding every LF gives each line end exactly one CR
        // LF. Expanding straight away would turn existing CR LF into CR CR LF.
        form.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        form.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        QByteArray withForm = m_original;
        // The expected saved page is the original with the full form block inserted at the same
        // byte offset, encoded as the page is. The check that follows proves the user's own file
        // was left as it was.
        withForm.insert(at, encode_page(form, utf8));
        EXPECT_EQ(saved, withForm);
        EXPECT_EQ(readBytes(m_user), m_original);
    }
}

// Each case gives a click, the source text the form must follow and the warning expected. Click
// offsets count characters as the page shows them, so a reference like &amp; counts as one. The
// source offset then lands after the whole reference. For instance, "bread &" with 7 lands after
// "bread &amp;".
TEST_F(PageCaretTest, ClickPlacesAndTheirSourceOffsets)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    struct Case {
        const char *name;
        Click click;
        const char *after; // the form goes after the first occurrence of this in the file
        const QString *warning;
    } cases[] = {
        {"start of the body", {"Welcome", 0}, "<body>", nullptr},
        {"after the picture", {nullptr, 0}, "alt=\"Acme\">", &kCellWarning},
        {"inside a table cell", {"Mon", 3}, "<br>Mon", &kCellWarning},
        {"after &amp;", {"bread &", 7}, "bread &amp;", &kCellWarning},
        {"after &#233;", {"cr\u00e9pes", 3}, "cr&#233;", &kCellWarning},
        {"inside a link", {"Our menu", 3}, "Our", &kLinkWarning},
        {"end of the body", {"High Street", 11}, "High Street", nullptr},
    };
    // The Windows-1252 page is written once; every case opens the screen again on it.
    writePage(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        auto *w = openScreen();
        ASSERT_TRUE(w);
        ASSERT_TRUE(clickPage(w, c.click));
        EXPECT_EQ(w->pagePlace(), editorOffsetAfter(c.after));
        prompts.answer(core::MsgAnswer::Yes);
        click(w->Placeform_t);
        // With no warning expected, only the question is shown.
        EXPECT_EQ(prompts.lastMessage(), (c.warning ? *c.warning : QString()) + kQuestion);
        EXPECT_EQ(buildForm(w), placedAfter(c.after));
        core::Screens::unload(QStringLiteral("of_stage2_frm"));
    }
}

// Three places are refused: text inside a form, the middle of a textarea, and a form's input found
// by selector. pagePlaceCheck names the enclosing element. A refusal leaves Build hidden and the
// place button enabled. It also leaves the source text, the work file and the user's file
// untouched.
TEST_F(PageCaretTest, CaretInAFormOrATextareaIsRefusedAndNothingIsWritten)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(true);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    const QString source = w->DHTMLEdit1->toPlainText();
    // No place chosen yet.
    click(w->Placeform_t);
    // Pressing the place button before any click asks for a place first.
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Please click in the page where the form is to start.")});
    const struct {
        Click click;
        const char *element;
    } refused[] = {{{"Search:", 3}, "form"}, {{"Note for us", -1}, "textarea"}, {{"input[name=q]", -2}, "form"}};
    for (const auto &[c, element] : refused) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(clickPage(w, c));
        EXPECT_EQ(w->pagePlaceCheck().element, QLatin1String(element));
        prompts.clear();
        click(w->Placeform_t);
        EXPECT_EQ(prompts.messages(), QStringList{kRefused});
        EXPECT_FALSE(w->Build_b->isVisible());
        EXPECT_TRUE(w->Placeform_t->isEnabled());
    }
    EXPECT_EQ(w->DHTMLEdit1->toPlainText(), source);
    EXPECT_FALSE(QFile::exists(work_file(QStringLiteral("temp.htm"))));
    EXPECT_EQ(readBytes(m_user), m_original);

    // Then a place outside the form: accepted.
    ASSERT_TRUE(clickPage(w, Click{"today.", 6}));
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    EXPECT_TRUE(w->Build_b->isVisible());
    EXPECT_TRUE(w->DHTMLEdit1->toPlainText().contains(QStringLiteral("today.") + kSourceMark));
}

TEST_F(PageCaretTest, ArrowKeysMoveTheCaret)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(true);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
    // From after "Contact us", two Rights step over the space and the "t", and one Left steps back
    // over the "t".
    ASSERT_TRUE(pressKey(w, Qt::Key_Right));
    ASSERT_TRUE(pressKey(w, Qt::Key_Right));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact us t"));
    ASSERT_TRUE(pressKey(w, Qt::Key_Left));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact us "));
    // A line up: the paragraph above.
    ASSERT_TRUE(pressKey(w, Qt::Key_Up));
    // The exact column after Up depends on the layout, so only a range inside the paragraph above
    // is checked.
    const int up = w->pagePlace();
    EXPECT_GT(up, editorOffsetAfter("<p>Fresh"));
    EXPECT_LT(up, editorOffsetAfter("every day."));
}

// At the body's last and first text the caret cannot move further, so two presses leave it in
// place. The place stays acceptable: after "High Street" at the end, and right after <body> at the
// start.
TEST_F(PageCaretTest, ArrowKeysStopAtTheBodysEnds)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(true);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    const struct {
        Click click;
        Qt::Key key;
        const char *after;
    } cases[] = {
        {{"High Street", 11}, Qt::Key_Right, "High Street"},
        {{"High Street", 11}, Qt::Key_Down, "High Street"},
        {{"Welcome", 0}, Qt::Key_Left, "<body>"},
        {{"Welcome", 0}, Qt::Key_Up, "<body>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        ASSERT_TRUE(clickPage(w, c.click));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(pressKey(w, c.key));
            EXPECT_EQ(w->pagePlace(), editorOffsetAfter(c.after));
            EXPECT_EQ(int(w->pagePlaceCheck().verdict), int(PlaceVerdict::Fine));
        }
    }
}

// After placing, the view reloads its page and gets its caret script again. From then on, any
// caret shows the "placed" label, including one moved there by the source editor's cursor. The
// form still goes where it was first placed.
TEST_F(PageCaretTest, OncePlacedTheMarkerSaysSoWhereverTheCaretGoes)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(true);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
    EXPECT_EQ(w->preview_w->caretLabel(), QStringLiteral("The form starts here, in a table cell"));
    const int loads = w->preview_w->loadsFinished();
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    // The place button disables itself once a place is accepted.
    ASSERT_FALSE(w->Placeform_t->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([w, loads] { return w->preview_w->loadsFinished() > loads; }, 120000))
        << "waiting for the preview to finish loading its page";
    ASSERT_TRUE(
        QTest::qWaitFor([w] { return w->preview_w->evaluate(QStringLiteral("!!window.lqCaret")).toBool(); }, 30000));

    const QString placed = QStringLiteral("The form is placed already: press Build Form");
    ASSERT_TRUE(clickPage(w, Click{"Fresh bread", 5}));
    EXPECT_EQ(w->preview_w->caretLabel(), placed);
    click(w->source_b);
    QTextCursor c = w->DHTMLEdit1->textCursor();
    c.setPosition(editorOffsetAfter("<h2>"));
    w->DHTMLEdit1->setTextCursor(c);
    // The source's cursor puts the page's caret into the heading, with the same words.
    ASSERT_TRUE(QTest::qWaitFor(
        [w] {
            return w->preview_w
                ->evaluate(QStringLiteral("(function(){const s=getSelection();if(!s.rangeCount)return false;"
                                          "const c=s.getRangeAt(0).startContainer;"
                                          "return !!(c.nodeType===3?c.parentNode:c).closest('h2');})()"))
                .toBool();
        },
        5000));
    EXPECT_EQ(w->preview_w->caretLabel(), placed);

    EXPECT_EQ(buildForm(w), placedAfter("Contact us"));
}

TEST_F(PageCaretTest, TheMarkersWordsStayInsideTheView)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(true);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    // The page narrowed by the source beside it: the right column's text near the view's edge.
    click(w->source_b);
    // Opening the source narrows the view; the check waits until the page's innerWidth equals the
    // widget's width, so the page has been laid out again.
    ASSERT_TRUE(QTest::qWaitFor(
        [w] { return w->preview_w->evaluate(QStringLiteral("window.innerWidth")).toInt() == w->preview_w->width(); },
        10000));
    // How far the marker's words reach past the view's left or right edge.
    const auto beyond = [w] {
        return w->preview_w
            ->evaluate(QStringLiteral(
                "(function(){const t=document.querySelector('lq-form-marker').shadowRoot.querySelector('.tag')"
                ".getBoundingClientRect();const v=document.documentElement.clientWidth;"
                "return t.width>0?Math.max(0,-t.left,t.right-v):-1;})()"))
            .toDouble();
    };
    for (const Click &c : {Click{"Contact us", 10}, Click{"today.", 6}, Click{"Welcome", 3}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(clickPage(w, c));
        EXPECT_FALSE(w->preview_w->caretLabel().isEmpty());
        EXPECT_EQ(beyond(), 0.0);
    }
}

TEST_F(PageCaretTest, TheMarkersWordsAreReadAtTheViewsTopToo)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    m_user = homeFile(QStringLiteral("site/long.htm"));
    QByteArray page = "<html><body>";
    for (int i = 1; i <= 80; ++i)
        page += "<p>Line " + QByteArray::number(i) + " of the page</p>\n";
    page += "</body></html>";
    writeBytes(m_user, page);
    m_original = page;
    state().own_page_path = m_user;
    auto *w = openScreen();
    ASSERT_TRUE(w);
    // The page scrolled so that line 40 stands at the view's top, then the caret put there.
    w->preview_w->evaluate(QStringLiteral("(function(){const p=document.querySelectorAll('p')[39];"
                                          "window.scrollTo(0,p.getBoundingClientRect().top+window.scrollY-4);"
                                          "return true;})()"));
    ASSERT_TRUE(clickPage(w, Click{"Line 40 ", 8}));
    ASSERT_TRUE(pressKey(w, Qt::Key_Right));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Line 40 o"));
    EXPECT_GT(w->preview_w->evaluate(QStringLiteral("window.scrollY")).toDouble(), 100.0);
    // The words stand inside the view, not above its top edge.
    const double top = w->preview_w
                           ->evaluate(QStringLiteral("document.querySelector('lq-form-marker').shadowRoot"
                                                     ".querySelector('.tag').getBoundingClientRect().top"))
                           .toDouble();
    EXPECT_GE(top, 0.0);
}

// The source editor is hidden until source_b shows it. Its text equals the view's shown text, and
// a click in the page moves the editor's cursor to the same offset.
TEST_F(PageCaretTest, SourceViewShowsTheSameTextAndItsCursorAlsoPlacesTheForm)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(true);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->DHTMLEdit1->isVisible());
    click(w->source_b);
    EXPECT_TRUE(w->DHTMLEdit1->isVisible());
    // The page is laid out anew in its narrower view.
    ASSERT_TRUE(QTest::qWaitFor(
        [w] { return w->preview_w->evaluate(QStringLiteral("window.innerWidth")).toInt() == w->preview_w->width(); },
        10000));
    EXPECT_EQ(w->source_b->text(), QStringLiteral("Hide HTML source"));
    EXPECT_EQ(w->DHTMLEdit1->toPlainText(), w->preview_w->shownText());

    // A click in the page puts the source's cursor at the same place.
    ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
    EXPECT_EQ(w->DHTMLEdit1->textCursor().position(), editorOffsetAfter("Contact us"));

    // An edit in the source shows in the page; the caret set there afterwards wins.
    const int loads = w->preview_w->loadsFinished();
    QTextCursor c = w->DHTMLEdit1->textCursor();
    c.setPosition(editorOffsetAfter("<p>Contact us today.</p>"));
    w->DHTMLEdit1->setTextCursor(c);
    w->DHTMLEdit1->setFocus();
    QTest::keyClicks(w->DHTMLEdit1, QStringLiteral("<p>Call 555.</p>"));
    ASSERT_TRUE(QTest::qWaitFor([w, loads] { return w->preview_w->loadsFinished() > loads; }, 120000))
        << "waiting for the preview to finish loading its page";
    EXPECT_EQ(w->preview_w->evaluate(QStringLiteral("document.body.innerText.includes('Call 555.')")).toBool(), true);
    EXPECT_EQ(w->pagePlace(), -1); // the page was shown anew: its caret is gone
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    EXPECT_EQ(prompts.lastMessage(), kCellWarning + kQuestion);
    EXPECT_TRUE(w->DHTMLEdit1->toPlainText().contains(QStringLiteral("<p>Call 555.</p>") + kSourceMark));

    QTest::keyClicks(w->contact_t, QStringLiteral("enquiry"));
    click(w->Build_b);
    settle();
    QByteArray expected = m_original;
    expected.insert(byteOffsetAfter("<p>Contact us today.</p>"),
                    "<p>Call 555.</p>" + own_page_placeholder().toLatin1());
    EXPECT_EQ(readBytes(work_file(QStringLiteral("temp.htm"))), expected);
}

// The Windows-1252 page is used, so the source's references and letters are matched across
// encodings.
TEST_F(PageCaretTest, TheSourcesCursorIsMarkedInThePage)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(false);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    click(w->source_b);
    // The text before the page's caret, "-" for none.
    const auto caretText = [w] {
        return w->preview_w
            ->evaluate(QStringLiteral(
                "(function(){if(!document.querySelector('lq-form-marker'))return '-';const s=getSelection();"
                "const r=s.getRangeAt(0);return r.startContainer.nodeType===3?"
                "r.startContainer.data.substring(0,r.startOffset):'#'+r.startOffset;})()"))
            .toString();
    };
    const auto putCursor = [w](int at) {
        QTextCursor c = w->DHTMLEdit1->textCursor();
        c.setPosition(at);
        w->DHTMLEdit1->setTextCursor(c);
    };
    struct Case {
        const char *after; // the cursor goes after this in the source
        const char *shown; // the page's text before its caret, "-" for no caret
    } cases[] = {
        {"<p>Contact us", "Contact us"},
        {"<p", "-"}, // inside a tag: no caret in the page
        {"Fresh bread &amp;", "Fresh bread &"},
        {"<title>", "-"}, // outside <body>
        {"cr&#233;", "Fresh bread & cakes, cr\u00e9"},
        {"<body>", ""}, // before the body's first text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        // A cursor inside a tag or outside <body> shows no caret in the page. After a reference,
        // the page's text ends with the character the reference stands for.
        putCursor(editorOffsetAfter(c.after));
        EXPECT_TRUE(QTest::qWaitFor([&] { return caretText() == QString::fromUtf8(c.shown); }, 30000))
            << caretText().toStdString();
    }
    // The place the cursor marks is where the form goes.
    putCursor(editorOffsetAfter("<p>Contact us"));
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    EXPECT_TRUE(w->DHTMLEdit1->toPlainText().contains(QStringLiteral("Contact us") + kSourceMark));
}

// Each page has a trait that changes offsets: special spaces or separators, lone CR line ends,
// inline markup, implied table bodies, comments, a byte-order mark, single-byte letters or numeric
// references. In every case the work file must equal the original with the placeholder after the
// first occurrence of after, and with no other byte changed.
TEST_F(PageCaretTest, RealWorldPagesKeepEveryByteButThePlaceholder)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    const QByteArray head = "<html><head><title>Shop</title></head>\r\n<body>\r\n";
    struct Case {
        const char *name;
        QByteArray page;
        Click click;
        QByteArray after; // the form goes after the first occurrence of this in the file
    } cases[] = {
        {"a no-break space of Windows-1252 before the click",
         head + "<p>Caf\xE9\xA0\x93open\x94 \x80 5</p>\r\n<p>Contact us today.</p>\r\n</body></html>\r\n",
         {"Contact us", 10},
         "Contact us"},
        {"a no-break space of UTF-8 before the click",
         head + "<p>Caf\xC3\xA9\xC2\xA0open</p>\r\n<p>Contact us today.</p>\r\n</body></html>\r\n",
         {"Contact us", 10},
         "Contact us"},
        {"a line separator of UTF-8 before the click",
         head + "<p>Open\xE2\x80\xA8"
                "daily</p>\r\n<p>Contact us today.</p>\r\n</body></html>\r\n",
         {"Contact us", 10},
         "Contact us"},
        {"a line end of a lone CR",
         "<html><head><title>Shop</title></head>\r<body>\r<p>Open</p>\r<p>Contact us today.</p>\r</body></html>\r",
         {"Contact us", 10},
         "Contact us"},
        {"inline markup and a line break",
         head + "<p>Call <b>Contact</b> us<br>today &amp; tomorrow</p>\r\n</body></html>",
         {" us", 3},
         "</b> us"},
        {"an implied table body with white space between the rows",
         head + "<table>\r\n  <tr>\r\n    <td>Left</td>\r\n    <td>Contact us</td>\r\n  </tr>\r\n</table>\r\n"
                "</body></html>",
         {"Contact us", 10},
         "<td>Contact us"},
        {"comments and conditional comments before the click",
         head + "<!-- menu --><!--[if IE]><p>Old</p><![endif]--><p>Contact<!-- x --> us today</p></body></html>",
         {" us today", 3},
         "<!-- x --> us"},
        {"a noscript, an iframe and pictures from the web",
         head + "<noscript><p>Scripts are off</p></noscript><img src=\"http://example.com/a.gif\">"
                "<iframe src=\"http://example.com/\"></iframe><p>Contact us today</p></body></html>",
         {"Contact us", 10},
         "<p>Contact us"},
        {"a byte-order mark",
         "\xEF\xBB\xBF<html><head><title>Shop</title></head>\r\n<body>\r\n<p>Caf\xC3\xA9 Contact us</p></body></html>",
         {"Contact us", 10},
         "Contact us"},
        {"letters of Windows-1252 in the text clicked",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>\r\n"
         "<body><p>Cr\xE8me br\xFBl\xE9"
         "e \x96 \x93"
         "fresh\x94</p></body></html>",
         {"Cr\u00e8me br\u00fbl\u00e9e", 12},
         "Cr\xE8me br\xFBl\xE9"
         "e"},
        {"references of Windows-1252 numbers and no-break spaces in the text clicked",
         head + "<p>9&#150;17&nbsp;&nbsp;&#x93;Contact&#148; us&#8230;&NotEqualTilde; today</p></body></html>",
         {"\u201cContact\u201d us\u2026", 13},
         "us&#8230;"},
        {"the end of a text before an element",
         head + "<p>Contact us<i>now</i></p></body></html>",
         {"Contact us", 10},
         "Contact us"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, and m_original is reset so the offsets are searched
        // in this case's bytes.
        m_user = homeFile(QStringLiteral("site/page.htm"));
        writeBytes(m_user, c.page);
        m_original = c.page;
        state().own_page_path = m_user;
        prompts.clear();
        auto *w = openScreen();
        ASSERT_TRUE(w);
        ASSERT_TRUE(clickPage(w, c.click));
        prompts.answer(core::MsgAnswer::Yes);
        click(w->Placeform_t);
        // If placing was refused, the last prompt is printed to show why.
        ASSERT_TRUE(w->Build_b->isVisible()) << prompts.lastMessage().toStdString();
        QTest::keyClicks(w->contact_t, QStringLiteral("enquiry"));
        click(w->Build_b);
        settle();
        core::Screens::unload(QStringLiteral("of_stage2_frm"));
        QByteArray expected = m_original;
        // The expected offset is the end of the first occurrence of after in the raw bytes, so a
        // CR LF or an entity before it counts in full.
        expected.insert(m_original.indexOf(c.after) + c.after.size(), own_page_placeholder().toLatin1());
        EXPECT_EQ(readBytes(work_file(QStringLiteral("temp.htm"))), expected);
    }
}

// The page refreshes itself to other.htm, but the view must keep showing the user's page. Waiting
// 2 s for "Contact us" to disappear must fail.
TEST_F(PageCaretTest, TheShownPageStaysTheUsersPage)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    m_user = homeFile(QStringLiteral("site/page.htm"));
    writeBytes(homeFile(QStringLiteral("site/other.htm")), "<html><body><p>Another page</p></body></html>");
    m_original = "<html><head><meta http-equiv=\"refresh\" content=\"0; url=other.htm\"></head>\r\n"
                 "<body><p>Contact us today.</p></body></html>";
    writeBytes(m_user, m_original);
    state().own_page_path = m_user;
    auto *w = openScreen();
    ASSERT_TRUE(w);
    const auto shows = [w](const char *text) {
        return w->preview_w->evaluate(QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString()
            .contains(QLatin1String(text));
    };
    // The page's own refresh takes it nowhere.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !shows("Contact us"); }, 2000));
    EXPECT_TRUE(shows("Contact us"));

    // Nor does the mouse's back button, to the page as it was before an edit.
    const int loads = w->preview_w->loadsFinished();
    QTextCursor c = w->DHTMLEdit1->textCursor();
    // The cursor goes just before "today." and "now or " is typed, so the page reads "Contact us
    // now or today.".
    c.setPosition(int(w->DHTMLEdit1->toPlainText().indexOf(QStringLiteral("today."))));
    w->DHTMLEdit1->setTextCursor(c);
    QTest::keyClicks(w->DHTMLEdit1, QStringLiteral("now or "));
    ASSERT_TRUE(QTest::qWaitFor([w, loads] { return w->preview_w->loadsFinished() > loads; }, 120000))
        << "waiting for the preview to finish loading its page";
    ASSERT_TRUE(shows("Contact us now or today."));
    // The mouse's back button must not return to the page as it was before the edit.
    QTest::mouseClick(w->preview_w->focusProxy(), Qt::BackButton, {}, QPoint(20, 20));
    EXPECT_FALSE(QTest::qWaitFor([&] { return !shows("Contact us now or today."); }, 2000));

    ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
    // The offset just after "Contact us" in the edited source is where " now or" begins.
    EXPECT_EQ(w->pagePlace(), int(w->DHTMLEdit1->toPlainText().indexOf(QStringLiteral(" now or"))));
}

// A 2 MiB comment makes the page large, so it is shown from temp0.html in the work folder, not
// handed over as text. The header must keep both of its children and the page must stay in
// standards mode. The logo beside the user's file must still load, which the positive naturalWidth
// shows.
TEST_F(PageCaretTest, LargePageWithoutHeadIsShownAsItsOwnTextParses)
{
    // Too large to hand over whole: shown through a file that also says where its pictures are.
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    m_user = homeFile(QStringLiteral("site/large.htm"));
    writeBytes(homeFile(QStringLiteral("site/logo.gif")), fixtureBytes(QStringLiteral("images/logo.gif")));
    m_original = "<!DOCTYPE html>\r\n<title>Acme</title>\r\n<header><p>Acme</p><img src=\"logo.gif\"></header>\r\n"
                 "<p><table><tr><td>Contact us today.</td></tr></table>\r\n<!--" +
                 QByteArray(2 * 1024 * 1024, 'x') + "-->\r\n";
    writeBytes(m_user, m_original);
    state().own_page_path = m_user;
    auto *w = openScreen();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->preview_w->url(), QUrl::fromLocalFile(work_file(QStringLiteral("temp0.html"))));
    // The header holds what the text puts there, the page keeps its standards mode (a table
    // closes the paragraph before it), and the picture beside the page is shown.
    EXPECT_EQ(w->preview_w->evaluate(QStringLiteral("document.querySelector('header').children.length")).toInt(), 2);
    EXPECT_EQ(w->preview_w->evaluate(QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
    EXPECT_TRUE(QTest::qWaitFor(
        [w] {
            return w->preview_w->evaluate(QStringLiteral("document.querySelector('img').naturalWidth")).toInt() > 0;
        },
        10000));

    // After the picture: the end of the header.
    ASSERT_TRUE(clickPage(w, Click{nullptr, 0}));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("<img src=\"logo.gif\">"));
    ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact us"));
}

// Neither encoding is declared in the page. In both, the caret offset after "Contact us" must
// equal its character index in the text, which has no CR, plus 10.
TEST_F(PageCaretTest, LargePagesKeepTheirEncodingWhenShown)
{
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Windows-1252");
        // Nothing in the page says how it is written.
        const QString text = QStringLiteral("<html><head><title>Acme</title></head>\n<body><p>Caf\u00e9 cr\u00e8me "
                                            "\u20ac5 \u201cContact us\u201d</p>\n<!--") +
                             QString(2 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("--></body></html>\n");
        m_original = encode_page(text, utf8);
        m_user = homeFile(QStringLiteral("site/large.htm"));
        writeBytes(m_user, m_original);
        state().own_page_path = m_user;
        auto *w = openScreen();
        ASSERT_TRUE(w);
        // 25 is the length of the clicked text, so the caret lands at its end, right after
        // "Contact us".
        ASSERT_TRUE(clickPage(w, Click{"Caf\u00e9 cr\u00e8me \u20ac5 \u201cContact us", 25}));
        EXPECT_EQ(w->pagePlace(), int(text.indexOf(QStringLiteral("Contact us")) + 10));
        // The screen is unloaded so the second encoding opens a fresh view on the rewritten file.
        core::Screens::unload(of_stage1_Frm::formName());
    }
}

// Skipped unless LQ_SCREENSHOT_DIR is set. It writes pictures of four states: a caret, a refused
// place, the source view and the placed marker.
TEST_F(PageCaretTest, ScreensForReview)
{
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write the pictures";
    addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
    writePage(false);
    auto *w = openScreen();
    ASSERT_TRUE(w);
    const auto shot = [w, &dir](const char *name) {
        QTest::qWait(1200); // the engine paints
        EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QLatin1String(name))));
    };
    ASSERT_TRUE(clickPage(w, Click{"Contact us", 10}));
    shot("of_stage1_caret.png");
    ASSERT_TRUE(clickPage(w, Click{"Search:", 3}));
    shot("of_stage1_caret_refused.png");
    ASSERT_TRUE(clickPage(w, Click{"Welcome", 0}));
    click(w->source_b);
    shot("of_stage1_caret_source.png");
    const int loads = w->preview_w->loadsFinished();
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    ASSERT_TRUE(QTest::qWaitFor([w, loads] { return w->preview_w->loadsFinished() > loads; }, 120000))
        << "waiting for the preview to finish loading its page";
    ASSERT_TRUE(
        QTest::qWaitFor([w] { return w->preview_w->evaluate(QStringLiteral("!!window.lqCaret")).toBool(); }, 30000));
    ASSERT_TRUE(clickPage(w, Click{"Fresh bread", 5}));
    shot("of_stage1_caret_placed.png");
}

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh): the
// pointer and the keys as the window system delivers them.
class UnderWindowManagerOwnPage : public PageCaretTest {
protected:
    // Runs xdotool and asserts it finished within 10 s with exit code 0. A failed assertion here
    // returns only from this helper, but it still marks the test as failed.
    static void xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // A click of the pointer in the shown page; true once the screen has the caret.
    static bool pointerClick(of_stage1_Frm *w, const Click &c)
    {
        const QPoint at = pointOf(w, c);
        if (at.x() < 0)
            return false;
        const int reports = w->caretReports();
        // The tool moves the real pointer, so the view point is mapped to global screen
        // coordinates first.
        const QPoint global = w->preview_w->focusProxy()->mapToGlobal(at);
        xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        return QTest::qWaitFor([w, reports] { return w->caretReports() > reports; }, 30000);
    }
    // The screen on the user's page, shown on the X server, with an account to choose.
    of_stage1_Frm *shownScreen(bool utf8)
    {
        addAccount(3, QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        writePage(utf8);
        auto *w = openScreen();
        // The wait for exposure makes sure the window is on the X server before pointer events are
        // sent to it.
        return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
    }
    // Key names are xdotool's, such as "Right" and "Left". Success waits for a new caret report,
    // as in pressKey.
    static bool key(of_stage1_Frm *w, const char *name)
    {
        const int reports = w->caretReports();
        xdotool({QStringLiteral("key"), QString::fromLatin1(name)});
        return QTest::qWaitFor([w, reports] { return w->caretReports() > reports; }, 30000);
    }
};

TEST_F(UnderWindowManagerOwnPage, PointerClickAndArrowKeysPlaceTheForm)
{
    auto *w = shownScreen(false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(pointerClick(w, Click{"Contact us", 10}));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact us"));
    // From after "Contact us", Right then two Lefts leave the caret one character back, after
    // "Contact u". A second pointer click then restores the place.
    ASSERT_TRUE(key(w, "Right"));
    ASSERT_TRUE(key(w, "Left"));
    ASSERT_TRUE(key(w, "Left"));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact u"));
    ASSERT_TRUE(pointerClick(w, Click{"Contact us", 10}));
    EXPECT_EQ(w->pagePlace(), editorOffsetAfter("Contact us"));
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QTest::qWait(1200); // the engine paints
        EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QStringLiteral("of_stage1_pointer.png"))));
    }

    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    ASSERT_TRUE(w->Build_b->isVisible());
    EXPECT_EQ(buildForm(w), placedAfter("Contact us"));
}

// Once placed, the page shows the form's place as the marker it showed before, not the
// placeholder as text; the source shows it as an HTML comment; the work file gets the
// placeholder.
TEST_F(UnderWindowManagerOwnPage, ThePlacedFormShowsAsTheMarkerNotAsText)
{
    // After placing, the reloaded view shows the same marker label at the same place, right after
    // "Contact us". In the source, own_form_start and own_form_end follow "Contact us" as raw
    // markup, not escaped. The work file still gets the placeholder there.
    auto *w = shownScreen(true);
    ASSERT_TRUE(w);
    ASSERT_TRUE(pointerClick(w, Click{"Contact us", 10}));
    const QString label = QStringLiteral("The form starts here, in a table cell");
    ASSERT_EQ(w->preview_w->caretLabel(), label);
    const int loads = w->preview_w->loadsFinished();
    prompts.answer(core::MsgAnswer::Yes);
    click(w->Placeform_t);
    ASSERT_FALSE(w->Placeform_t->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([w, loads] { return w->preview_w->loadsFinished() > loads; }, 120000))
        << "waiting for the preview to finish loading its page";

    const QString markerWords =
        QStringLiteral("(function(){const h=document.querySelector('lq-form-marker');"
                       "return h&&h.shadowRoot?h.shadowRoot.querySelector('.tag').textContent:'';})()");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->preview_w->evaluate(markerWords).toString() == label; }, 30000))
        << w->preview_w->evaluate(markerWords).toString().toStdString();
    EXPECT_FALSE(w->preview_w->evaluate(QStringLiteral("document.body.innerText"))
                     .toString()
                     .contains(QStringLiteral("Veviduvirevodo")));
    // The marker stands right after "Contact us".
    EXPECT_TRUE(w->preview_w
                    ->evaluate(QStringLiteral("(function(){const s=getSelection();if(!s.rangeCount)return false;"
                                              "const r=s.getRangeAt(0);return r.startContainer.nodeType===3&&"
                                              "r.startContainer.data.substring(0,r.startOffset).endsWith('Contact "
                                              "us');})()"))
                    .toBool());
    if (const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(1200); // the engine paints
        EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QStringLiteral("of_stage1_placed_page.png"))));
    }
    click(w->source_b);
    // The page narrows beside the source: the marker still stands after "Contact us".
    const QString markerAfterText =
        QStringLiteral("(function(){const h=document.querySelector('lq-form-marker');if(!h)return false;"
                       "const r=getSelection().getRangeAt(0).getClientRects();if(!r.length)return false;"
                       "const b=h.getBoundingClientRect();const c=r[r.length-1];"
                       "return Math.abs(b.left-c.left)<3&&Math.abs(b.top-c.top)<3;})()");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->preview_w->evaluate(markerAfterText).toBool(); }, 10000));
    const QString source = w->DHTMLEdit1->toPlainText();
    EXPECT_TRUE(source.contains(QStringLiteral("Contact us") + own_form_start() + own_form_end()));
    EXPECT_FALSE(source.contains(QStringLiteral("&lt;!--")));
    if (const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(1200); // the engine paints
        EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QStringLiteral("of_stage1_placed.png"))));
    }

    EXPECT_EQ(buildForm(w), placedAfter("Contact us"));
}

} // namespace
