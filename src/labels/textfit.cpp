/*
 * Fits a label's lines into a box and draws them. fit_lines first caps each line at what
 * shownStart returns. It then steps the point size down by 0.5 from the font's size to the floor
 * and returns the first size at which every line fits. Failing that, it settles at the floor,
 * elides lines that are too wide, drops lines below the box and marks the result cut. draw_fitted
 * measures with the chosen font on the painter's device, which should match the device fit_lines
 * measured on.
 */
#include "labels/textfit.h"

#include "platform/shownstart.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

namespace labels {

qreal mm_to_device(qreal mm, const QPaintDevice *device)
{
    // 25.4 mm to the inch, so 10 mm on a 300 dpi device is about 118 units.
    return mm * device->logicalDpiX() / 25.4;
}

FittedText fit_lines(const QStringList &lines, const QSizeF &box, const QFont &font, qreal minimumPt,
                     QPaintDevice *device)
{
    FittedText result;
    result.font = font;
    // No label holds a line of more than the start a window shows; measuring a value of
    // megabytes at every size would hold the preview for seconds.
    for (const QString &line : lines) {
        result.lines << platform::shownStart(line);
        // A line shortened by shownStart already marks the fit cut.
        result.cut = result.cut || result.lines.constLast().size() != line.size();
    }
    if (lines.isEmpty())
        return result;
    // A font sized in pixels reports a point size of -1, so 10 pt is used instead.
    const qreal start = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // The floor never exceeds the start, and a non-positive minimum means no shrinking at all.
    const qreal floor = std::min(start, minimumPt > 0 ? minimumPt : start);
    // The small tolerance lets the floor itself be tried when the steps land on it, as with 10
    // down to 6. A floor between steps is only reached after the loop.
    for (qreal pt = start; pt >= floor - 0.001; pt -= 0.5) {
        result.font.setPointSizeF(std::max(pt, floor));
        const QFontMetricsF fm(result.font, device);
        // Text already capped never counts as fitting, so it goes straight to the floor-size
        // handling.
        bool fits = !result.cut && fm.lineSpacing() * lines.size() <= box.height() + 0.5;
        for (const QString &line : std::as_const(result.lines))
            fits = fits && fm.horizontalAdvance(line) <= box.width();
        if (fits)
            return result;
    }
    result.font.setPointSizeF(floor);
    const QFontMetricsF fm(result.font, device);
    // At least one line is kept, even when the box is shorter than one line.
    const int room = std::max(1, int(box.height() / fm.lineSpacing()));
    const QStringList starts = result.lines;
    result.lines.clear();
    for (int i = 0; i < starts.size(); ++i) {
        if (i >= room) {
            result.cut = true;
            break;
        }
        const QString shown = fm.elidedText(starts.at(i), Qt::ElideRight, box.width());
        result.cut = result.cut || shown != starts.at(i);
        result.lines << shown;
    }
    return result;
}

void draw_fitted(QPainter &painter, const FittedText &text, const QRectF &box, Qt::Alignment align)
{
    painter.setFont(text.font);
    const QFontMetricsF fm(text.font, painter.device());
    const qreal block = fm.lineSpacing() * text.lines.size();
    qreal y = box.top();
    // The offset never goes negative, so a block taller than the box starts at its top.
    if (align & Qt::AlignVCenter)
        y += std::max<qreal>(0, (box.height() - block) / 2);
    else if (align & Qt::AlignBottom)
        y += std::max<qreal>(0, box.height() - block);
    for (const QString &line : text.lines) {
        qreal x = box.left();
        if (align & Qt::AlignHCenter)
            x += (box.width() - fm.horizontalAdvance(line)) / 2;
        else if (align & Qt::AlignRight)
            x += box.width() - fm.horizontalAdvance(line);
        // drawText takes a baseline, hence the top of the line plus the ascent.
        painter.drawText(QPointF(x, y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
}

} // namespace labels
