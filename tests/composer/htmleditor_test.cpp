/*
 * Exercises HtmlEditor on its own. The fixture shows an 800x600 editor and waits for its first
 * load; load sets a document and waits for documentComplete, checking busy() on either side of the
 * wait. The tests check that reading back keeps a document as written and runs none of its
 * scripts, and that formatting and table commands change only what they touch. They also check
 * that nothing is fetched from the network, that statuses and displayChanged follow the selection,
 * and that the editor's waits give up once the program's end has been asked.
 */
#include "platform/lqerror.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "support/programending.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

using platform::HtmlEditor;
namespace decmd = platform::decmd;
namespace destatus = platform::destatus;

namespace {

// Holds parts that a browser would drop or normalise: comments before the doctype and after
// </html>, unquoted and upper-case attributes, a comment marker in the body, and a script that
// would rewrite the paragraph if it ran.
const char *kFidelity = "<!-- before the doctype -->\n"
                        "<!DOCTYPE html>\n"
                        "<html><head><meta name=\"x\" content=\"y\"><!--firstline--><title>T</title></head>\n"
                        "<body text=#000000 leftmargin=0 topmargin=5>\n"
                        "<!--#marker-->\n"
                        "<p id=p1 data-k=v>Hello world</p>\n"
                        "<TABLE ID=123 BGCOLOR=#FFFFFF BORDER=0><tr><td>cell</td></tr></TABLE>\n"
                        "<script>document.getElementById('p1').textContent='changed';</script>\n"
                        "</body></html>\n"
                        "<!-- after the end -->\n";

class HtmlEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        editor = std::make_unique<HtmlEditor>();
        editor->resize(800, 600);
        editor->show();
        ASSERT_TRUE(editor->waitUntilLoaded(60000));
    }
    void load(const QString &html, const QString &base = {})
    {
        QSignalSpy complete(editor.get(), &HtmlEditor::documentComplete);
        editor->setDocumentHtml(html, base);
        // busy() must be true as soon as setDocumentHtml returns and false once documentComplete
        // has arrived.
        EXPECT_TRUE(editor->busy());
        ASSERT_TRUE(complete.wait(120000)); // a large document takes a while on a loaded machine
        EXPECT_FALSE(editor->busy());
    }
    QString body() { return editor->evaluate(QStringLiteral("document.body.innerHTML")).toString(); }
    std::unique_ptr<HtmlEditor> editor;
};

TEST_F(HtmlEditorTest, ReadBackKeepsTheDocumentIntactAndRunsNoScript)
{
    load(QString::fromUtf8(kFidelity));
    const QString html = editor->documentHtml();
    // The read-back keeps the comments outside the document, quotes attribute values and
    // lower-cases tag names.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!-- before the doctype -->\n<!DOCTYPE html>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<!-- after the end -->"))) << html.toStdString();
    for (const char *part : {"<meta name=\"x\" content=\"y\">", "<!--firstline-->",
                             "<body text=\"#000000\" leftmargin=\"0\" topmargin=\"5\">", "<!--#marker-->",
                             "<p id=\"p1\" data-k=\"v\">Hello world</p>",
                             "<table id=\"123\" bgcolor=\"#FFFFFF\" border=\"0\">", "<script>"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part << "\n" << html.toStdString();
    // The script's text is kept but did not run, and none of the editor's own editing markup
    // (contenteditable or an injected style) appears in what is read back.
    EXPECT_FALSE(html.contains(QStringLiteral(">changed<")));
    EXPECT_FALSE(html.contains(QStringLiteral("contenteditable"), Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains(QStringLiteral("<style"), Qt::CaseInsensitive));

    // Loading what was read back reads back byte for byte.
    load(html);
    EXPECT_EQ(editor->documentHtml(), html);
}

TEST_F(HtmlEditorTest, FormattingWritesTagsAndLeavesTheRestAlone)
{
    load(QString::fromUtf8(kFidelity));
    const QString before = editor->documentHtml();
    ASSERT_TRUE(editor->selectText(QStringLiteral("Hello world")));
    editor->execCommand(decmd::Bold);
    // DontPrompt with the value 5 sets font size 5 without a dialog, nested inside the bold tag.
    editor->execCommand(decmd::SetFontSize, platform::deopt::DontPrompt, 5);
    const QString after = editor->documentHtml();
    EXPECT_TRUE(
        after.contains(QStringLiteral("<p id=\"p1\" data-k=\"v\"><b><font size=\"5\">Hello world</font></b></p>")))
        << after.toStdString();
    // The expected document is the earlier read-back with only the paragraph's text wrapped, so
    // any change elsewhere breaks the equality.
    QString expected = before;
    expected.replace(QStringLiteral(">Hello world<"), QStringLiteral("><b><font size=\"5\">Hello world</font></b><"));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(editor->queryStatus(decmd::Bold), destatus::Latched);
    EXPECT_EQ(editor->execCommand(decmd::GetFontSize).toInt(), 5);
}

TEST_F(HtmlEditorTest, ALargeDocumentLoadsAndReadsBackWhole)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head></head><body>");
    const QString para = QStringLiteral("<p>Line %1 of a long mail with some text to fill the page.</p>");
    int n = 0;
    // Adds paragraphs until the text passes 3 MiB. n ends as the number of paragraphs added, so
    // para.arg(n - 1) is the last numbered one.
    while (html.size() < 3 * 1024 * 1024)
        html += para.arg(n++);
    html += QStringLiteral("<p id=\"last\">end</p></body></html>");
    load(html);
    QString back;
    // The asynchronous read fills back in its callback, and the test polls until the callback has
    // run.
    editor->documentHtmlAsync([&back](const QString &read) { back = read; });
    ASSERT_TRUE(QTest::qWaitFor([&back] { return !back.isEmpty(); }, 120000));
    EXPECT_GT(back.size(), 3 * 1024 * 1024);
    EXPECT_TRUE(back.contains(para.arg(n - 1)));
    EXPECT_TRUE(back.contains(QStringLiteral("<p id=\"last\">end</p></body></html>")));
    EXPECT_TRUE(back.contains(QStringLiteral("<p>Line 0 of")));
}

TEST_F(HtmlEditorTest, NothingIsFetchedFromTheNetwork)
{
    // A local server that nothing should reach: a request for the stylesheet, the background, the
    // picture or the link's page would show as a pending connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString at = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    QTemporaryDir dir;
    load(QStringLiteral("<html><head><link rel=stylesheet href=\"%1/s.css\"></head>"
                        "<body background=\"%1/bg.gif\"><img src=\"%1/logo.jpg\"><a id=a href=\"%1/page\">go</a>"
                        "</body></html>")
             .arg(at),
         dir.path());
    // A click on the link does not leave the document.
    editor->evaluate(QStringLiteral("document.getElementById('a').click()"));
    QTest::qWait(300);
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_FALSE(server.waitForNewConnection(200));
    // The picture's remote address stays in the document unchanged even though it was never
    // fetched.
    EXPECT_TRUE(editor->documentHtml().contains(QStringLiteral("<img src=\"%1/logo.jpg\">").arg(at)));
}

TEST_F(HtmlEditorTest, ToolbarStatuses)
{
    load(QStringLiteral("<html><body><p><font face=\"Arial\">one</font> <font face=\"Georgia\">two</font></p>"
                        "<h2>Title</h2><table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
                        "</body></html>"));
    ASSERT_TRUE(editor->selectText(QStringLiteral("one")));
    EXPECT_EQ(editor->queryStatus(decmd::GetFontName), destatus::Enabled);
    EXPECT_EQ(editor->execCommand(decmd::GetFontName).toString(), QStringLiteral("Arial"));
    EXPECT_EQ(editor->queryStatus(decmd::Bold), destatus::Enabled);

    // A selection over two fonts is mixed.
    ASSERT_TRUE(
        editor
            ->evaluate(QStringLiteral("(function(){const p=document.querySelector('p');const r=document.createRange();"
                                      "r.setStart(p.firstChild.firstChild,0);r.setEnd(p.lastChild.firstChild,3);"
                                      "const s=getSelection();s.removeAllRanges();s.addRange(r);return true;})()"))
            .toBool());
    // With the range running from the first font into the second, the font name status is Mixed
    // rather than Enabled.
    EXPECT_EQ(editor->queryStatus(decmd::GetFontName), destatus::Mixed);

    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("Tit")));
    EXPECT_EQ(editor->execCommand(decmd::GetBlockFmt).toString(), QStringLiteral("Heading 2"));
    // With the caret in the heading, every row, column and cell command is disabled, while
    // InsertTable stays enabled.
    for (int cmd : {decmd::InsertRow, decmd::InsertCol, decmd::InsertCell, decmd::DeleteRows, decmd::DeleteCols,
                    decmd::DeleteCells})
        EXPECT_EQ(editor->queryStatus(cmd), destatus::Disabled) << cmd;
    EXPECT_EQ(editor->queryStatus(decmd::InsertTable), destatus::Enabled);

    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("a")));
    EXPECT_EQ(editor->queryStatus(decmd::InsertRow), destatus::Enabled);
}

TEST_F(HtmlEditorTest, TableRowsColumnsAndCells)
{
    load(QStringLiteral("<html><body><table id=t><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
                        "</body></html>"));
    auto count = [this](const char *js) { return editor->evaluate(QString::fromUtf8(js)).toInt(); };
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("a")));
    // Counts after each step: inserting a row gives 3 rows, inserting a column gives every row 3
    // cells, deleting the row of c leaves 2 rows, and deleting the column of b leaves 2 cells per
    // row.
    editor->execCommand(decmd::InsertRow, 0);
    EXPECT_EQ(count("document.getElementById('t').rows.length"), 3);
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("c")));
    editor->execCommand(decmd::InsertCol, 0);
    EXPECT_EQ(count("document.getElementById('t').rows[0].cells.length"), 3);
    EXPECT_EQ(count("document.getElementById('t').rows[2].cells.length"), 3);
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("c")));
    editor->execCommand(decmd::DeleteRows, 0);
    EXPECT_EQ(count("document.getElementById('t').rows.length"), 2);
    EXPECT_FALSE(editor->documentHtml().contains(QStringLiteral(">c<")));
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("b")));
    editor->execCommand(decmd::DeleteCols, 0);
    EXPECT_FALSE(editor->documentHtml().contains(QStringLiteral(">b<")));
    EXPECT_EQ(count("document.getElementById('t').rows[0].cells.length"), 2);
}

TEST_F(HtmlEditorTest, TabMovesBetweenTableCellsAndAddsARowAfterTheLast)
{
    load(QStringLiteral("<html><body><table id=t><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
                        "<p>after</p></body></html>"));
    // Row and column of the cell holding the caret.
    auto caretCell = [this] {
        return editor
            ->evaluate(QStringLiteral("(function(){let n=getSelection().anchorNode;"
                                      "if(n&&n.nodeType!==1)n=n.parentElement;const c=n&&n.closest('td');"
                                      "return c?c.parentElement.rowIndex+','+c.cellIndex:'none';})()"))
            .toString();
    };
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("a")));
    editor->view()->setFocus();
    // Keys go to the view's focus proxy when it has one, and to the view itself otherwise.
    QWidget *keys = editor->view()->focusProxy() ? editor->view()->focusProxy() : editor->view();
    // The page takes a key in its own time: each press waits until the caret is in the cell.
    auto press = [&](bool back, const char *cell) {
        // Shift+Backtab is sent for a move back, and a plain Tab for a move forward.
        if (back)
            QTest::keyClick(keys, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(keys, Qt::Key_Tab);
        return QTest::qWaitFor([&] { return caretCell() == QLatin1String(cell); }, 30000);
    };
    EXPECT_TRUE(press(false, "0,1")) << caretCell().toStdString();
    EXPECT_TRUE(press(false, "1,0")) << caretCell().toStdString();
    EXPECT_TRUE(press(true, "0,1")) << caretCell().toStdString();
    EXPECT_TRUE(press(false, "1,0")) << caretCell().toStdString();
    EXPECT_TRUE(press(false, "1,1")) << caretCell().toStdString();
    EXPECT_EQ(editor->evaluate(QStringLiteral("document.getElementById('t').rows.length")).toInt(), 2);
    // After the last cell: a new row like the last, the caret in its first cell.
    EXPECT_TRUE(press(false, "2,0")) << caretCell().toStdString();
    EXPECT_EQ(editor->evaluate(QStringLiteral("document.getElementById('t').rows.length")).toInt(), 3);
    EXPECT_EQ(editor->evaluate(QStringLiteral("document.getElementById('t').rows[2].cells.length")).toInt(), 2);
    QTest::keyClicks(keys, QStringLiteral("x"));
    const auto typed = [this] {
        return editor->evaluate(QStringLiteral("document.getElementById('t').rows[2].cells[0].textContent")).toString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return typed() == QLatin1String("x"); }, 30000)) << typed().toStdString();
    EXPECT_FALSE(body().contains(QLatin1Char('\t')));
}

TEST_F(HtmlEditorTest, InsertTableReadsAttributeTextsAsAttributesOnly)
{
    load(QStringLiteral("<html><body><p>x</p></body></html>"));
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("x")));
    platform::InsertTableParam p;
    p.rows = 3;
    p.cols = 2;
    // cellAttrs carries text after valign=top that closes the tag and adds an img. Only the valign
    // attribute reaches the 6 cells (3 rows by 2 columns), and the caption's markup is written
    // escaped as text.
    p.cellAttrs = QStringLiteral("valign=top><img src=x onerror=alert(1)>");
    p.caption = QStringLiteral("<b>Prices</b>");
    editor->insertTable(p);
    const QString html = editor->documentHtml();
    // The new table carries border 1, cellpadding 2, cellspacing 0 and width 100%.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\">")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<caption>&lt;b&gt;Prices&lt;/b&gt;</caption>")));
    EXPECT_EQ(html.count(QStringLiteral("<td valign=\"top\">")), 6);
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
}

TEST_F(HtmlEditorTest, PasteKeepsCommentsAroundTheTag)
{
    load(QStringLiteral("<html><body><p>one two</p></body></html>"));
    ASSERT_TRUE(editor->placeCaretAfter(QStringLiteral("one")));
    // The pasted comments stay on either side of the escaped text, placed exactly at the caret
    // between one and two.
    editor->pasteHtml(
        QStringLiteral("<!--firstline-->&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;<!--endfirstline-->"));
    EXPECT_TRUE(editor->documentHtml().contains(QStringLiteral(
        "<p>one<!--firstline-->&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;<!--endfirstline--> two</p>")))
        << editor->documentHtml().toStdString();
}

TEST_F(HtmlEditorTest, ViewOptionsNeverEnterTheDocument)
{
    load(QStringLiteral("<html><body><table><tr><td>a</td></tr></table></body></html>"));
    const QString before = editor->documentHtml();
    // Turning details on and borders off changes only the display, so the read-back stays equal.
    editor->setShowDetails(true);
    editor->setShowBorders(false);
    EXPECT_EQ(editor->documentHtml(), before);
}

TEST_F(HtmlEditorTest, DisplayChangedFollowsTheSelection)
{
    load(QStringLiteral("<html><body><p>one two</p></body></html>"));
    // lq.host must exist in the page before displayChanged can be expected from it.
    EXPECT_TRUE(editor->evaluate(QStringLiteral("!!lq.host")).toBool());
    QSignalSpy changed(editor.get(), &HtmlEditor::displayChanged);
    ASSERT_TRUE(editor->selectText(QStringLiteral("two")));
    EXPECT_TRUE(changed.wait(30000));
    // Cleared so that the next wait counts only the change caused by Bold.
    changed.clear();
    editor->execCommand(decmd::Bold);
    EXPECT_TRUE(changed.wait(30000));
}

} // namespace

namespace {

TEST_F(HtmlEditorTest, ReadOnlyPreviewTakesNoEdits)
{
    // Read-only is set before load, so the loaded page has designMode off. Bold is then disabled
    // and leaves no tag, and filterSourceCode returns its input unchanged.
    editor->setReadOnly(true);
    load(QStringLiteral("<html><body><p>one</p></body></html>"));
    EXPECT_EQ(editor->evaluate(QStringLiteral("document.designMode")).toString(), QStringLiteral("off"));
    ASSERT_TRUE(editor->selectText(QStringLiteral("one")));
    editor->execCommand(decmd::Bold);
    EXPECT_EQ(editor->queryStatus(decmd::Bold), destatus::Disabled);
    EXPECT_FALSE(editor->documentHtml().contains(QStringLiteral("<b>")));
    EXPECT_EQ(editor->filterSourceCode(QStringLiteral("<p>x</p>")), QStringLiteral("<p>x</p>"));
}

} // namespace

namespace {

TEST_F(HtmlEditorTest, RelativePicturesComeFromTheTemplatesFolder)
{
    QTemporaryDir dir;
    // A 7x5 red picture saved in the base folder. naturalWidth reaching 7 shows it was loaded
    // through the relative src, and the src stays relative in the read-back.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("logo.png"))));
    load(QStringLiteral("<html><body><img src=\"logo.png\"></body></html>"), dir.path());
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return editor->evaluate(QStringLiteral("document.images[0].naturalWidth")).toInt() == 7; }, 30000));
    EXPECT_TRUE(editor->documentHtml().contains(QStringLiteral("<img src=\"logo.png\">")));
}

} // namespace

// Once the program's end is asked no script answers and no document loads, since
// both come as events: the editor's waits give up at once, and the editor works
// again once the application's loop has returned.
TEST_F(HtmlEditorTest, OnceTheProgramIsEndingItsWaitsGiveUpAtOnce)
{
    bool answered = true;
    bool loaded = true;
    qint64 took = -1;
    // The body runs inside the application's loop. Calling exit(0) there marks the program's end,
    // after which evaluate throws LqError instead of answering and waitUntilLoaded returns false.
    programending::runInApplicationLoop([&] {
        QCoreApplication::exit(0); // as the program's end does
        QElapsedTimer clock;
        clock.start();
        try {
            editor->evaluate(QStringLiteral("1 + 1"));
        } catch (const platform::LqError &) {
            answered = false;
        }
        editor->setDocumentHtml(QStringLiteral("<p>late</p>"));
        loaded = editor->waitUntilLoaded(20000);
        took = clock.elapsed();
    });
    EXPECT_FALSE(answered);
    EXPECT_FALSE(loaded);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 2000); // each wait would have allowed 20 s
    // Once the loop has returned, the late document finishes loading and script answers again.
    ASSERT_TRUE(editor->waitUntilLoaded(60000));
    EXPECT_EQ(editor->evaluate(QStringLiteral("1 + 1")).toInt(), 2);
    EXPECT_TRUE(editor->documentHtml().contains(QStringLiteral("late")));
}
