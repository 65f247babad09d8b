/*
 * Drives the composer screen through the screen registry as a user would. It checks which frames
 * show for list and single mailings, what switching between the plain and Html layouts does to the
 * body, and how the toolbar, font box and colour button act on the editor's document. Each
 * ComposerTest test first fills the current mailing with listMailing or singleMailing, then calls
 * open. Tests that need Html call chooseHtml and then load their own document. TearDown unloads
 * every screen and runs deferred deletions before it resets the registry and the use_mapi probe.
 * The font-mapping test runs without the fixture.
 */
#include "support/testhome.h"

#include "composer/composedbody.h"
#include "composer/composervalues.h"
#include "composer/templates.h"
#include "composer/ui/composer_frm.h"
#include "composer/ui/register.h"
#include "core/ui/screens.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QWebEngineView>

using namespace composer;
using platform::HtmlEditor;

namespace {

// Fixture on top of TestHome whose helpers act on the form returned by open, found by its
// registered name "composer_frm".
class ComposerTest : public TestHome {
protected:
    // The registry is reset before the composer's screens are registered, and the composer values
    // and the mailing are reset before a test fills them, so no test starts with another test's
    // screens, values or recipients.
    void SetUp() override
    {
        TestHome::SetUp();
        core::Screens::reset();
        composer::register_screens();
        // The name NewMail gets an empty QWidget, so any code that asks the registry for it gets a
        // form without that screen being loaded.
        core::Screens::registerForm(QStringLiteral("NewMail"), [] { return new QWidget; });
        composer_values() = ComposerValues{};
        recipients::current_mailing().begin();
    }
    void TearDown() override
    {
        // unloadAll can leave widgets waiting for deferred deletion; settle delivers those
        // deletions before reset, while this test's registry is still in place.
        core::Screens::unloadAll();
        settle();
        core::Screens::reset();
        // Clears the probe that ThePlainOnlyRouteHidesTheModes sets, so a forced use_mapi does not
        // reach the next test.
        set_use_mapi_probe({});
        TestHome::TearDown();
    }
    // Makes three rounds because a deletion or a processed event can post more deferred deletes or
    // events. Each round delivers the DeferredDelete events first and then the rest of the queue.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Appends one row per address, in the order given, to a FILTEROROPEN list mailing. An empty
    // list gives a list mailing with no rows, as the template test uses.
    void listMailing(const QStringList &addresses)
    {
        recipients::CurrentMailing &m = recipients::current_mailing();
        m.mail_list_mode = QStringLiteral("FILTEROROPEN");
        m.single_mail = false;
        for (const QString &a : addresses) {
            recipients::RecipientRow row;
            row.mail = a;
            m.rows.append(row);
        }
    }
    void singleMailing()
    {
        recipients::current_mailing().mail_list_mode = QStringLiteral("SINGLE");
        recipients::current_mailing().single_mail = true;
    }
    // Shows the form, looks it up by name, gives it a fixed 900x700 size for the geometry checks,
    // and waits for the editor's first load before any test drives it.
    composer_frm *open()
    {
        core::Screens::show(QStringLiteral("composer_frm"));
        auto *c = core::Screens::find<composer_frm>(QStringLiteral("composer_frm"));
        EXPECT_NE(c, nullptr);
        c->resize(900, 700);
        EXPECT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
        return c;
    }
    // Chooses "Html" as a user does, and waits for the editor's new document.
    static void chooseHtml(composer_frm *c)
    {
        // The spy is attached before the click because the document can complete while the click
        // is still being handled; arrived then counts that signal as well as a later one.
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        QTest::mouseClick(c->html_o, Qt::LeftButton);
        ASSERT_TRUE(arrived(complete, 20000));
    }
    // A signal already emitted (during a wait inside a handler) or one still to come.
    static bool arrived(QSignalSpy &spy, int ms = 5000) { return !spy.isEmpty() || spy.wait(ms); }
    // The spy is attached before setDocumentHtml so the completion is caught, with up to 60 s
    // allowed for it.
    static void load(composer_frm *c, const QString &html)
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        c->DHTMLEdit1->setDocumentHtml(html);
        ASSERT_TRUE(complete.wait(60000));
    }
    // Reads the live body's innerHTML by script, unlike documentHtml, which returns the whole
    // document.
    static QString bodyOf(composer_frm *c)
    {
        return c->DHTMLEdit1->evaluate(QStringLiteral("document.body.innerHTML")).toString();
    }
    // Returns the text <missing> when the composed body file cannot be opened, so a comparison
    // shows that the file is absent instead of showing an empty body.
    QString readBodyFile() const
    {
        QFile f(composed_body_path());
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }
    // Saves a picture only when LQ_SCREENSHOT_DIR is set, so a failed save counts only when a
    // folder was asked for.
    void writeScreenshot(QWidget *w, const QString &name) const
    {
        const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            EXPECT_TRUE(w->grab().save(QDir(dir).filePath(name)));
        }
    }
};

TEST_F(ComposerTest, OpensOnTheMailingInPlainLayout)
{
    // One signature row, so the signature box should hold that row plus its heading entry, two
    // items in all.
    sql(QStringLiteral("INSERT INTO sign VALUES ('Work', 'w', 'Yes')"));
    listMailing({QStringLiteral("b@y.com"), QStringLiteral("a@x.com")});
    composer_frm *c = open();
    EXPECT_TRUE(c->openmlist_fr->isVisible());
    EXPECT_FALSE(c->single_f->isVisible());
    ASSERT_EQ(c->to_l->count(), 2);
    // The first address appended is listed first, so the To list keeps the mailing's order and
    // does not sort it.
    EXPECT_EQ(c->to_l->item(0)->text(), QStringLiteral("b@y.com"));
    EXPECT_TRUE(c->Plain_o->isChecked());
    EXPECT_TRUE(c->body_t->isVisible());
    EXPECT_FALSE(c->format_f->isVisible());
    EXPECT_FALSE(c->use_ch->isVisible());
    EXPECT_FALSE(c->color_f->isVisible());
    EXPECT_EQ(c->sign_c->count(), 2);
    EXPECT_EQ(c->sign_c->itemText(0), QStringLiteral("Select Signature"));
    // No probe is set here, so use_mapi stays false and the plain and Html choice is offered.
    EXPECT_FALSE(composer_values().use_mapi);
    EXPECT_TRUE(QDir(html_mail_dir()).exists(QStringLiteral("classic/classic.htm")));
    EXPECT_TRUE(QDir(mailhtml_dir()).exists());
    writeScreenshot(c, QStringLiteral("composer_plain.png"));
}

// A line longer than the box wraps at its edge; the mail's text keeps its own lines.
TEST_F(ComposerTest, LongLinesOfAPlainMailWrapInTheBoxAndKeepTheirText)
{
    singleMailing();
    composer_frm *c = open();
    ASSERT_TRUE(c->body_t->isVisible());
    // Twelve copies of a 52-character sentence give one line of 624 characters, far wider than the
    // box in a 900-pixel form.
    const QString line = QStringLiteral("A long line of a plain mail, typed without a break. ").repeated(12);
    c->body_t->setPlainText(line + QStringLiteral("\nSecond line"));
    QCoreApplication::processEvents();
    const QTextLayout *layout = c->body_t->document()->firstBlock().layout();
    ASSERT_NE(layout, nullptr);
    // More than one layout line in the first block shows that the line wrapped, and a horizontal
    // scroll maximum of 0 shows that no sideways scrolling is needed.
    EXPECT_GT(layout->lineCount(), 1);
    EXPECT_EQ(c->body_t->horizontalScrollBar()->maximum(), 0);
    // Wrapping only changes the display: toPlainText still returns the one long line, the newline
    // and the second line.
    EXPECT_EQ(c->body_t->toPlainText(), line + QStringLiteral("\nSecond line"));
    writeScreenshot(c, QStringLiteral("composer_plain_long_line.png"));
}

TEST_F(ComposerTest, ThePlainOnlyRouteHidesTheModes)
{
    // A probe that returns true makes open set composer_values().use_mapi. On that route the plain
    // box is the only layout and both mode buttons are hidden.
    set_use_mapi_probe([] { return true; });
    singleMailing();
    composer_frm *c = open();
    EXPECT_TRUE(composer_values().use_mapi);
    EXPECT_FALSE(c->Plain_o->isVisible());
    EXPECT_FALSE(c->html_o->isVisible());
    EXPECT_TRUE(c->single_f->isVisible());
    EXPECT_TRUE(c->body_t->isVisible());
    EXPECT_FALSE(c->format_f->isVisible());
}

TEST_F(ComposerTest, ModeSwitchesDiscardTheBody)
{
    // The first pass uses a list mailing and the second a single one. Each pass ends by unloading
    // the form and restarting the mailing, so the next open builds a fresh form.
    for (const bool single : {false, true}) {
        if (single) {
            singleMailing();
        } else {
            listMailing({QStringLiteral("a@x.com")});
        }
        composer_frm *c = open();
        chooseHtml(c);
        EXPECT_TRUE(c->format_f->isVisible());
        EXPECT_FALSE(c->body_t->isVisible());
        EXPECT_TRUE(c->use_ch->isVisible());
        c->DHTMLEdit1->pasteHtml(QStringLiteral("<p>typed <b>text</b></p>"));
        QTest::mouseClick(c->Plain_o, Qt::LeftButton);
        EXPECT_TRUE(c->body_t->isVisible());
        chooseHtml(c);
        // After plain and back to Html the pasted text is gone: a single mailing gets an empty
        // body, and a list mailing gets only kFirstLineTag.
        EXPECT_EQ(bodyOf(c), single ? QString() : kFirstLineTag) << single;
        core::Screens::unload(QStringLiteral("composer_frm"));
        recipients::current_mailing().begin();
    }
}

TEST_F(ComposerTest, UseTemplateAloneKeepsTheLayoutUntilHtmlIsChosenAgain)
{
    listMailing({});
    composer_frm *c = open();
    EXPECT_EQ(c->to_l->count(), 0);
    chooseHtml(c);
    // A leftover template kind is set before use_ch is ticked, to show that ticking it on its own
    // clears the kind.
    composer_values().template_kind = QStringLiteral("left over");
    QTest::mouseClick(c->use_ch, Qt::LeftButton);
    EXPECT_TRUE(c->Browse_b->isVisible());
    EXPECT_TRUE(c->qhelp_b->isVisible());
    EXPECT_FALSE(c->color_f->isVisible());
    EXPECT_TRUE(composer_values().template_kind.isEmpty());
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        // html_o is already checked, so click() is used. Choosing Html again reloads the document,
        // and only after that does the colour frame show.
        c->html_o->click();
        ASSERT_TRUE(arrived(complete, 20000));
    }
    EXPECT_TRUE(c->color_f->isVisible());
    // The colour frame must sit wholly above the format frame.
    EXPECT_LT(c->color_f->geometry().bottom(), c->format_f->geometry().top());
    // Unticking hides the template buttons and the frame.
    QTest::mouseClick(c->use_ch, Qt::LeftButton);
    EXPECT_FALSE(c->Browse_b->isVisible());
    EXPECT_FALSE(c->color_f->isVisible());
}

TEST_F(ComposerTest, TypedFontNamesApplyWhenTheyAreFontsAndAreRefusedOtherwise)
{
    singleMailing();
    composer_frm *c = open();
    chooseHtml(c);
    load(c, QStringLiteral("<html><body><p>one two three</p></body></html>"));
    // Selects the word in the page, replaces the font box's text with the name, and presses Return
    // in the box.
    auto typeName = [c](const QString &name, const QString &word) {
        EXPECT_TRUE(c->DHTMLEdit1->selectText(word));
        QLineEdit *edit = c->lstfontname_c->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::qWait(100); // the box handles the name once the key is done
    };
    typeName(QStringLiteral("Nosuchfont Pro"), QStringLiteral("one"));
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("\"Nosuchfont Pro\" is not a font on this computer. Please choose a font from "
                                         "the list.")});
    // A refused name neither stays in the box nor reaches the document.
    EXPECT_NE(c->lstfontname_c->currentText(), QStringLiteral("Nosuchfont Pro"));
    EXPECT_FALSE(c->DHTMLEdit1->documentHtml().contains(QStringLiteral("Nosuchfont")));

    // A listed name typed in another case takes the list's spelling; an installed family goes as typed.
    prompts.clear();
    typeName(QStringLiteral("courier new"), QStringLiteral("two"));
    typeName(QStringLiteral("DejaVu Sans"), QStringLiteral("three"));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    const QString html = c->DHTMLEdit1->documentHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("<font face=\"Courier New\">two</font>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<font face=\"DejaVu Sans\">three</font>"))) << html.toStdString();
}

// The names the mails carry show in metric-compatible fonts, as they will at the recipient.
TEST(ComposerFonts, MailFontNamesMapToMetricCompatibleFonts)
{
    // Each case pairs a name used in mails with the families accepted for it: the
    // metric-compatible substitutes, then the name itself for systems that have that font.
    const struct {
        const char *name;
        QStringList families;
    } cases[] = {
        {"Arial", {"Liberation Sans", "Arimo", "Arial"}},
        {"Times New Roman", {"Liberation Serif", "Tinos", "Times New Roman"}},
        {"Courier New", {"Liberation Mono", "Cousine", "Courier New"}},
        {"Calibri", {"Carlito", "Calibri"}},
        {"Cambria", {"Caladea", "Cambria"}},
    };
    for (const auto &c : cases) {
        QString family = QFontInfo(QFont(QString::fromUtf8(c.name))).family();
        // indexOf returns -1 when there is no " [" suffix, and left(-1) returns the whole string.
        // So "Name [Foundry]" becomes "Name", and a family without brackets passes unchanged.
        family = family.left(family.indexOf(QStringLiteral(" ["))); // without the foundry
        EXPECT_TRUE(c.families.contains(family)) << c.name << " shows as " << family.toStdString();
    }
}

TEST_F(ComposerTest, ToolbarFollowsTheSelection)
{
    singleMailing();
    composer_frm *c = open();
    chooseHtml(c);
    load(c, QStringLiteral("<html><body><p><font face=\"Arial\">one</font> <font face=\"Georgia\">two</font></p>"
                           "<h2>Title</h2><table><tr><td>a</td><td>b</td></tr></table></body></html>"));
    ASSERT_TRUE(c->DHTMLEdit1->selectText(QStringLiteral("one")));
    // The toolbar changes only after the page reports the selection, so the test polls for up to
    // 30 s until the font box shows the selected font.
    EXPECT_TRUE(QTest::qWaitFor([c] { return c->lstfontname_c->currentText() == QLatin1String("Arial"); }, 30000));
    EXPECT_TRUE(c->bold_b->isVisible());

    // Pressing Bold hides bold_b and shows the picture bold_im, which marks bold as on for the
    // selection.
    QTest::mouseClick(c->bold_b, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([c] { return !c->bold_b->isVisible(); }, 30000));
    EXPECT_TRUE(c->bold_im->isVisible());
    // The picture runs Bold again and the button comes back.
    QTest::mouseClick(c->bold_im, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([c] { return c->bold_b->isVisible(); }, 30000));
    // After Bold has run twice the text carries no <b> tag.
    EXPECT_FALSE(c->DHTMLEdit1->documentHtml().contains(QStringLiteral("<b>")));

    // Two fonts: an empty but enabled name list.
    c->DHTMLEdit1->evaluate(QStringLiteral("(function(){const p=document.querySelector('p');const r=document."
                                           "createRange();r.setStart(p.firstChild.firstChild,0);r.setEnd(p.lastChild."
                                           "firstChild,3);getSelection().removeAllRanges();getSelection().addRange(r);"
                                           "})()"));
    // Called directly so the box reflects the range over two fonts without waiting for the page's
    // report.
    c->Updatefontcombos();
    EXPECT_TRUE(c->lstfontname_c->currentText().isEmpty());
    EXPECT_TRUE(c->lstfontname_c->isEnabled());

    ASSERT_TRUE(c->DHTMLEdit1->placeCaretAfter(QStringLiteral("Tit")));
    // With the caret in the heading, the format menu has only its Heading 2 entry checked.
    c->Format_click();
    EXPECT_EQ(c->checkedFormats(), QStringList{QStringLiteral("Heading 2")});

    c->table_click();
    const QVector<bool> outside = c->tableItemsEnabled();
    // Outside a table, table menu items 2 to 4 and 6 to 8 are expected disabled. With the caret in
    // cell a, item 2 is enabled.
    for (int i : {2, 3, 4, 6, 7, 8})
        EXPECT_FALSE(outside.at(i)) << i;
    ASSERT_TRUE(c->DHTMLEdit1->placeCaretAfter(QStringLiteral("a")));
    c->table_click();
    EXPECT_TRUE(c->tableItemsEnabled().at(2));
    // On the one-row table, item 2 leaves two rows, so item 2 inserts a row.
    c->table_sub_click(2);
    EXPECT_EQ(c->DHTMLEdit1->evaluate(QStringLiteral("document.querySelector('table').rows.length")).toInt(), 2);
}

TEST_F(ComposerTest, TextColourCancelledChangesNothing)
{
    singleMailing();
    composer_frm *c = open();
    chooseHtml(c);
    load(c, QStringLiteral("<html><body><p>x</p></body></html>"));
    ASSERT_TRUE(c->DHTMLEdit1->selectText(QStringLiteral("x")));
    const QString before = c->DHTMLEdit1->documentHtml();
    // The prompt answers with an invalid QColor, as a cancelled colour dialog returns, so the
    // document must stay exactly as before.
    prompts.answerColour(QColor());
    QTest::mouseClick(c->tcolor_b, Qt::LeftButton);
    EXPECT_EQ(c->DHTMLEdit1->documentHtml(), before);
    // A red answer is written as a font color of #ff0000 around the selected text.
    prompts.answerColour(QColor(255, 0, 0));
    QTest::mouseClick(c->tcolor_b, Qt::LeftButton);
    EXPECT_TRUE(c->DHTMLEdit1->documentHtml().contains(QStringLiteral("<font color=\"#ff0000\">x</font>")))
        << c->DHTMLEdit1->documentHtml().toStdString();
}

} // namespace

namespace {

TEST_F(ComposerTest, ClickingIntoBoldTextPressesBold)
{
    singleMailing();
    composer_frm *c = open();
    chooseHtml(c);
    // Zero margins and 30px text put the bold word at the top left. The point (20,15) then falls
    // on the bold word and (200,15) on plain text.
    load(c, QStringLiteral("<html><body style=\"margin:0\"><p style=\"margin:0;font-size:30px\"><b>bold</b> "
                           "plain plain plain</p></body></html>"));
    // Mouse clicks go to the web view's focus proxy, the widget that receives its input.
    QWidget *surface = c->DHTMLEdit1->view()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_TRUE(QTest::qWaitFor([c] { return !c->bold_b->isVisible(); }, 30000));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(200, 15));
    EXPECT_TRUE(QTest::qWaitFor([c] { return c->bold_b->isVisible(); }, 30000));
}

} // namespace
