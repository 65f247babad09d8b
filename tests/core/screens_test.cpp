#include "core/ui/screens.h"
#include "platform/screenwait.h"
#include "support/scriptedprompts.h"

#include <QCloseEvent>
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

// A window goes by itself while its own code waits in a loop that lets events through: its close
// box, a close() as Escape makes, a deleteLater. It leaves the screen and the registry at once,
// and lives until its code has returned; then it goes.
TEST_F(ScreensTest, AFormThatGoesByItselfWhileItsOwnCodeWaitsLivesUntilThatCodeHasReturned)
{
    struct Way {
        const char *label;
        std::function<void(QWidget *)> go;
    };
    const Way ways[] = {
        // What the window system hands the window when its close box is clicked.
        {"its close box", [](QWidget *w) { QCoreApplication::postEvent(w->windowHandle(), new QCloseEvent); }},
        {"close()", [](QWidget *w) { w->close(); }},
        {"deleteLater", [](QWidget *w) { w->deleteLater(); }},
    };
    struct Wait {
        const char *label;
        std::function<void(const std::function<void()> &)> run; // runs step at each turn of the wait
    };
    const Wait waits[] = {
        {"other work handling events",
         [](const std::function<void()> &step) {
             for (int i = 0; i < 5; ++i) {
                 platform::ScreenWait::handlePending();
                 step();
             }
         }},
        {"a dialog's loop",
         [](const std::function<void()> &step) {
             QEventLoop dialog;
             int turns = 0;
             QTimer tick;
             QObject::connect(&tick, &QTimer::timeout, [&] {
                 step();
                 if (++turns == 5)
                     dialog.quit();
             });
             tick.start(0);
             dialog.exec();
         }},
    };
    for (const bool registered : {true, false}) {
        for (const Way &way : ways) {
            for (const Wait &wait : waits) {
                const std::string label =
                    std::string(way.label) + " in " + wait.label + (registered ? "" : ", a window of its own");
                SCOPED_TRACE(label);
                QPointer<QWidget> form = registered ? core::Screens::load(QStringLiteral("mailfrm")) : new QLabel;
                form->setAttribute(Qt::WA_DeleteOnClose);
                form->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
                bool gone = false;      // the form went while its code waited
                bool shown = true;      // still on screen once it was asked to go
                bool forgotten = false; // the next load makes a new one
                bool there = false;
                QEventLoop mainLoop;
                QTimer::singleShot(0, [&] {
                    int turn = 0;
                    wait.run([&] {
                        if (turn++ == 0) {
                            // It comes as what the wait handles, as a click or a timer's tick does.
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(), [&] { way.go(form); }, Qt::QueuedConnection);
                            return;
                        }
                        gone = gone || form.isNull();
                        if (form)
                            shown = form->isVisible();
                        forgotten = !core::Screens::isLoaded(QStringLiteral("mailfrm"));
                    });
                    // The form's code goes on here.
                    there = !form.isNull();
                    mainLoop.quit();
                });
                mainLoop.exec();
                EXPECT_FALSE(gone);
                EXPECT_TRUE(there);
                EXPECT_FALSE(shown);
                EXPECT_TRUE(forgotten);
                EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }, 5000));
                delete form.data();
            }
        }
    }
    EXPECT_EQ(made, 6);
}

} // namespace
