/*
 * Drives the composer's Insert Table dialog the way a user does and reads back the table the HTML
 * editor holds. SetUp registers the template and composer screens and resets the composer values
 * and the current mailing to a single mail. openHtmlComposer shows the composer and switches it to
 * HTML. setBody loads two paragraphs and puts the caret after the first one. withDialog opens the
 * dialog from the Table menu and lets a callback act on it while it is modal. table() asks the
 * editor's page for the table's rows, columns, attributes and caption as JSON.
 */
#include "support/testhome.h"

#include "composer/composervalues.h"
#include "composer/ui/composer_frm.h"
#include "composer/ui/register.h"
#include "core/ui/screens.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"
#include "templates/ui/inserttabledlg.h"
#include "templates/ui/register.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using composer::composer_frm;
using platform::HtmlEditor;
using templates::InsertTableDlg;

namespace {

// The three refusals the dialog shows, matched word for word against the prompts.
const QString kRowsMessage = QStringLiteral("Please specify a positive integer for the number of table rows.");
const QString kColsMessage = QStringLiteral("Please specify a positive integer for the number of table columns.");
const QString kSizeMessage =
    QStringLiteral("The table is too large. Please choose at most 10,000 cells (rows times columns).");
// The table attributes the dialog opens with; its border="1" is why a case expects border 1 by
// default.
const QString kInitialAttrs = QStringLiteral("border=\"1\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\"");

// What the user types; a null text leaves the box as it opened.
struct Typed {
    QString rows;
    QString cols;
    QString tableAttrs;
    QString cellAttrs;
    QString caption;
};

class InsertTableTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        core::Screens::reset();
        templates::register_screens();
        composer::register_screens();
        // NewMail is registered as a plain QWidget, so no real mailing manager is built for it.
        core::Screens::registerForm(QStringLiteral("NewMail"), [] { return new QWidget; });
        composer::composer_values() = composer::ComposerValues{};
        recipients::current_mailing() = recipients::CurrentMailing();
        recipients::current_mailing().mail_list_mode = QStringLiteral("SINGLE");
        recipients::current_mailing().single_mail = true;
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        settle();
        core::Screens::reset();
        // A case sets a German default locale; this puts back the C locale even after a failed
        // case.
        QLocale::setDefault(QLocale::c());
        TestHome::TearDown();
    }
    // Three rounds, because a deferred delete can post further events and deletions of its own.
    // After them, the widgets closed in a step are gone before the next step.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    composer_frm *openHtmlComposer()
    {
        core::Screens::show(QStringLiteral("composer_frm"));
        auto *c = core::Screens::find<composer_frm>(QStringLiteral("composer_frm"));
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        c->resize(900, 700);
        EXPECT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
        // The spy is made before the click, because documentComplete may already be emitted during
        // the click. That is why it checks isEmpty before waiting.
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        QTest::mouseClick(c->html_o, Qt::LeftButton);
        EXPECT_TRUE(!complete.isEmpty() || complete.wait(60000));
        return c;
    }
    static void setBody(composer_frm *c)
    {
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        c->DHTMLEdit1->setDocumentHtml(QStringLiteral("<p>Before</p><p>After</p>"));
        ASSERT_TRUE(complete.wait(60000));
        // The caret after "Before" is where the table must land, between the two paragraphs.
        ASSERT_TRUE(c->DHTMLEdit1->placeCaretAfter(QStringLiteral("Before")));
    }
    // Opens the dialog from the composer's Table menu and lets act() work on it
    // while it is shown modally; returns once it is closed.
    static void withDialog(composer_frm *c, const std::function<void(InsertTableDlg *)> &act)
    {
        bool acted = false;
        // The zero-delay timer fires inside the modal dialog's own event loop, once
        // table_sub_click has shown the dialog. A failed ASSERT returns only from this lambda, so
        // acted stays false and the EXPECT below reports it.
        QTimer::singleShot(0, [&] {
            auto *d = core::Screens::find<InsertTableDlg>(InsertTableDlg::formName());
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(d->isVisible());
            act(d);
            acted = true;
        });
        // Returns only once the dialog has closed.
        c->table_sub_click(0);
        settle();
        EXPECT_TRUE(acted);
    }
    static void type(QLineEdit *box, const QString &text)
    {
        // A non-null empty string still clears the box, so "" is typed as an emptied box; only a
        // null string leaves the box untouched.
        if (text.isNull())
            return;
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // The inserted table as the editor holds it: rows, columns, attributes, caption.
    static QJsonObject table(composer_frm *c)
    {
        // The script returns '{}' when there is no table, which gives an empty object. Columns are
        // counted in the first row. The tables field counts every table, so a second insertion
        // would show.
        const QString json =
            c->DHTMLEdit1
                ->evaluate(QStringLiteral("(() => { const t = document.querySelector('table'); if (!t) return '{}';"
                                          " return JSON.stringify({rows: t.rows.length, cols: t.rows[0].cells.length,"
                                          " border: t.getAttribute('border'), width: t.getAttribute('width'),"
                                          " valign: t.rows[0].cells[0].getAttribute('valign'),"
                                          " caption: t.caption ? t.caption.innerHTML : null, tables: "
                                          "document.querySelectorAll('table').length}); })()"))
                .toString();
        return QJsonDocument::fromJson(json.toUtf8()).object();
    }
};

TEST_F(InsertTableTest, TypedInputsAreCheckedAndTheTableLandsAtTheCaret)
{
    // Each case either expects exactly one refusal message or a table with these rows, columns,
    // border, valign and caption. Border defaults to "1", which comes from the dialog's initial
    // attributes.
    struct Case {
        const char *name;
        Typed typed;
        QString message; // empty: a table is inserted
        int rows = 0;
        int cols = 0;
        QString border = QStringLiteral("1");
        QString valign = {};
        QString caption = {};
        QLocale locale = QLocale::c();
    };
    const QString keep; // null: the box as it opened
    // Numbers are rounded half to even. 0.5 becomes 0 and is refused, 2.5 becomes 2 and 3.5
    // becomes 4. The value 3e9 is past the 32-bit range. 200 × 51 = 10,200 cells is refused, while
    // 100 × 100 = 10,000 is accepted. Under the German locale, "2,5" and "3,5" give 2 and 4. The
    // caption is inserted as text, so "Q&A <b>" is stored escaped.
    const QList<Case> cases = {
        {"empty rows", {QStringLiteral(""), keep, keep, keep, keep}, kRowsMessage},
        {"zero rows", {QStringLiteral("0"), keep, keep, keep, keep}, kRowsMessage},
        {"negative rows", {QStringLiteral("-1"), keep, keep, keep, keep}, kRowsMessage},
        {"letters", {QStringLiteral("abc"), keep, keep, keep, keep}, kRowsMessage},
        {"half rounds to zero", {QStringLiteral("0.5"), keep, keep, keep, keep}, kRowsMessage},
        {"beyond 32 bits", {QStringLiteral("3e9"), keep, keep, keep, keep}, kRowsMessage},
        {"columns not a number", {QStringLiteral("2"), QStringLiteral("x"), keep, keep, keep}, kColsMessage},
        {"columns empty", {QStringLiteral("2"), QStringLiteral(""), keep, keep, keep}, kColsMessage},
        {"over 10,000 cells", {QStringLiteral("200"), QStringLiteral("51"), keep, keep, keep}, kSizeMessage},
        {"over 10,000 rows", {QStringLiteral("10001"), QStringLiteral("1"), keep, keep, keep}, kSizeMessage},
        {"blanks around", {QStringLiteral(" 3 "), keep, keep, keep, keep}, {}, 3, 2},
        {"2.5 to even", {QStringLiteral("2.5"), QStringLiteral("3.5"), keep, keep, keep}, {}, 2, 4},
        {"sign and exponent", {QStringLiteral("1e1"), QStringLiteral("+2"), keep, keep, keep}, {}, 10, 2},
        {"exactly 10,000 cells", {QStringLiteral("100"), QStringLiteral("100"), keep, keep, keep}, {}, 100, 100},
        {"emptied attributes keep the initial ones",
         {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
         {},
         1,
         1},
        {"typed attributes and caption",
         {QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("border=\"0\""), QStringLiteral("valign=\"top\""),
          QStringLiteral("Q&A <b>")},
         {},
         2,
         2,
         QStringLiteral("0"),
         QStringLiteral("top"),
         QStringLiteral("Q&amp;A &lt;b&gt;")},
        {"the locale's decimal comma",
         {QStringLiteral("2,5"), QStringLiteral("3,5"), keep, keep, keep},
         {},
         2,
         4,
         QStringLiteral("1"),
         {},
         {},
         QLocale(QLocale::German, QLocale::Germany)},
    };
    composer_frm *c = openHtmlComposer();
    ASSERT_NE(c, nullptr);
    setBody(c);
    // Opening the Table menu offers the item now that its dialog is registered.
    c->table_click();
    // Opening the menu first is what enables its items; the first item is the table entry.
    ASSERT_TRUE(c->tableItemsEnabled().value(0));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The locale is set before the dialog opens, so the typed numbers are read with it. It is
        // put back below, before table() runs.
        QLocale::setDefault(k.locale);
        // Reloading the body removes the previous case's table, so each accepted case expects
        // exactly one table.
        setBody(c);
        prompts.clear();
        QStringList afterOk;
        bool stayedOpen = false;
        withDialog(c, [&](InsertTableDlg *d) {
            type(d->Rows, k.typed.rows);
            type(d->Cols, k.typed.cols);
            type(d->TableAttrs, k.typed.tableAttrs);
            type(d->CellAttrs, k.typed.cellAttrs);
            type(d->TableCaption, k.typed.caption);
            const QStringList before{d->Rows->text(), d->Cols->text(), d->TableAttrs->text()};
            // OK is the default button, so Return in a box submits the dialog.
            QTest::keyClick(d->Cols, Qt::Key_Return); // Enter in a box is OK
            // A refused input leaves the dialog shown. Cancel then closes it, so that withDialog
            // can return.
            stayedOpen = d->isVisible();
            if (stayedOpen) {
                afterOk = {d->Rows->text(), d->Cols->text(), d->TableAttrs->text()};
                EXPECT_EQ(afterOk, before); // the boxes keep what was typed
                QTest::mouseClick(d->CancelCmd, Qt::LeftButton);
            }
        });
        QLocale::setDefault(QLocale::c());
        const QJsonObject t = table(c);
        if (!k.message.isEmpty()) {
            EXPECT_EQ(prompts.messages(), QStringList{k.message});
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(t.isEmpty());
            continue;
        }
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
        EXPECT_FALSE(stayedOpen);
        EXPECT_EQ(t.value(QStringLiteral("tables")).toInt(), 1);
        EXPECT_EQ(t.value(QStringLiteral("rows")).toInt(), k.rows);
        EXPECT_EQ(t.value(QStringLiteral("cols")).toInt(), k.cols);
        EXPECT_EQ(t.value(QStringLiteral("border")).toString(), k.border);
        EXPECT_EQ(t.value(QStringLiteral("valign")).toString(), k.valign);
        EXPECT_EQ(t.value(QStringLiteral("caption")).toString(), k.caption);
        // At the caret: between the two paragraphs' texts.
        const QString body = c->DHTMLEdit1->evaluate(QStringLiteral("document.body.innerHTML")).toString();
        // Before comes ahead of the table and After follows it, so the table went in at the caret.
        EXPECT_LT(body.indexOf(QStringLiteral("Before")), body.indexOf(QStringLiteral("<table")));
        EXPECT_GT(body.indexOf(QStringLiteral("After")), body.indexOf(QStringLiteral("<table")));
    }
}

TEST_F(InsertTableTest, EscapeStaysCloseBoxCancelsAndReopeningStartsAfresh)
{
    composer_frm *c = openHtmlComposer();
    ASSERT_NE(c, nullptr);
    setBody(c);
    withDialog(c, [&](InsertTableDlg *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Insert Table"));
        EXPECT_EQ(d->Rows->text(), QStringLiteral("2"));
        EXPECT_EQ(d->Cols->text(), QStringLiteral("2"));
        EXPECT_EQ(d->TableAttrs->text(), kInitialAttrs);
        EXPECT_TRUE(d->OkCmd->isDefault());
        type(d->Rows, QStringLiteral("7"));
        type(d->TableCaption, QStringLiteral("Prices"));
        // Escape does not close the dialog; the test requires it to stay shown.
        QTest::keyClick(d->Rows, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        d->close(); // the close box
    });
    EXPECT_TRUE(table(c).isEmpty());
    // The close box unloads the form, so the next opening builds a fresh dialog with the defaults
    // 2 and 2 and no caption.
    EXPECT_FALSE(core::Screens::isLoaded(InsertTableDlg::formName()));
    withDialog(c, [&](InsertTableDlg *d) {
        EXPECT_EQ(d->Rows->text(), QStringLiteral("2"));
        EXPECT_EQ(d->TableCaption->text(), QString());
        const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/inserttabledlg.png")));
        }
        QTest::mouseClick(d->OkCmd, Qt::LeftButton);
    });
    EXPECT_EQ(table(c).value(QStringLiteral("rows")).toInt(), 2);
    withDialog(c, [&](InsertTableDlg *d) {
        EXPECT_EQ(d->Rows->text(), QStringLiteral("2"));
        QTest::mouseClick(d->CancelCmd, Qt::LeftButton);
    });
    // Cancel inserts nothing: the table from the OK above is still the only one.
    EXPECT_EQ(table(c).value(QStringLiteral("tables")).toInt(), 1);
}

} // namespace
