/*
 * Draws the program's splash picture, exit picture and icon with QPainter at run time, so each
 * comes out at whatever size is asked for. All three share a kDeep-to-kSea gradient background and
 * the quill from drawQuill. Every position, ring and font size is a fraction of the target size,
 * with pixel minimums so small sizes stay legible.
 */
#include "core/ui/pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace core {

namespace {
// kDeep and kSea make up every background gradient; kGold colours the quill's vane and the splash
// subtitle.
const QColor kDeep(24, 52, 92);
const QColor kSea(33, 118, 140);
const QColor kGold(240, 196, 84);

// A quill: a curved vane with a shaft, inside rect.
void drawQuill(QPainter &p, const QRectF &r)
{
    // The vane is a closed leaf: one cubic curve runs from the shaft's base, 15% across the
    // bottom, up to the top-right corner, and a second curve returns to the base.
    QPainterPath vane;
    vane.moveTo(r.left() + r.width() * 0.15, r.bottom());
    vane.cubicTo(r.left() + r.width() * 0.10, r.top() + r.height() * 0.45, r.left() + r.width() * 0.55, r.top(),
                 r.right(), r.top());
    vane.cubicTo(r.left() + r.width() * 0.80, r.top() + r.height() * 0.35, r.left() + r.width() * 0.55,
                 r.top() + r.height() * 0.75, r.left() + r.width() * 0.15, r.bottom());
    p.setPen(Qt::NoPen);
    QLinearGradient g(r.topRight(), r.bottomLeft());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, kGold);
    p.setBrush(g);
    p.drawPath(vane);
    // The shaft's pen scales with the rect but never drops below 1 px: a 64 px wide rect gives
    // 1.6, a 16 px icon's 10.24 px rect gives 1.
    p.setPen(QPen(kDeep, qMax(1.0, r.width() / 40.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + r.width() * 0.15, r.bottom()),
               QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.22));
}
} // namespace

QPixmap splash_picture(const QSize &size)
{
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, size.width(), size.height());
    bg.setColorAt(0, kDeep);
    bg.setColorAt(1, kSea);
    // The gradient fills the whole pixmap, which holds no defined content until painted.
    p.fillRect(pix.rect(), bg);

    // Soft light rings behind the quill.
    p.setPen(Qt::NoPen);
    // Four rings shrink from 0.9 to 0.36 of the height while their alpha rises from 14 to 32; each
    // smaller ring lies on the larger, so the centre is brightest. At 300 px high the diameters
    // are 270, 216, 162 and 108.
    for (int i = 0; i < 4; ++i) {
        QColor c(255, 255, 255, 14 + i * 6);
        p.setBrush(c);
        const qreal d = size.height() * (0.9 - i * 0.18);
        p.drawEllipse(QPointF(size.width() * 0.78, size.height() * 0.42), d / 2, d / 2);
    }
    drawQuill(p, QRectF(size.width() * 0.62, size.height() * 0.12, size.width() * 0.30, size.height() * 0.55));

    QFont title(QStringLiteral("DejaVu Sans"));
    // Height/9 with a 12 px floor: 300 px gives a 33 px title.
    title.setPixelSize(qMax(12, size.height() / 9));
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    const QRectF textArea(size.width() * 0.07, size.height() * 0.22, size.width() * 0.6, size.height() * 0.3);
    // The explicit line break keeps the title on two lines whatever the width.
    p.drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Lumenquill\nWizard"));

    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(qMax(9, size.height() / 26));
    p.setFont(sub);
    p.setPen(kGold);
    p.drawText(QRectF(size.width() * 0.07, size.height() * 0.56, size.width() * 0.52, size.height() * 0.16),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("From enquiry mail to contacts and mailings"));
    p.setPen(QColor(255, 255, 255, 160));
    p.drawText(QRectF(size.width() * 0.07, size.height() * 0.82, size.width() * 0.86, size.height() * 0.1),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Press any key or click to continue"));
    return pix;
}

QPixmap exit_picture(const QSize &size)
{
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, size.width(), 0);
    bg.setColorAt(0, kDeep);
    bg.setColorAt(1, kSea);
    p.fillRect(pix.rect(), bg);
    // The quill's box is measured from the height alone, so the text starts one height from the
    // left: a 400x100 picture leaves the text 285 px from x = 100.
    drawQuill(p, QRectF(size.height() * 0.2, size.height() * 0.15, size.height() * 0.6, size.height() * 0.7));
    const QString text = QStringLiteral("Backing up your data...");
    const QRectF textArea(size.height(), 0, size.width() - size.height() * 1.15, size.height());
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // The text shrinks until it fits beside the quill: fonts differ from machine to machine.
    int pixels = qMax(10, size.height() / 6);
    f.setPixelSize(pixels);
    // One pixel at a time down to a 6 px floor; at 6 px the text is drawn even if it is still too
    // wide.
    while (pixels > 6 && QFontMetricsF(f).horizontalAdvance(text) > textArea.width())
        f.setPixelSize(--pixels);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, text);
    return pix;
}

QIcon program_icon()
{
    QIcon icon;
    // One pixmap per common size, so QIcon picks one drawn at that size instead of scaling.
    for (int s : {16, 24, 32, 48, 64, 128}) {
        QPixmap pix(s, s);
        // Transparent so the corners outside the rounded square stay see-through.
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient bg(0, 0, s, s);
        bg.setColorAt(0, kDeep);
        bg.setColorAt(1, kSea);
        p.setBrush(bg);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
        drawQuill(p, QRectF(s * 0.18, s * 0.12, s * 0.64, s * 0.76));
        // Painting ends before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pix);
    }
    return icon;
}

} // namespace core
