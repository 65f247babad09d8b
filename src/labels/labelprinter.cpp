/*
 * Loads a label file, an XML layout of the label's paper and its named text objects, and prints
 * labels through it. LabelFile::open reads and checks the layout through LayoutFile. SetField
 * gives an object its text, and draw fits and paints the objects on the painter's current page.
 * LabelPrinter::current returns the installed printer, or one that reports not installed and whose
 * begin returns nullptr; PdfLabelPrinter writes pages to a PDF file. print_labels runs the
 * sequence: begin, one page per label filled through the first object, then finish.
 */
#include "labels/labelprinter.h"

#include "labels/layoutfile.h"
#include "labels/textfit.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

namespace labels {

using platform::LqError;

namespace {

// Splits the text into words, ignoring case. Horizontal alignment defaults to left and vertical to
// centre; right wins over center, and top over bottom. E.g. Bottom Center gives AlignHCenter |
// AlignBottom, and empty text gives AlignLeft | AlignVCenter.
Qt::Alignment alignment(const QString &text)
{
    Qt::Alignment a;
    const QStringList words = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    a |= words.contains(QLatin1String("right"))    ? Qt::AlignRight
         : words.contains(QLatin1String("center")) ? Qt::AlignHCenter
                                                   : Qt::AlignLeft;
    a |= words.contains(QLatin1String("top"))      ? Qt::AlignTop
         : words.contains(QLatin1String("bottom")) ? Qt::AlignBottom
                                                   : Qt::AlignVCenter;
    return a;
}

LabelPrinter *&installedPrinter()
{
    // Not owned: install only stores the pointer, so the printer must outlive its installation.
    static LabelPrinter *printer = nullptr;
    return printer;
}

// current returns this while nothing is installed; its nullptr from begin makes print_labels
// report the run as cancelled.
class NoLabelPrinter : public LabelPrinter {
public:
    bool installed() const override { return false; }
    QPagedPaintDevice *begin(const QPageLayout &) override { return nullptr; }
    void finish() override {}
};

} // namespace

QString LabelFile::path_for(const QString &ltype)
{
    return program_or_shipped_file(ltype);
}

LabelFile LabelFile::open(const QString &path)
{
    LayoutFile file(path, QStringLiteral("label file"));
    const QDomElement root = file.read();
    const QDomElement paper = root.firstChildElement(QStringLiteral("paper"));
    // The root must be a labelfile element with a paper child; number then requires a width and a
    // length above zero.
    if (root.tagName() != QLatin1String("labelfile") || paper.isNull())
        throw file.unusable(QStringLiteral("it is no label file."));
    LabelFile label;
    label.m_path = path;
    label.m_paper = {file.number(paper, "width"), file.number(paper, "length")};
    // Only portrait, in any letter case, gives Portrait; any other or missing value means
    // Landscape.
    label.m_orientation =
        paper.attribute(QStringLiteral("orientation")).compare(QLatin1String("portrait"), Qt::CaseInsensitive) == 0
            ? QPageLayout::Portrait
            : QPageLayout::Landscape;
    // Computed after the orientation is set, so each object below is checked against the label as
    // printed, with 0.5 mm of slack.
    const QSizeF printed = label.pageLayout().fullRect(QPageLayout::Millimeter).size();
    for (QDomElement e = root.firstChildElement(QStringLiteral("text")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("text"))) {
        TextObject o;
        o.name = e.attribute(QStringLiteral("name"));
        // x and y may be zero because positive is false; width and height must be above zero.
        o.rect = QRectF(file.number(e, "x", false), file.number(e, "y", false), file.number(e, "width"),
                        file.number(e, "height"));
        o.font = QFont(e.attribute(QStringLiteral("family"), QStringLiteral("Sans Serif")));
        // The point size defaults to 10; minimumPt keeps the struct default of 5 unless the file
        // gives a minimum.
        o.font.setPointSizeF(e.hasAttribute(QStringLiteral("size")) ? file.number(e, "size") : 10);
        if (e.hasAttribute(QStringLiteral("minimum")))
            o.minimumPt = file.number(e, "minimum");
        o.align = alignment(e.attribute(QStringLiteral("align")));
        // Only the right and bottom edges are compared with the printed size, since number already
        // refuses a negative x or y.
        if (o.name.isEmpty() || o.rect.right() > printed.width() + 0.5 || o.rect.bottom() > printed.height() + 0.5)
            throw file.unusable(QStringLiteral("a text object has no name or lies off the label."));
        label.m_objects << o;
    }
    if (label.m_objects.isEmpty())
        throw file.unusable(QStringLiteral("it has no text object."));
    return label;
}

QString LabelFile::GetObjectNames(int n) const
{
    // n counts from 1; n = 0 or n past the object count returns a null string instead of indexing
    // out of range.
    return n >= 1 && n <= m_objects.size() ? m_objects.at(n - 1).name : QString();
}

void LabelFile::SetField(const QString &object, const QString &text)
{
    for (TextObject &o : m_objects) {
        // Names match case-insensitively, and only the first matching object receives the text.
        if (o.name.compare(object, Qt::CaseInsensitive) == 0) {
            o.text = text;
            return;
        }
    }
    throw LqError(platform::errnum::Invalid,
                  QStringLiteral("The label file \"%1\" has no object \"%2\".").arg(m_path, object));
}

QPageLayout LabelFile::pageLayout() const
{
    // Zero margins make the layout cover the whole label, so object rectangles in millimetres fall
    // directly on the page.
    return QPageLayout(QPageSize(m_paper, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), m_orientation,
                       QMarginsF(0, 0, 0, 0));
}

bool LabelFile::draw(QPainter &painter) const
{
    bool cut = false;
    QPaintDevice *device = painter.device();
    const auto mm = [device](qreal v) { return mm_to_device(v, device); };
    for (const TextObject &o : m_objects) {
        QStringList lines;
        // Splits on CR LF, the separator label_text uses, and drops blank lines so they take no
        // room when fitting.
        for (const QString &line : o.text.split(QStringLiteral("\r\n")))
            if (!line.trimmed().isEmpty())
                lines << line;
        // Rectangles are kept in millimetres; mm_to_device converts them to the painter device's
        // units before fitting.
        const QRectF box(mm(o.rect.left()), mm(o.rect.top()), mm(o.rect.width()), mm(o.rect.height()));
        const FittedText fitted = fit_lines(lines, box.size(), o.font, o.minimumPt, device);
        // Every object is still drawn after one is cut; the result tells whether any was.
        cut = cut || fitted.cut;
        draw_fitted(painter, fitted, box, o.align);
    }
    return cut;
}

LabelPrinter &LabelPrinter::current()
{
    static NoLabelPrinter none;
    // Falls back to a function-local NoLabelPrinter, so callers always get a printer to ask.
    return installedPrinter() ? *installedPrinter() : none;
}

void LabelPrinter::install(LabelPrinter *printer)
{
    installedPrinter() = printer;
}

PdfLabelPrinter::PdfLabelPrinter(const QString &path) : m_path(path) {}

PdfLabelPrinter::~PdfLabelPrinter()
{
    delete m_writer;
}

QPagedPaintDevice *PdfLabelPrinter::begin(const QPageLayout &layout)
{
    // Deletes any writer left by an earlier begin that was not finished, so this printer holds one
    // writer at a time.
    delete m_writer;
    m_writer = new QPdfWriter(m_path);
    m_writer->setPageLayout(layout);
    return m_writer;
}

void PdfLabelPrinter::finish()
{
    // Setting the pointer to null keeps the destructor from deleting the writer a second time.
    delete m_writer;
    m_writer = nullptr;
}

QString label_text(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

LabelPrintResult print_labels(LabelPrinter &printer, const QString &labelFilePath, const QList<QStringList> &labels)
{
    LabelPrintResult result;
    LabelFile label = LabelFile::open(labelFilePath);
    // Only the first object receives text; any other objects keep their empty text.
    const QString object = label.GetObjectNames(1);
    QPagedPaintDevice *device = printer.begin(label.pageLayout());
    if (!device) {
        result.cancelled = true;
        return result;
    }
    QPainter painter;
    // If painting cannot start, the job is finished before throwing, so the printer releases its
    // device.
    if (!painter.begin(device)) {
        printer.finish();
        throw LqError(platform::errnum::File, QStringLiteral("The label printer cannot print."));
    }
    for (int i = 0; i < labels.size(); ++i) {
        // The first page comes with begin; each later label asks for a new page.
        if (i > 0)
            device->newPage();
        const QString text = label_text(labels.at(i));
        label.SetField(object, text);
        result.texts << text;
        if (label.draw(painter))
            result.cutLabels << i + 1;
        ++result.printed;
    }
    painter.end();
    printer.finish();
    return result;
}

} // namespace labels
