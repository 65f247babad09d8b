#pragma once

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace platform {

// A report is its data plus a layout in code. A page source lays itself out for
// one paint device and draws any of its pages; the functions below put it on a
// printer, a PDF file or a picture. All text is drawn as plain text.
class PageSource {
public:
    virtual ~PageSource() = default;
    // Lays the content out on pages of `area` (device units of `device`, origin at
    // the printable area's top left) and returns the number of pages (at least 1).
    virtual int paginate(QPaintDevice *device, const QRectF &area) = 0;
    // Draws page `page` (0-based) of the last pagination.
    virtual void drawPage(QPainter &painter, int page, const QRectF &area) = 0;
    // Told now and then while paginate() measures its content: (items measured, items in all).
    void setLayoutProgress(std::function<void(qsizetype done, qsizetype total)> progress)
    {
        m_layoutProgress = std::move(progress);
    }

protected:
    void layoutProgress(qsizetype done, qsizetype total) const
    {
        if (m_layoutProgress)
            m_layoutProgress(done, total);
    }

private:
    std::function<void(qsizetype done, qsizetype total)> m_layoutProgress;
};

// A titled report: label/value lines on the first page, then a table whose header
// row repeats on every page, and "Page N of M" at the foot of each page.
class TableReport : public PageSource {
public:
    struct Column {
        QString title;
        qreal weight = 1; // share of the table's width
        // Never wrapped: as wide as its widest text (title included), the others
        // sharing what is left; wraps as they do only when that is over half the table.
        bool oneLine = false;
    };

    void setTitle(const QString &title) { m_title = title; }
    void addField(const QString &label, const QString &value) { m_fields.append({label, value}); }
    void setColumns(const QVector<Column> &columns) { m_columns = columns; }
    void addRow(const QStringList &cells) { m_rows.append(cells); }
    void reserveRows(qsizetype n) { m_rows.reserve(n); }
    qsizetype rowCount() const { return m_rows.size(); }
    void setBaseFont(const QFont &font) { m_font = font; }

    int paginate(QPaintDevice *device, const QRectF &area) override;
    void drawPage(QPainter &painter, int page, const QRectF &area) override;

private:
    struct Metrics;
    qreal rowHeight(const QStringList &cells, const QFont &font, QPaintDevice *device) const;
    void layOutColumns(qreal total, QPaintDevice *device);
    bool singleLine(int column) const;

    QString m_title;
    QVector<QPair<QString, QString>> m_fields;
    QVector<Column> m_columns;
    QVector<QStringList> m_rows;
    QFont m_font = QFont(QStringLiteral("Sans Serif"), 9);
    // Layout of the last pagination.
    QVector<qsizetype> m_pageStart; // first row of each page
    QVector<qreal> m_heights;       // height of each row
    QVector<qreal> m_widths;        // width of each column
    QVector<bool> m_singleLine;     // the column's texts are drawn on one line
    qreal m_introHeight = 0;
    qreal m_headerHeight = 0;
    qreal m_footerHeight = 0;
    qreal m_padding = 0;
};

// Free drawing (label grids and the like): a page count and a function that draws
// one page into the printable area.
class FreeReport : public PageSource {
public:
    using Draw = std::function<void(QPainter &painter, int page, const QRectF &area)>;
    // pages(device, area) gives the count for that device.
    using Count = std::function<int(QPaintDevice *device, const QRectF &area)>;
    FreeReport(Count pages, Draw draw) : m_count(std::move(pages)), m_draw(std::move(draw)) {}
    int paginate(QPaintDevice *device, const QRectF &area) override;
    void drawPage(QPainter &painter, int page, const QRectF &area) override;

private:
    Count m_count;
    Draw m_draw;
};

// Called after each page with (pages done, pages to do); return false to stop.
using ReportProgress = std::function<bool(int done, int total)>;

// A4 portrait with 15 mm margins.
QPageLayout default_page_layout();

// Lays out and draws pages first..last (1-based, inclusive; 0 = to the end) onto
// any paged device (a QPrinter, a QPdfWriter). Returns the pages drawn.
int render_report(PageSource &source, QPagedPaintDevice *device, int first = 1, int last = 0,
                  const ReportProgress &progress = {});
// The whole report as a PDF file. Throws LqError when the file cannot be written.
int write_report_pdf(PageSource &source, const QString &path, const QPageLayout &layout = default_page_layout(),
                     const ReportProgress &progress = {});
// The number of pages on that layout.
int report_page_count(PageSource &source, const QPageLayout &layout = default_page_layout(), int dpi = 1200);
// One page (0-based) as a picture at dpi, white paper.
QImage report_page_image(PageSource &source, int page, const QPageLayout &layout = default_page_layout(), int dpi = 96);

} // namespace platform
