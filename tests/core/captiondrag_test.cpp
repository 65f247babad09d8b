#include "core/ui/windowwithoutclose.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window without a frame of the window manager's is moved by its drawn caption. Offscreen
// the window system has no move of its own: the window follows the pointer itself, the pointer
// keeping its place on the caption.
TEST(CaptionDrag, DraggingTheDrawnCaptionMovesTheWindowWithThePointer)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Working..."));
    core::make_window_without_close(&window);
    window.resize(300, 120);
    window.move(200, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *caption = window.findChild<QLabel *>(QStringLiteral("caption"));
    ASSERT_NE(caption, nullptr);
    const QPoint start = window.pos();
    const QPoint grip = caption->rect().center();

    QTest::mousePress(caption, Qt::LeftButton, {}, grip);
    QTest::mouseMove(caption, grip + QPoint(40, 25));
    EXPECT_EQ(window.pos(), start + QPoint(40, 25));
    // Where the pointer is now, on the moved caption: the same place of it.
    QTest::mouseMove(caption, grip + QPoint(-70, 10));
    EXPECT_EQ(window.pos(), start + QPoint(-30, 35));
    QTest::mouseRelease(caption, Qt::LeftButton, {}, grip);
    EXPECT_EQ(window.pos(), start + QPoint(-30, 35));

    // Let go, the pointer moving over the caption leaves the window where it is.
    QTest::mouseMove(caption, grip + QPoint(20, 5));
    EXPECT_EQ(window.pos(), start + QPoint(-30, 35));
    // A press below the caption moves nothing.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(150, 100));
    QTest::mouseMove(&window, QPoint(190, 110));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(190, 110));
    EXPECT_EQ(window.pos(), start + QPoint(-30, 35));
}

} // namespace
