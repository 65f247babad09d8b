#include "core/ui/screens.h"
#include "platform/screenwait.h"
#include "support/scriptedprompts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::Screens::reset();
        core::Screens::registerForm(QStringLiteral("mailfrm"), [this] {
            ++made;
            return new QLabel;
        });
    }
    void TearDown() override { core::Screens::reset(); }
    int made = 0;
};

TEST_F(ScreensTest, LoadMakesTheFormOnceAndHiddenFormsKeepTheirState)
{
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mailfrm")));
    auto *label = core::Screens::load<QLabel>(QStringLiteral("MAILFRM"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), QStringLiteral("MAILFRM"));
    label->setText(QStringLiteral("kept"));
    core::Screens::show(QStringLiteral("mailfrm"));
    EXPECT_TRUE(core::Screens::isVisible(QStringLiteral("mailfrm")));
    core::Screens::hide(QStringLiteral("mailfrm"));
    EXPECT_FALSE(core::Screens::isVisible(QStringLiteral("mailfrm")));
    EXPECT_TRUE(core::Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_EQ(core::Screens::load<QLabel>(QStringLiteral("mailfrm"))->text(), QStringLiteral("kept"));
    EXPECT_EQ(made, 1);
}

TEST_F(ScreensTest, UnloadForgetsTheFormAndTheNextLoadStartsAfresh)
{
    core::Screens::load<QLabel>(QStringLiteral("mailfrm"))->setText(QStringLiteral("old"));
    core::Screens::unload(QStringLiteral("mailfrm"));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mailfrm")));
    EXPECT_EQ(core::Screens::find(QStringLiteral("mailfrm")), nullptr);
    EXPECT_EQ(core::Screens::load<QLabel>(QStringLiteral("mailfrm"))->text(), QString());
    EXPECT_EQ(made, 2);
}

TEST_F(ScreensTest, AFormClosedAndDeletedElsewhereCountsAsUnloaded)
{
    delete core::Screens::load(QStringLiteral("mailfrm"));
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mailfrm")));
}

TEST_F(ScreensTest, UnknownFormsAreNotRegisteredAndLoadNothing)
{
    EXPECT_FALSE(core::Screens::isRegistered(QStringLiteral("DAta1_frm")));
    EXPECT_EQ(core::Screens::load(QStringLiteral("DAta1_frm")), nullptr);
    core::Screens::show(QStringLiteral("DAta1_frm")); // nothing to show, no crash
}

TEST_F(ScreensTest, ChildFormsGoToTheHost)
{
    QWidget *hosted = nullptr;
    core::Screens::registerForm(
        QStringLiteral("child"), [] { return new QLabel; }, core::Screens::Kind::Child);
    core::Screens::setChildHost([&hosted](QWidget *w) { hosted = w; });
    core::Screens::show(QStringLiteral("child"));
    EXPECT_EQ(hosted, core::Screens::find(QStringLiteral("child")));
}

// A form's code waits in a question or a loop, and what is taken up meanwhile unloads the form:
// the form is hidden and forgotten at once, and deleted only once its code has returned.
TEST_F(ScreensTest, AFormUnloadedWhileItsOwnCodeWaitsIsDeletedOnceThatCodeHasReturned)
{
    const auto unloadForm = [] { core::Screens::unload(QStringLiteral("mailfrm")); };
    ScriptedPrompts prompts;
    struct Case {
        const char *label;
        std::function<void()> wait; // the form's code waits, and unloadForm comes meanwhile
    };
    const Case cases[] = {
        {"a question",
         [&] {
             prompts.answer(core::MsgAnswer::Yes);
             prompts.whileOpen(QStringLiteral("Go on?"), [&](core::MsgAnswer &) { unloadForm(); });
             core::msgbox(QStringLiteral("Go on?"), core::MsgButtons::YesNo);
         }},
        {"a dialog's loop",
         [&] {
             QEventLoop dialog;
             QTimer::singleShot(0, [&] {
                 unloadForm();
                 dialog.quit();
             });
             dialog.exec();
         }},
        {"other work handling events",
         [&] {
             QMetaObject::invokeMethod(QCoreApplication::instance(), unloadForm, Qt::QueuedConnection);
             platform::ScreenWait::handlePending();
         }},
    };
    core::Prompts::install(&prompts);
    for (const Case &k : cases) {
        QPointer<QWidget> form = core::Screens::load(QStringLiteral("mailfrm"));
        core::Screens::show(QStringLiteral("mailfrm"));
        bool there = false;
        bool hidden = false;
        bool forgotten = false;
        QEventLoop mainLoop;
        QTimer::singleShot(0, [&] {
            k.wait();
            // The form's code goes on here.
            there = !form.isNull();
            hidden = there && form->isHidden();
            forgotten = !core::Screens::isLoaded(QStringLiteral("mailfrm"));
            mainLoop.quit();
        });
        mainLoop.exec();
        EXPECT_TRUE(there) << k.label;
        EXPECT_TRUE(hidden) << k.label;
        EXPECT_TRUE(forgotten) << k.label;
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 5000)) << k.label;
        prompts.clear();
    }
    core::Prompts::install(nullptr);
}

} // namespace
