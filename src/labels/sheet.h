#pragma once

#include <QFont>
#include <QList>
#include <QPageSize>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

class QPagedPaintDevice;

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
// empty lines are closed up.
DrawResult draw_sheets(QPagedPaintDevice &device, const SheetLayout &layout, const QList<QStringList> &labels);

// formula_tbl in table order.
QList<QStringList> read_formula_rows();

// "Labels 3, 7 and 12" style list for messages.
QString label_numbers_text(const QList<int> &numbers);

} // namespace labels
