#include "core/ui/pictures.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// Text is drawn in white on a dark blue-green ground; red stays low everywhere else
// on the right-hand side of the picture.
bool textIn(const QImage &img, int fromX)
{
    for (int x = fromX; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qRed(img.pixel(x, y)) > 120)
                return true;
    return false;
}

TEST(Pictures, TheExitTextFitsBesideTheQuillWithARightMargin)
{
    for (const QSize size : {QSize(285, 92), QSize(200, 60), QSize(400, 120)}) {
        const QImage img = core::exit_picture(size).toImage();
        ASSERT_EQ(img.size(), size);
        EXPECT_TRUE(textIn(img, size.height() + 2)) << "no text drawn at " << size.width() << "x" << size.height();
        EXPECT_FALSE(textIn(img, size.width() - 8))
            << "text runs to the edge at " << size.width() << "x" << size.height();
    }
}

} // namespace
