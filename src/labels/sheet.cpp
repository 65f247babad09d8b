/*
 * Reads a label sheet layout file into a SheetLayout measured in millimetres and draws rows of
 * formula_tbl onto sheets of that stock. load_sheet_layout parses the <labelsheet> XML through
 * LayoutFile and rejects layouts whose labels fall off the page. draw_sheets sets the device's
 * page layout and calls draw_sheet_page for each page in range. draw_sheet_page places each label
 * with labelRect and sizes its text with fit_lines before drawing it with draw_fitted. Labels fill
 * a page across and then down, and a label's number is its 1-based index in the list passed in.
 */
#include "labels/sheet.h"

#include "core/database.h"
#include "labels/layoutfile.h"
#include "labels/textfit.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

namespace labels {

using platform::LqError;

namespace {

// Letter and A4 match in any letter case. Any other name, or none, takes width and height in
// millimetres from the <page> element.
QPageSize pageSize(const QDomElement &page, const LayoutFile &file)
{
    const QString name = page.attribute(QStringLiteral("size"));
    if (name.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0)
        return QPageSize(QPageSize::Letter);
    if (name.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0)
        return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(file.number(page, "width"), file.number(page, "height")), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
}

} // namespace

// Row-major placement. With 3 columns, index 4 is column 1 of row 1, so its corner is first plus
// one pitch across and one pitch down.
QRectF SheetLayout::labelRect(int indexOnPage) const
{
    const int column = indexOnPage % columns;
    const int row = indexOnPage / columns;
    return {first.x() + column * pitch.width(), first.y() + row * pitch.height(), label.width(), label.height()};
}

QString sheet_layout_path(const QString &ltype)
{
    return program_or_shipped_file(ltype + QStringLiteral(".rpt"));
}

SheetLayout load_sheet_layout(const QString &path)
{
    LayoutFile file(path, QStringLiteral("label layout"));
    const QDomElement root = file.read();
    if (root.tagName() != QLatin1String("labelsheet"))
        throw file.unusable(QStringLiteral("it is no label sheet layout."));
    const QDomElement page = root.firstChildElement(QStringLiteral("page"));
    const QDomElement label = root.firstChildElement(QStringLiteral("label"));
    if (page.isNull() || label.isNull())
        throw file.unusable(QStringLiteral("<page> and <label> are required."));

    SheetLayout l;
    l.page = pageSize(page, file);
    l.label = {file.number(label, "width"), file.number(label, "height")};
    // Columns and rows are truncated to whole numbers.
    l.columns = int(file.number(label, "columns"));
    l.rows = int(file.number(label, "rows"));
    l.first = {file.number(label, "left", false), file.number(label, "top", false)};
    l.pitch = {file.number(label, "hpitch"), file.number(label, "vpitch")};
    // Without the attribute the margin keeps its default of 1.5 mm.
    if (label.hasAttribute(QStringLiteral("margin")))
        l.margin = file.number(label, "margin", false);
    const QDomElement font = root.firstChildElement(QStringLiteral("font"));
    // A missing <font> element gives Sans Serif at 10 pt. A missing minimum attribute gives a 6 pt
    // floor.
    l.font = QFont(font.attribute(QStringLiteral("family"), QStringLiteral("Sans Serif")));
    l.font.setPointSizeF(font.isNull() ? 10 : file.number(font, "size"));
    l.minimumPt = font.hasAttribute(QStringLiteral("minimum")) ? file.number(font, "minimum") : 6;

    const QSizeF pageMm = l.page.size(QPageSize::Millimeter);
    // The page's last label lies farthest right and lowest, so checking it alone covers all of
    // them; 0.5 mm of slack past the paper edge is allowed. The margins on both sides must also
    // leave room for text.
    const QRectF last = l.labelRect(l.perPage() - 1);
    if (l.columns < 1 || l.rows < 1 || last.right() > pageMm.width() + 0.5 || last.bottom() > pageMm.height() + 0.5 ||
        2 * l.margin >= std::min(l.label.width(), l.label.height()))
        throw file.unusable(QStringLiteral("its labels do not lie on the page."));
    return l;
}

int sheet_page_count(const SheetLayout &layout, qsizetype labels)
{
    // Ceiling division: 25 labels at 10 per page give 3 pages, and zero or fewer labels give 0.
    return labels <= 0 ? 0 : int((labels + layout.perPage() - 1) / layout.perPage());
}

QPageLayout sheet_page_layout(const SheetLayout &layout)
{
    // No margins, because label positions are measured from the paper's corner.
    return QPageLayout(layout.page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

void draw_sheet_page(QPainter &painter, const SheetLayout &layout, const QList<QStringList> &labels, int page,
                     const QColor &tint, QList<int> *cutLabels)
{
    const QPaintDevice *device = painter.device();
    const auto mm = [device](qreal v) { return mm_to_device(v, device); };
    // page is 0-based here, and labels before it are skipped by index.
    const qsizetype first = qsizetype(page) * layout.perPage();
    const qsizetype end = std::min<qsizetype>(labels.size(), first + layout.perPage());
    for (qsizetype i = first; i < end; ++i) {
        const QRectF r = layout.labelRect(int(i - first));
        // An invalid colour means no fill; draw_sheets passes one, so printed sheets carry no
        // tint.
        if (tint.isValid())
            painter.fillRect(QRectF(mm(r.left()), mm(r.top()), mm(r.width()), mm(r.height())), tint);
        QStringList lines;
        // Blank and whitespace-only lines are dropped, so the remaining lines close up and are
        // centred together.
        for (const QString &line : labels.at(i))
            if (!line.trimmed().isEmpty())
                lines << line;
        // The text box is the label inset by the margin on each side, converted to device units.
        const QRectF box(mm(r.left() + layout.margin), mm(r.top() + layout.margin), mm(r.width() - 2 * layout.margin),
                         mm(r.height() - 2 * layout.margin));
        const FittedText fitted = fit_lines(lines, box.size(), layout.font, layout.minimumPt, painter.device());
        // Numbers are 1-based across the whole list, not per page.
        if (fitted.cut && cutLabels)
            cutLabels->append(int(i + 1));
        draw_fitted(painter, fitted, box, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

DrawResult draw_sheets(QPagedPaintDevice &device, const SheetLayout &layout, const QList<QStringList> &labels,
                       int first, int last, int copies)
{
    DrawResult result;
    device.setPageLayout(sheet_page_layout(layout));
    const int pages = sheet_page_count(layout, labels.size());
    // A first below 1 becomes 1. A last of 0 or less means the final page, and a last beyond it is
    // clamped. If first ends up above last, nothing is drawn.
    first = std::max(1, first);
    last = last <= 0 ? pages : std::min(last, pages);
    QPainter painter;
    if (!painter.begin(&device))
        throw LqError(platform::errnum::File, QStringLiteral("The labels cannot be drawn on this device."));
    // Copies collated: the whole range, then the whole range again.
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (int page = first; page <= last; ++page) {
            // A new page is started only between pages, since the device already starts on one;
            // result.pages counts pages across all copies.
            if (result.pages > 0)
                device.newPage();
            QList<int> cut;
            // Cut labels are collected on the first copy only, so repeats do not list them twice.
            draw_sheet_page(painter, layout, labels, page - 1, QColor(), copy == 0 ? &cut : nullptr);
            result.cutLabels += cut;
            ++result.pages;
        }
    }
    painter.end();
    return result;
}

QList<QStringList> read_formula_rows()
{
    QList<QStringList> rows;
    QSqlQuery q = platform::sql::exec(core::db_conn(), QStringLiteral("SELECT formula1, formula2, formula3, formula4, "
                                                                      "formula5, formula6, formula7, formula8 FROM "
                                                                      "formula_tbl ORDER BY rowid"));
    while (q.next()) {
        QStringList row;
        // Always eight strings per row; NULL columns read as empty text.
        for (int i = 0; i < 8; ++i)
            row << q.value(i).toString();
        rows << row;
    }
    return rows;
}

// Numbers are joined with ", " in the order given.
QString label_numbers_text(const QList<int> &numbers)
{
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

} // namespace labels
