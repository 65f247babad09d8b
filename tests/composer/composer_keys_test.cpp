/*
 * Sends keys through the window system to the composer's Html editor, with core's screens
 * registered as at program start. It checks that the font box takes a typed name and an entry of
 * its open list, and that Tab moves between table cells. The fixture sets up a single mailing.
 * open shows the form, waits for its window to become active and for the editor to load, switches
 * to Html and loads the test's document. The helpers then wait for the page, which answers
 * selections and keys later than the call that caused them.
 */
#include "support/testhome.h"
#include "support/windowsystem.h"

#include "composer/composervalues.h"
#include "composer/ui/composer_frm.h"
#include "composer/ui/register.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "platform/ui/htmledit/htmleditor.h"
#include "recipients/currentmailing.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

using namespace composer;
using platform::HtmlEditor;

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh): keys as
// the window system delivers them, with the program's own key handling installed.
namespace {

// The fixture registers core's screens before the composer's, as the program does at start, so the
// program's own key handling is installed.
class UnderWindowManagerComposer : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        core::Screens::reset();
        core::register_screens(); // as the program does at start
        composer::register_screens();
        core::Screens::registerForm(QStringLiteral("NewMail"), [] { return new QWidget; });
        composer_values() = ComposerValues{};
        recipients::current_mailing().begin();
        // A single mailing, so the form opens on the single layout with the Html choice available.
        recipients::current_mailing().mail_list_mode = QStringLiteral("SINGLE");
        recipients::current_mailing().single_mail = true;
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        // Delivers deferred deletions and the remaining events three times, so widgets unloaded
        // above are gone before the registry is reset.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        core::Screens::reset();
        TestHome::TearDown();
    }
    // The composer in Html layout on the document, its window active.
    composer_frm *open(const QString &html)
    {
        core::Screens::show(QStringLiteral("composer_frm"));
        auto *c = core::Screens::find<composer_frm>(QStringLiteral("composer_frm"));
        EXPECT_NE(c, nullptr);
        // Returns null so the test's ASSERT_NE stops it before any use of the form.
        if (!c)
            return nullptr;
        c->resize(900, 700);
        c->activateWindow();
        // Keys from the window system go to the active window, so the test waits until this window
        // is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(c));
        EXPECT_TRUE(c->DHTMLEdit1->waitUntilLoaded());
        {
            QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
            QTest::mouseClick(c->html_o, Qt::LeftButton);
            // The completion can arrive during the click itself, so a signal already recorded or
            // one arriving within 60 s both count.
            EXPECT_TRUE(!complete.isEmpty() || complete.wait(60000));
        }
        // A separate spy, so the completion of the switch to Html is not mistaken for the
        // completion of this document.
        QSignalSpy complete(c->DHTMLEdit1, &HtmlEditor::documentComplete);
        c->DHTMLEdit1->setDocumentHtml(html);
        EXPECT_TRUE(complete.wait(60000));
        return c;
    }
    // The page reports a new selection in its own time, and the toolbar then writes the
    // selection's font into the font box: over before the user types there, or it would
    // overwrite what was typed.
    static ::testing::AssertionResult selectAndWaitForTheToolbar(composer_frm *c, const QString &text)
    {
        QSignalSpy reported(c->DHTMLEdit1, &HtmlEditor::displayChanged);
        QSignalSpy shown(c, &composer_frm::toolbarUpdated);
        if (!c->DHTMLEdit1->selectText(text))
            return ::testing::AssertionFailure() << "no " << text.toStdString() << " to select";
        // Success needs at least one toolbar update and as many updates as the page has reported
        // changes. For example, 2 reports and 1 update keep the wait going until the second update
        // arrives.
        if (QTest::qWaitFor([&] { return !shown.isEmpty() && shown.count() == reported.count(); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << reported.count() << " changes reported, " << shown.count() << " shown in the toolbar";
    }
    // Turns text into one key name per character, with the space spelled out: "a b" gives a,
    // space, b.
    static QStringList letters(const QString &text)
    {
        QStringList keys;
        for (const QChar ch : text)
            keys << (ch == QLatin1Char(' ') ? QStringLiteral("space") : QString(ch));
        return keys;
    }
};

TEST_F(UnderWindowManagerComposer, TheFontBoxTakesATypedNameAndAnEntryOfItsOpenListByEnter)
{
    composer_frm *c = open(QStringLiteral("<html><body><p>one two</p></body></html>"));
    ASSERT_NE(c, nullptr);
    const auto body = [c] { return c->DHTMLEdit1->documentHtml(); };

    ASSERT_TRUE(selectAndWaitForTheToolbar(c, QStringLiteral("one")));
    windowsystem::click(c->lstfontname_c->lineEdit());
    // ctrl+a selects the box's current text, so the typed name replaces it.
    windowsystem::keys({QStringLiteral("ctrl+a")});
    windowsystem::keys(letters(QStringLiteral("courier new")));
    windowsystem::keys({QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return body().contains(QStringLiteral("<font face=\"Courier New\">one</font>")); }, 30000))
        << body().toStdString();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();

    // The open list: Down and Enter take the next entry for the selection, and only that.
    ASSERT_TRUE(selectAndWaitForTheToolbar(c, QStringLiteral("two")));
    c->lstfontname_c->setFocus();
    // The box is set to a known entry first so that Down lands on a known next entry, which the
    // test expects to be Courier.
    c->lstfontname_c->setCurrentIndex(c->lstfontname_c->findText(QStringLiteral("Arial")));
    windowsystem::keys({QStringLiteral("alt+Down")});
    // alt+Down opens the list as a popup, and the keys go on only once the popup is there.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, 30000));
    windowsystem::keys({QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 30000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return body().contains(QStringLiteral("<font face=\"Courier\">two</font>")); }, 30000))
        << body().toStdString();
    // A pause after the change, so any late toolbar update would already have rewritten the box
    // before it is checked.
    QTest::qWait(200);
    EXPECT_EQ(c->lstfontname_c->currentText(), QStringLiteral("Courier"));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    // Return in the list must not close the composer.
    EXPECT_TRUE(c->isVisible());
}

TEST_F(UnderWindowManagerComposer, TabInATableCellMovesToTheNextCell)
{
    composer_frm *c = open(QStringLiteral("<html><body><table id=t><tr><td>a</td><td>b</td></tr></table>"
                                          "<p>after</p></body></html>"));
    ASSERT_NE(c, nullptr);
    const auto caretCell = [c] {
        return c->DHTMLEdit1
            ->evaluate(QStringLiteral("(function(){let n=getSelection().anchorNode;"
                                      "if(n&&n.nodeType!==1)n=n.parentElement;const c=n&&n.closest('td');"
                                      "return c?c.parentElement.rowIndex+','+c.cellIndex:'none';})()"))
            .toString();
    };
    c->DHTMLEdit1->view()->setFocus();
    // The keys must reach the page, so the test waits until the focused widget is inside the
    // editor.
    ASSERT_TRUE(QTest::qWaitFor([c] { return c->DHTMLEdit1->isAncestorOf(QApplication::focusWidget()); }, 30000));
    ASSERT_TRUE(c->DHTMLEdit1->placeCaretAfter(QStringLiteral("a")));
    // The page takes each key after the program has passed it on: the caret is waited for.
    const auto caretReaches = [&](const QString &cell) {
        if (QTest::qWaitFor([&] { return caretCell() == cell; }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the caret is in " << caretCell().toStdString();
    };
    windowsystem::keys({QStringLiteral("Tab")});
    // Cells are written row,column. Tab from 0,0 goes to 0,1, the next Tab wraps to the first cell
    // of row 1, and shift+Tab goes back to 0,1.
    ASSERT_TRUE(caretReaches(QStringLiteral("0,1")));
    windowsystem::keys({QStringLiteral("Tab")});
    ASSERT_TRUE(caretReaches(QStringLiteral("1,0")));
    windowsystem::keys({QStringLiteral("shift+Tab")});
    ASSERT_TRUE(caretReaches(QStringLiteral("0,1")));
    windowsystem::keys({QStringLiteral("Tab"), QStringLiteral("x")});
    const auto typed = [c] {
        return c->DHTMLEdit1->evaluate(QStringLiteral("document.getElementById('t').rows[1].cells[0].textContent"))
            .toString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return typed() == QStringLiteral("x"); }, 30000)) << typed().toStdString();
    EXPECT_TRUE(c->DHTMLEdit1->isAncestorOf(QApplication::focusWidget()));
    // Focus stays in the editor, and Tab puts no tab character into the document.
    EXPECT_FALSE(c->DHTMLEdit1->documentHtml().contains(QLatin1Char('\t')));
}

} // namespace
