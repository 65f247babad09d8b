#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

namespace labels {

// One sheet stock: where its labels lie on the page, in millimetres.
struct SheetLayout {
    QPageSize page;
    QSizeF label;
    int columns = 1;
    int rows = 1;
    QPointF first; // top-left corner of the first label
    QSizeF pitch;  // from one label's corner to the next across and down
    qreal margin = 1.5;
    QFont font;
    qreal minimumPt = 6;

    int perPage() const { return columns * rows; }
    QRectF labelRect(int indexOnPage) const; // in millimetres
};

// The layout file of a label type: <ltype>.rpt in the program folder, else the
// copy shipped with the program; the program-folder path when neither exists.
QString sheet_layout_path(const QString &ltype);
// Reads a layout file; LqError naming the file when it is missing or unusable.
SheetLayout load_sheet_layout(const QString &path);

struct DrawResult {
    int pages = 0;
    QList<int> cutLabels; // numbers (from 1) of labels shrunk to the floor and still cut
};

// Draws labels across then down, a new page when one is full; each label's
// empty lines are closed up. Pages first..last (1-based, 0 = to the end), the
// range `copies` times, collated.
DrawResult draw_sheets(QPagedPaintDevice &device, const SheetLayout &layout, const QList<QStringList> &labels,
                       int first = 1, int last = 0, int copies = 1);

int sheet_page_count(const SheetLayout &layout, qsizetype labels);
// The sheet's paper, no margins: label places are measured from the paper's corner.
QPageLayout sheet_page_layout(const SheetLayout &layout);
// One page (0-based) onto a painter whose origin is the paper's corner. A valid
// tint fills the label cells first (the screen's view of the sheet).
void draw_sheet_page(QPainter &painter, const SheetLayout &layout, const QList<QStringList> &labels, int page,
                     const QColor &tint = QColor(), QList<int> *cutLabels = nullptr);

// formula_tbl in label order (rowid).
QList<QStringList> read_formula_rows();

// "Labels 3, 7 and 12" style list for messages.
QString label_numbers_text(const QList<int> &numbers);

} // namespace labels
