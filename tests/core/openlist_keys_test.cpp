/*
 * Checks, under a real window manager, that Enter and Escape pressed in an open popup act on that
 * popup alone and never reach the window's own Enter. The parameterised fixture builds one of
 * three windows from kWindows, each wiring Enter to OK another way, with a drop-down list, a line
 * edit and OK, and a QSignalSpy counting OK's clicks. Keys are sent with windowsystem::keys, and
 * openListOnSecondEntry() opens the list on its second entry, retrying when it closes too early.
 * The plain tests after it do the same for a menu, a completer's list and QInputDialog's list.
 */
#include "core/ui/dialogkeys.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "support/windowsystem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Run by ctest on Xvfb with openbox (tests/support/under_window_manager.sh): the
// offscreen platform delivers no shortcut override through a popup.
namespace {

// kind names the case in test output through PrintTo; make builds the window before the fixture
// adds its widgets.
struct EnterWindow {
    const char *kind;
    // Makes the window and gives Enter its meaning there: pressing `ok`.
    std::function<QWidget *(QPushButton *ok)> make;
};

// Three ways Enter reaches OK: a default button in a QDialog, Return and keypad Enter shortcuts,
// and core::set_dialog_keys with OK as its first button.
const EnterWindow kWindows[] = {
    {"dialog with a default button",
     [](QPushButton *ok) {
         auto *dialog = new QDialog;
         ok->setDefault(true);
         return dialog;
     }},
    {"window with an Enter shortcut",
     [](QPushButton *ok) {
         auto *window = new QWidget;
         // Qt::Key_Enter is the keypad key, so both sequences are needed for Return and KP_Enter
         // to click OK.
         for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
             QObject::connect(new QShortcut(key, window), &QShortcut::activated, ok, &QPushButton::click);
         return window;
     }},
    {"window with dialog keys",
     [](QPushButton *ok) {
         auto *window = new QWidget;
         core::set_dialog_keys(window, ok, nullptr);
         return window;
     }},
};

// gtest prints a parameter through this, so failures read as the case's kind.
void PrintTo(const EnterWindow &w, std::ostream *os)
{
    *os << w.kind;
}

class UnderWindowManagerOpenList : public ::testing::TestWithParam<EnterWindow> {
protected:
    void SetUp() override
    {
        core::register_screens(); // as the program does at start
        // OK is made without a parent; the layout reparents it into the window, so resetting the
        // window deletes it.
        ok = new QPushButton(QStringLiteral("OK"));
        window.reset(GetParam().make(ok));
        list = new QComboBox(window.get());
        list->addItems({QStringLiteral("Windows NT"), QStringLiteral("Linux/Unix"), QStringLiteral("Other")});
        box = new QLineEdit(window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(list);
        layout->addWidget(box);
        layout->addWidget(ok);
        // The spy exists before the window shows, so every click is counted.
        presses = std::make_unique<QSignalSpy>(ok, &QPushButton::clicked);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // The window goes before the Screens registry is reset.
        window.reset();
        core::Screens::reset();
    }

    std::unique_ptr<QWidget> window;
    QPushButton *ok = nullptr;
    QComboBox *list = nullptr;
    QLineEdit *box = nullptr;
    std::unique_ptr<QSignalSpy> presses;

    // Opens the list from the keyboard, as the window system delivers keys, and moves to its
    // second entry with Down. On a busy machine a list just opened may close again before
    // the keys arrive (the pointer's late release, the window manager's late focus events):
    // then it is opened anew. Returns once the open list shows the second entry.
    void openListOnSecondEntry()
    {
        for (int attempt = 1; attempt <= 5; ++attempt) {
            // Each attempt starts again from entry 0 so one Down lands on entry 1, "Linux/Unix".
            list->setCurrentIndex(0);
            list->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 30000));
            windowsystem::keys({QStringLiteral("alt+Down")});
            // Alt+Down opens the list; a list that never appears costs this attempt only.
            if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget(); }, 30000))
                continue;
            QWidget *popup = QApplication::activePopupWidget();
            if (!QTest::qWaitForWindowExposed(popup->windowHandle()))
                continue;
            windowsystem::keys({QStringLiteral("Down")});
            const auto moved = [&] { return list->view()->currentIndex().row() == 1; };
            // Waits until the move shows or the list closes; success needs the list still open and
            // the move made, checked once more after the wait.
            if (QTest::qWaitFor([&] { return moved() || !QApplication::activePopupWidget(); }, 30000) &&
                QApplication::activePopupWidget() && moved())
                return;
            // A list still open but unmoved is closed before the next attempt.
            if (QApplication::activePopupWidget())
                list->hidePopup();
        }
        // FAIL() returns only from this helper, so each caller checks HasFatalFailure() itself.
        FAIL() << "the list did not stay open for its keys in 5 tries";
    }
};

TEST_P(UnderWindowManagerOpenList, EnterInAnOpenListPicksTheEntryOnly)
{
    openListOnSecondEntry();
    if (HasFatalFailure())
        return;
    windowsystem::keys({QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000));
    // Gives a late Enter time to reach OK before the click count is read.
    QTest::qWait(200);
    EXPECT_EQ(list->currentText(), QStringLiteral("Linux/Unix")) << GetParam().kind;
    EXPECT_EQ(presses->count(), 0) << GetParam().kind << ": Enter in the list pressed OK";
    EXPECT_TRUE(window->isVisible());

    // With the list closed, Enter is the window's again.
    windowsystem::keys({QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses->count() == 1; }, 30000)) << GetParam().kind;
    box->setFocus();
    windowsystem::keys({QStringLiteral("KP_Enter")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses->count() == 2; }, 30000)) << GetParam().kind;
}

TEST_P(UnderWindowManagerOpenList, EscapeInAnOpenListClosesTheListOnly)
{
    openListOnSecondEntry();
    if (HasFatalFailure())
        return;
    windowsystem::keys({QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000));
    // Escape drops the move made in the list, leaving the entry chosen before it opened.
    EXPECT_EQ(list->currentText(), QStringLiteral("Windows NT")) << GetParam().kind;
    EXPECT_EQ(presses->count(), 0) << GetParam().kind;
    EXPECT_TRUE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Windows, UnderWindowManagerOpenList, ::testing::ValuesIn(kWindows));

} // namespace

namespace {

// Other popups keep their own Enter: a menu's entry and a completer's suggestion.
TEST(UnderWindowManagerPopups, EnterInAMenuOrACompleterListIsTheirs)
{
    core::register_screens();
    QWidget window;
    auto *box = new QLineEdit(&window);
    auto *ok = new QPushButton(QStringLiteral("OK"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addWidget(ok);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        QObject::connect(new QShortcut(key, &window), &QShortcut::activated, ok, &QPushButton::click);
    QSignalSpy presses(ok, &QPushButton::clicked);
    auto *completer = new QCompleter(QStringList{QStringLiteral("Leeds"), QStringLiteral("Lima")}, box);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    box->setCompleter(completer);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QMenu menu;
    QAction *first = menu.addAction(QStringLiteral("Delete mail"));
    QAction *second = menu.addAction(QStringLiteral("Reply"));
    QSignalSpy firstChosen(first, &QAction::triggered);
    QSignalSpy secondChosen(second, &QAction::triggered);
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &menu; }, 30000));
    windowsystem::keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000));
    EXPECT_EQ(firstChosen.count() + secondChosen.count(), 1);
    EXPECT_EQ(presses.count(), 0);

    box->setFocus();
    // Typing "Li" narrows the suggestions; Down and Return take "Lima" into the box without
    // clicking OK, and only the following Return clicks it.
    windowsystem::keys({QStringLiteral("L"), QStringLiteral("i")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 30000));
    windowsystem::keys({QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !completer->popup()->isVisible(); }, 30000));
    EXPECT_EQ(box->text(), QStringLiteral("Lima"));
    EXPECT_EQ(presses.count(), 0);
    windowsystem::keys({QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses.count() == 1; }, 30000));
}

} // namespace

namespace {

// A box that also takes typed text (a font name): its open list keeps Enter as a
// plain drop-down does, and Enter on what was typed is the window's as before.
TEST_P(UnderWindowManagerOpenList, EnterInAnEditableBoxsOpenListPicksTheEntryOnly)
{
    // NoInsert keeps typed text out of the list, so "BSD" becomes the current text without joining
    // the entries.
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    openListOnSecondEntry();
    if (HasFatalFailure())
        return;
    windowsystem::keys({QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(list->currentText(), QStringLiteral("Linux/Unix")) << GetParam().kind;
    EXPECT_EQ(presses->count(), 0) << GetParam().kind << ": Enter in the list pressed OK";

    // Selecting all first makes the typed text replace the entry just picked.
    list->lineEdit()->selectAll();
    windowsystem::keys({QStringLiteral("B"), QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses->count() == 1; }, 30000)) << GetParam().kind;
    EXPECT_EQ(list->currentText(), QStringLiteral("BSD")) << GetParam().kind;
}

// The input dialogs the program asks its questions with: the list's Enter picks, the next
// one answers.
TEST(UnderWindowManagerInputDialog, EnterInItsOpenListPicksAndTheNextEnterAnswers)
{
    // The list is opened with a pointer click; Down and Return pick its second entry and leave the
    // dialog open, and the next Return accepts it with that value.
    core::register_screens();
    QInputDialog dialog;
    dialog.setComboBoxItems({QStringLiteral("Windows NT"), QStringLiteral("Linux/Unix")});
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto *box = dialog.findChild<QComboBox *>();
    ASSERT_NE(box, nullptr);
    windowsystem::click(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget(); }, 30000));
    windowsystem::keys({QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 30000));
    QTest::qWait(200);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.textValue(), QStringLiteral("Linux/Unix"));
    windowsystem::keys({QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.textValue(), QStringLiteral("Linux/Unix"));
}

} // namespace
