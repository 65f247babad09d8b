#include "core/ui/screens.h"

#include <QLabel>
#include <gtest/gtest.h>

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

} // namespace
