#include "core/ui/mouse_over_image.h"

#include <QCursor>
#include <QLabel>
#include <QWidget>

namespace core {

bool point_over(const QRect &r, const QPoint &p)
{
    // Right and bottom edges count: left + width, top + height.
    return p.x() >= r.x() && p.x() <= r.x() + r.width() && p.y() >= r.y() && p.y() <= r.y() + r.height();
}

bool mouse_over_image(QWidget *window, QLabel *image, QLabel *over, QLabel *normal, const QPoint &pointer)
{
    Q_UNUSED(window);
    // The real frame and screen geometry, not fixed border offsets.
    const QRect onScreen(image->mapToGlobal(QPoint(0, 0)), image->size());
    const bool isOver = point_over(onScreen, pointer);
    const QLabel *source = isOver ? over : normal;
    if (source)
        image->setPixmap(source->pixmap());
    return isOver;
}

bool mouse_over_image(QWidget *window, QLabel *image, QLabel *over, QLabel *normal)
{
    return mouse_over_image(window, image, over, normal, QCursor::pos());
}

} // namespace core
