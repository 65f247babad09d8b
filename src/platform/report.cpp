/*
 * Lays out reports and draws them as pages. TableReport::paginate measures the title, the
 * label/value lines, the column widths and every row's height against one paint device, and keeps
 * the row heights, the column widths and the first row of each page. TableReport::drawPage reads
 * that stored layout, so paginate has to run before it, on the same device. FreeReport passes both
 * calls to the two functions it was given. render_report, write_report_pdf, report_page_count and
 * report_page_image each paginate for their own device or resolution before they draw or count.
 */
#include "platform/report.h"

#include "platform/lqerror.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <cmath>

namespace platform {

namespace {

// Cells of a one-line column are drawn at the cell's top left and are never wrapped.
constexpr int kOneLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;

// Copies the base font with its point size multiplied, e.g. a 9 pt base times 1.8 gives a 16.2 pt
// bold title.
QFont scaled(const QFont &base, qreal factor, bool bold)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

// Lines of at most `width`, broken between words, and within a word only where it is
// wider than a line (a long address); returns the height they take.
qreal wrapLines(QTextLayout &layout, qreal width)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal h = 0;
    // createLine returns an invalid line once all the text is placed; each line sits directly
    // below the one before it.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, h));
        h += line.height();
    }
    layout.endLayout();
    return h;
}

// QTextLayout breaks a line at QChar::LineSeparator, so each newline becomes one of those to start
// a new line.
QString withLineBreaks(QString text)
{
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Text without a newline that fits the width is one line high and needs no layout; otherwise the
// wrapped height is used, but never less than one line.
qreal textHeight(const QString &text, qreal width, const QFont &font, QPaintDevice *device)
{
    const QFontMetricsF fm(font, device);
    if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
        return fm.height();
    QTextLayout layout(withLineBreaks(text), font, device);
    return qMax(fm.height(), wrapLines(layout, width));
}

// Lays the text out with the painter's current font at the rect's width and draws it from the top
// left. Nothing here limits it to the rect's height; drawCells sets a clip for that.
void drawWrapped(QPainter &p, const QRectF &rect, const QString &text)
{
    QTextLayout layout(withLineBreaks(text), p.font(), p.device());
    wrapLines(layout, rect.width());
    layout.draw(&p, rect.topLeft());
}

} // namespace

// Sizes the columns once per pagination. One-line columns get their measured width, and the rest
// split what is left by weight. Example: total 600, one one-line column needing 120, and two
// others of weight 1 and 2; then 480 is left, giving 160 and 320.
void TableReport::layOutColumns(qreal total, QPaintDevice *device)
{
    const QFont labelFont = scaled(m_font, 1.0, true);
    const QFontMetricsF cellMetrics(m_font, device);
    const QFontMetricsF titleMetrics(labelFont, device);
    // Cleared on every call, so earlier column settings do not carry over.
    m_widths = QVector<qreal>(m_columns.size(), 0);
    m_singleLine = QVector<bool>(m_columns.size(), false);
    qreal left = total;
    qreal weights = 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!m_columns[c].oneLine) {
            weights += m_columns[c].weight;
            continue;
        }
        // The title counts in the bold label font, because the header row is drawn in that font.
        qreal widest = titleMetrics.horizontalAdvance(m_columns[c].title);
        // On one line a line break reads as a blank.
        for (const QStringList &row : m_rows)
            widest =
                qMax(widest,
                     cellMetrics.horizontalAdvance(QString(row.value(c)).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        // A little room over the measure: the drawn run may come out a hair wider.
        const qreal need = std::ceil(widest + cellMetrics.averageCharWidth() * 0.5) + 2 * m_padding;
        // A one-line column that would need more than half the table joins the weighted share and
        // wraps like the others.
        if (need > total / 2) {
            weights += m_columns[c].weight;
            continue;
        }
        m_widths[c] = need;
        m_singleLine[c] = true;
        left -= need;
    }
    for (int c = 0; c < m_columns.size(); ++c)
        if (!m_singleLine[c])
            m_widths[c] = weights > 0 ? left * m_columns[c].weight / weights : 0;
}

// Returns false for a column outside the last layout, such as one asked for before any pagination.
bool TableReport::singleLine(int column) const
{
    return m_singleLine.value(column, false);
}

// The row is at least one line of the font high. Only wrapped columns are measured, at their width
// less the padding on both sides. Cells past the last column are ignored, and padding is added
// above and below.
qreal TableReport::rowHeight(const QStringList &cells, const QFont &font, QPaintDevice *device) const
{
    qreal h = QFontMetricsF(font, device).height();
    for (int i = 0; i < m_widths.size() && i < cells.size(); ++i)
        if (!singleLine(i))
            h = qMax(h, textHeight(cells.at(i), m_widths.at(i) - 2 * m_padding, font, device));
    return h + 2 * m_padding;
}

int TableReport::paginate(QPaintDevice *device, const QRectF &area)
{
    const QFontMetricsF fm(m_font, device);
    // The padding is a fifth of a line, so it grows with the base font.
    m_padding = fm.height() * 0.2;
    const QFont titleFont = scaled(m_font, 1.8, true);
    const QFont labelFont = scaled(m_font, 1.0, true);
    m_introHeight = 0;
    if (!m_title.isEmpty())
        m_introHeight += textHeight(m_title, area.width(), titleFont, device) + fm.height();
    const qreal labelWidth = area.width() * 0.3;
    for (const auto &f : m_fields)
        m_introHeight += qMax(textHeight(f.first, labelWidth, labelFont, device),
                              textHeight(f.second, area.width() - labelWidth, m_font, device));
    if (!m_fields.isEmpty())
        m_introHeight += fm.height();

    layOutColumns(area.width(), device);
    QStringList titles;
    for (const Column &c : m_columns)
        titles.append(c.title);
    m_headerHeight = m_columns.isEmpty() ? 0 : rowHeight(titles, labelFont, device);
    // Two lines are reserved at the foot, and drawPage puts "Page N of M" in the lower one.
    m_footerHeight = fm.height() * 2;

    m_heights.resize(m_rows.size());
    m_pageStart = {0};
    qreal y = m_introHeight + m_headerHeight;
    const qreal bottom = area.height() - m_footerHeight;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Progress is reported every 256 rows, and once more at the end with the full count.
        if (i % 256 == 0)
            layoutProgress(i, m_rows.size());
        // A row taller than a page is cut to the space below the header, so it fits on a page of
        // its own and drawCells clips what does not fit.
        const qreal h = qMin(rowHeight(m_rows.at(i), m_font, device), bottom - m_headerHeight);
        m_heights[i] = h;
        // A new page starts only if the row does not fit and the page already holds a row. The
        // rows begin after the header, and after the intro too on the first page. Example: intro
        // 200, header 40, bottom 1000. The first page breaks only once y is above 240 and y + h is
        // above 1000.
        if (y + h > bottom && y > m_headerHeight + (m_pageStart.size() == 1 ? m_introHeight : 0)) {
            m_pageStart.append(i);
            y = m_headerHeight;
        }
        y += h;
    }
    layoutProgress(m_rows.size(), m_rows.size());
    // m_pageStart starts as {0}, so the count is at least 1, even with no rows.
    return int(m_pageStart.size());
}

// Draws one page from the stored layout and draws nothing for a page out of range. On the first
// page the intro heights are measured again with the painter's device.
void TableReport::drawPage(QPainter &p, int page, const QRectF &area)
{
    const int pages = int(m_pageStart.size());
    if (page < 0 || page >= pages)
        return;
    const QFontMetricsF fm(m_font, p.device());
    const QFont titleFont = scaled(m_font, 1.8, true);
    const QFont labelFont = scaled(m_font, 1.0, true);
    qreal y = area.top();
    if (page == 0) {
        if (!m_title.isEmpty()) {
            p.setFont(titleFont);
            const qreal h = textHeight(m_title, area.width(), titleFont, p.device());
            drawWrapped(p, QRectF(area.left(), y, area.width(), h), m_title);
            y += h + fm.height();
        }
        const qreal labelWidth = area.width() * 0.3;
        for (const auto &f : m_fields) {
            const qreal h = qMax(textHeight(f.first, labelWidth, labelFont, p.device()),
                                 textHeight(f.second, area.width() - labelWidth, m_font, p.device()));
            p.setFont(labelFont);
            drawWrapped(p, QRectF(area.left(), y, labelWidth, h), f.first);
            p.setFont(m_font);
            drawWrapped(p, QRectF(area.left() + labelWidth, y, area.width() - labelWidth, h), f.second);
            y += h;
        }
        if (!m_fields.isEmpty())
            y += fm.height();
    }
    const QVector<qreal> &widths = m_widths;
    // Draws the cells of a row side by side and moves the shared y down by the row height. save
    // and restore keep each cell's clip to that cell.
    auto drawCells = [&](const QStringList &cells, qreal h) {
        qreal x = area.left();
        for (int c = 0; c < widths.size(); ++c) {
            const QRectF cell(x + m_padding, y + m_padding, widths[c] - 2 * m_padding, h - 2 * m_padding);
            p.save();
            // The clip goes one padding past the cell on the right and bottom, so glyphs that
            // overhang a little are not cut.
            p.setClipRect(cell.adjusted(0, 0, m_padding, m_padding));
            if (singleLine(c))
                p.drawText(cell, kOneLineFlags, cells.value(c));
            else
                drawWrapped(p, cell, cells.value(c));
            p.restore();
            x += widths[c];
        }
        y += h;
    };
    if (!m_columns.isEmpty()) {
        QStringList titles;
        for (const Column &c : m_columns)
            titles.append(c.title);
        p.setFont(labelFont);
        drawCells(titles, m_headerHeight);
        // A rule under the header row separates it from the data rows.
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    p.setFont(m_font);
    // A page's rows run up to the next page's first row, or to the last row on the last page.
    const qsizetype end = page + 1 < pages ? m_pageStart[page + 1] : m_rows.size();
    for (qsizetype i = m_pageStart[page]; i < end; ++i)
        drawCells(m_rows.at(i), m_heights.at(i));

    p.setFont(m_font);
    const QRectF foot(area.left(), area.bottom() - fm.height(), area.width(), fm.height());
    p.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
}

// At least one page, even with no count function or a count of zero or less.
int FreeReport::paginate(QPaintDevice *device, const QRectF &area)
{
    return qMax(1, m_count ? m_count(device, area) : 1);
}

// With no draw function the page stays blank.
void FreeReport::drawPage(QPainter &painter, int page, const QRectF &area)
{
    if (m_draw)
        m_draw(painter, page, area);
}

QPageLayout default_page_layout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                       QPageLayout::Millimeter);
}

int render_report(PageSource &source, QPagedPaintDevice *device, int first, int last, const ReportProgress &progress)
{
    // The area starts at 0,0 because the painter on a paged device starts at the printable area's
    // top left, as PageSource expects.
    const QRect paint = device->pageLayout().paintRectPixels(device->logicalDpiX());
    const QRectF area(0, 0, paint.width(), paint.height());
    const int pages = source.paginate(device, area);
    // Clamps the range. Example: with 5 pages, first 0 and last 9 become 1..5, and last 0 also
    // means to the end. An empty range draws nothing and leaves the device unused.
    first = qMax(1, first);
    last = last <= 0 ? pages : qMin(last, pages);
    if (first > last)
        return 0;
    QPainter painter;
    if (!painter.begin(device))
        throw LqError(errnum::File, QStringLiteral("The report could not be started on its output."));
    int drawn = 0;
    // A new page is started only between pages, and drawPage gets the 0-based index. If progress
    // returns false, the pages drawn so far are counted and returned.
    for (int page = first; page <= last; ++page) {
        if (page > first)
            device->newPage();
        source.drawPage(painter, page - 1, area);
        ++drawn;
        if (progress && !progress(drawn, last - first + 1))
            break;
    }
    painter.end();
    return drawn;
}

int write_report_pdf(PageSource &source, const QString &path, const QPageLayout &layout, const ReportProgress &progress)
{
    {
        // Opening the file first means a path that cannot be written throws LqError with the
        // system's reason before any layout is done.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw LqError(errnum::File,
                          QStringLiteral("The file %1 could not be written: %2").arg(path, probe.errorString()));
    }
    QPdfWriter writer(path);
    // 1200 dpi is the same as report_page_count's default dpi, so both count the same pages for
    // that layout.
    writer.setResolution(1200);
    writer.setPageLayout(layout);
    writer.setCreator(QStringLiteral("Lumenquill Wizard"));
    return render_report(source, &writer, 1, 0, progress);
}

int report_page_count(PageSource &source, const QPageLayout &layout, int dpi)
{
    // Paginates against a 1×1 image set to dpi (1200 dpi is about 47244 dots per meter), so the
    // fonts measure as at that resolution. Nothing is drawn.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(qRound(dpi / 0.0254));
    probe.setDotsPerMeterY(qRound(dpi / 0.0254));
    const QRect paint = layout.paintRectPixels(dpi);
    return source.paginate(&probe, QRectF(0, 0, paint.width(), paint.height()));
}

QImage report_page_image(PageSource &source, int page, const QPageLayout &layout, int dpi)
{
    // The picture is the whole sheet, margins included, and is filled white. Translating by the
    // printable area's top left puts the area's origin inside the margins.
    const QRect full = layout.fullRectPixels(dpi);
    const QRect paint = layout.paintRectPixels(dpi);
    QImage image(full.size(), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    const QRectF area(0, 0, paint.width(), paint.height());
    // Paginates on every call, so the page is laid out for this image's resolution before it is
    // drawn.
    source.paginate(&image, area);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(paint.topLeft());
    source.drawPage(painter, page, area);
    return image;
}

} // namespace platform
