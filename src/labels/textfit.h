#pragma once

#include <QFont>
#include <QRectF>
#include <QStringList>

class QPainter;
class QPaintDevice;

namespace labels {

// Lines fitted into a box: the largest size from the starting one down to the
// floor at which they fit; at the floor, lines too wide are elided and lines
// below the box left out, and the fit is marked cut.
struct FittedText {
    QFont font;
    QStringList lines;
    bool cut = false;
};

FittedText fit_lines(const QStringList &lines, const QSizeF &box, const QFont &font, qreal minimumPt,
                     QPaintDevice *device);
// Draws fitted lines left-aligned, as a block centred vertically (or from the top) in box.
void draw_fitted(QPainter &painter, const FittedText &text, const QRectF &box, Qt::Alignment align);

// Millimetres in the device's units.
qreal mm_to_device(qreal mm, const QPaintDevice *device);

} // namespace labels
