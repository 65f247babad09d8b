/*
 * Tests set_dialog_keys, which makes Return or Enter press a window's default button and Escape
 * its cancel button. It also tests Escape closing the help window. KeyWindow builds a real window,
 * shows it and waits until it is active, so that QTest's key clicks reach it; a QSignalSpy on each
 * button counts its clicks.
 */
#include "core/ui/dialogkeys.h"
#include "core/ui/helpwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A window with a box, a multi-line box, Back, Next and Cancel, shown and active.
struct KeyWindow {
    // The window is the parent of every widget below, so deleting it deletes them.
    QWidget window;
    QLineEdit *box = new QLineEdit(&window);
    QPlainTextEdit *notes = new QPlainTextEdit(&window);
    QPushButton *back = new QPushButton(QStringLiteral("Back"), &window);
    QPushButton *next = new QPushButton(QStringLiteral("Next"), &window);
    QPushButton *cancel = new QPushButton(QStringLiteral("Cancel"), &window);
    // Members are built in declaration order, so each spy is made after the button it watches
    // exists.
    QSignalSpy backs{back, &QPushButton::clicked};
    QSignalSpy nexts{next, &QPushButton::clicked};
    QSignalSpy cancels{cancel, &QPushButton::clicked};

    KeyWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *w : {static_cast<QWidget *>(box), static_cast<QWidget *>(notes), static_cast<QWidget *>(back),
                           static_cast<QWidget *>(next), static_cast<QWidget *>(cancel)})
            layout->addWidget(w);
        core::set_dialog_keys(&window, next, cancel);
        window.show();
        window.activateWindow();
        // Key clicks sent to a window that is not active may never reach its widgets.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void press(QWidget *at, Qt::Key key)
    {
        at->setFocus();
        QTest::keyClick(at, key);
    }
};

TEST(DialogKeys, EnterPressesTheDefaultButtonAndEscapeTheCancelButton)
{
    KeyWindow w;
    EXPECT_TRUE(w.next->isDefault());
    w.press(w.box, Qt::Key_Return);
    // Return and the keypad's Enter each press Next, giving two clicks.
    w.press(w.box, Qt::Key_Enter);
    EXPECT_EQ(w.nexts.count(), 2);
    w.press(w.box, Qt::Key_Escape);
    EXPECT_EQ(w.cancels.count(), 1);
    EXPECT_EQ(w.backs.count(), 0);
}

TEST(DialogKeys, EnterOnAFocusedButtonPressesThatButton)
{
    KeyWindow w;
    // A focused push button takes Return for itself instead of passing it to the default button.
    w.press(w.back, Qt::Key_Return);
    EXPECT_EQ(w.backs.count(), 1);
    EXPECT_EQ(w.nexts.count(), 0);
}

TEST(DialogKeys, KeysAControlUsesItselfStayThere)
{
    KeyWindow w;
    // The multi-line box keeps Return as a new line; the single-line box passes it on to Next.
    w.press(w.notes, Qt::Key_Return); // a new line in the multi-line box
    EXPECT_EQ(w.notes->toPlainText(), QStringLiteral("\n"));
    EXPECT_EQ(w.nexts.count(), 0);
    w.press(w.box, Qt::Key_Return);
    EXPECT_EQ(w.nexts.count(), 1);
}

TEST(DialogKeys, AHiddenOrDisabledButtonIsNotPressed)
{
    KeyWindow w;
    w.next->setEnabled(false);
    w.cancel->hide();
    w.press(w.box, Qt::Key_Return);
    // A disabled default and a hidden cancel are both passed over, so nothing is pressed and
    // Escape does not close the window.
    w.press(w.box, Qt::Key_Escape);
    EXPECT_EQ(w.nexts.count(), 0);
    EXPECT_EQ(w.cancels.count(), 0);
    EXPECT_TRUE(w.window.isVisible());
}

TEST(DialogKeys, TheFirstUsableButtonOfAListIsPressed)
{
    QWidget window;
    auto *box = new QLineEdit(&window);
    auto *save = new QPushButton(QStringLiteral("Save Changes"), &window);
    auto *next = new QPushButton(QStringLiteral("Next"), &window);
    auto *undo = new QPushButton(QStringLiteral("Cancel"), &window);
    auto *quit = new QPushButton(QStringLiteral("Quit"), &window);
    auto *layout = new QVBoxLayout(&window);
    for (QWidget *w : {static_cast<QWidget *>(box), static_cast<QWidget *>(save), static_cast<QWidget *>(next),
                       static_cast<QWidget *>(undo), static_cast<QWidget *>(quit)})
        layout->addWidget(w);
    // Each key gets a list of buttons; the first of its list that is visible and enabled is the
    // one pressed.
    core::set_dialog_keys(&window, {save, next}, {undo, quit});
    EXPECT_TRUE(next->isDefault());
    QSignalSpy saves(save, &QPushButton::clicked), nexts(next, &QPushButton::clicked),
        undos(undo, &QPushButton::clicked), quits(quit, &QPushButton::clicked);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return); // editing: Save Changes
    QTest::keyClick(box, Qt::Key_Escape);
    save->hide(); // not editing: the page's own buttons
    undo->setEnabled(false);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Escape);
    // With Save Changes shown, Return pressed it, and with Cancel enabled, Escape pressed that.
    // Once Save Changes was hidden and Cancel disabled, the same keys pressed Next and Quit, one
    // click each.
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(undos.count(), 1);
    EXPECT_EQ(nexts.count(), 1);
    EXPECT_EQ(quits.count(), 1);
}

TEST(HelpWindowKeys, EscapeClosesTheHelpWindow)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>Help</p>");
    file.close();
    core::HelpWindow help;
    help.showPage(page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    // Falls back to the window itself when no widget has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &help, Qt::Key_Escape);
    EXPECT_FALSE(help.isVisible());
}

} // namespace
