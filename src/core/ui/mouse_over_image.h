#pragma once

#include <QPoint>
#include <QRect>

class QLabel;
class QWidget;

namespace core {

// The picture of image follows the pointer: the over picture while the pointer
// is on the image (its edges included), the normal one otherwise. Returns
// whether it is over. window is the image's top-level window.
bool mouse_over_image(QWidget *window, QLabel *image, QLabel *over, QLabel *normal);
bool mouse_over_image(QWidget *window, QLabel *image, QLabel *over, QLabel *normal, const QPoint &pointer);
// The image's rectangle on the screen: left/top to left+width/top+height.
bool point_over(const QRect &screenRect, const QPoint &pointer);

} // namespace core
