/*
 * Drives core::QtPrompts through real modal dialogs. Each test arms a single-shot timer before
 * calling the blocking prompt. Once the prompt's loop is running, the timer clicks a button, sends
 * a key, measures the box or deletes the window the prompt sits over. The prompt call returns only
 * when its dialog closes, so the checks after the call read what the prompt answered.
 * runWithOwnerGone adds a three-second rescue timer that closes any modal widget still open, and
 * its still-running state shows whether the prompt ended by itself.
 */
#include "core/ui/qtprompts.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A prompt opens over the active window; a timer deletes that window while the prompt
// is still open (as the fetch window deletes itself). The prompt must end with "no answer"
// instead of being deleted a second time.
class QtPromptsTest : public ::testing::Test {
protected:
    // Makes a fresh top-level window the active one, schedules its deletion 50 ms later, then runs
    // the prompt. rescue.isActive() afterwards is true only if the prompt returned before the 3000
    // ms rescue fired.
    void runWithOwnerGone(const std::function<void()> &prompt)
    {
        auto *owner = new QWidget;
        owner->show();
        owner->activateWindow();
        QApplication::setActiveWindow(owner);
        // An ASSERT failure here returns from this helper only, so the prompt is then never run.
        ASSERT_EQ(QApplication::activeWindow(), owner);
        // The timer is parented to owner, so it dies with owner if owner goes first; the lambda
        // deletes the very window the prompt was opened over.
        QTimer::singleShot(50, owner, [owner] { delete owner; });
        // Safety net: a prompt that survived is closed so the test cannot hang.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        rescue.start(3000);
        prompt();
        EXPECT_TRUE(rescue.isActive()) << "the prompt outlived its owner";
    }
    core::QtPrompts prompts;
};

TEST_F(QtPromptsTest, TheButtonClickedIsTheAnswer)
{
    for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
        // Armed before message() blocks; 50 ms later the box is open, and clicking Yes or No ends
        // the call with that answer.
        QTimer::singleShot(50, [button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(button)->click();
        });
        const auto answer = prompts.message(QStringLiteral("Sure?"), QStringLiteral("t"), core::MsgButtons::YesNo,
                                            core::MsgIcon::Question);
        EXPECT_EQ(answer, button == QMessageBox::Yes ? core::MsgAnswer::Yes : core::MsgAnswer::No);
    }
}

// Enter on a question answers its default button; Escape answers No.
TEST_F(QtPromptsTest, EnterAndEscapeAnswerAsTheButtonsSay)
{
    const struct {
        core::MsgButtons buttons;
        Qt::Key key;
        core::MsgAnswer answer;
    } cases[] = {
        {core::MsgButtons::YesNo, Qt::Key_Return, core::MsgAnswer::Yes},
        {core::MsgButtons::YesNo, Qt::Key_Escape, core::MsgAnswer::No},
        {core::MsgButtons::YesNoDefaultNo, Qt::Key_Return, core::MsgAnswer::No},
        {core::MsgButtons::YesNoDefaultNo, Qt::Key_Escape, core::MsgAnswer::No},
    };
    for (const auto &c : cases) {
        // Gives each case its own trace number: the buttons value times 100, plus 1 for Return.
        // For example, a buttons value of 2 traces as 201 with Return and 200 with Escape.
        SCOPED_TRACE(int(c.buttons) * 100 + int(c.key == Qt::Key_Return));
        // Captures c by reference; this is sound because message() below does not return until the
        // key has closed the box.
        QTimer::singleShot(50, [&c] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(
            prompts.message(QStringLiteral("Throw it away?"), QStringLiteral("t"), c.buttons, core::MsgIcon::Question),
            c.answer);
    }
}

TEST_F(QtPromptsTest, AShortMessageIsWideEnoughForItsTitle)
{
    const QString title = QStringLiteral("Lumenquill Wizard - Database Manager - a long title");
    int width = 0;
    int needed = 0;
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QFont bold = box->font();
        bold.setBold(true);
        // Width of the title in a bold copy of the box's own font, read while the box is still
        // open.
        needed = QFontMetrics(bold).horizontalAdvance(title);
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    prompts.message(QStringLiteral("Done."), title, core::MsgButtons::Ok, core::MsgIcon::None);
    EXPECT_GT(needed, 0);
    // The box must be at least 100 pixels wider than the bold title.
    EXPECT_GE(width, needed + 100);
}

TEST_F(QtPromptsTest, AMessageWhoseOwnerIsDeletedEndsWithTheDefaultAnswer)
{
    runWithOwnerGone([this] {
        // Deleting the owner ends a YesNo question with No.
        EXPECT_EQ(prompts.message(QStringLiteral("Sure?"), QStringLiteral("t"), core::MsgButtons::YesNo,
                                  core::MsgIcon::Question),
                  core::MsgAnswer::No);
    });
}

TEST_F(QtPromptsTest, FileAndTextPromptsWhoseOwnerIsDeletedReturnNothing)
{
    // Each prompt kind runs with its own new owner window; an empty string or false is the
    // no-answer result.
    runWithOwnerGone([this] { EXPECT_TRUE(prompts.openFile(QStringLiteral("t"), QString(), QString()).isEmpty()); });
    runWithOwnerGone([this] { EXPECT_TRUE(prompts.saveFile(QStringLiteral("t"), QString(), QString()).isEmpty()); });
    runWithOwnerGone([this] { EXPECT_FALSE(prompts.input(QStringLiteral("p"), QStringLiteral("t"), QString())); });
}

} // namespace
