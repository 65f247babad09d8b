#include "labels/labelprinter.h"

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

LqError unusable(const QString &path, const QString &why)
{
    return LqError(platform::errnum::File, QStringLiteral("The label file \"%1\" cannot be used: %2").arg(path, why));
}

qreal number(const QDomElement &e, const char *attribute, const QString &path, bool positive = true)
{
    bool ok = false;
    const qreal v = e.attribute(QString::fromLatin1(attribute)).toDouble(&ok);
    if (!ok || (positive ? v <= 0 : v < 0))
        throw unusable(path, QStringLiteral("<%1> needs a valid %2.").arg(e.tagName(), QString::fromLatin1(attribute)));
    return v;
}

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
    static LabelPrinter *printer = nullptr;
    return printer;
}

class NoLabelPrinter : public LabelPrinter {
public:
    bool installed() const override { return false; }
    QPagedPaintDevice *begin(const QPageLayout &) override { return nullptr; }
    void finish() override {}
};

} // namespace

QString LabelFile::path_for(const QString &ltype)
{
    const QString own = platform::ProgramFolder::file(ltype);
    if (QFileInfo::exists(own))
        return own;
    const QString shipped = QStringLiteral(":/programfolder/") + ltype;
    if (QFileInfo::exists(shipped))
        return shipped;
    return own;
}

LabelFile LabelFile::open(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw LqError(platform::errnum::File, QStringLiteral("The label file \"%1\" was not found.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw unusable(path, file.errorString());
    QDomDocument doc;
    QString error;
    if (!doc.setContent(&file, &error))
        throw unusable(path, error);
    const QDomElement root = doc.documentElement();
    const QDomElement paper = root.firstChildElement(QStringLiteral("paper"));
    if (root.tagName() != QLatin1String("labelfile") || paper.isNull())
        throw unusable(path, QStringLiteral("it is no label file."));
    LabelFile label;
    label.m_path = path;
    label.m_paper = {number(paper, "width", path), number(paper, "length", path)};
    label.m_orientation =
        paper.attribute(QStringLiteral("orientation")).compare(QLatin1String("portrait"), Qt::CaseInsensitive) == 0
            ? QPageLayout::Portrait
            : QPageLayout::Landscape;
    const QSizeF printed = label.pageLayout().fullRect(QPageLayout::Millimeter).size();
    for (QDomElement e = root.firstChildElement(QStringLiteral("text")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("text"))) {
        TextObject o;
        o.name = e.attribute(QStringLiteral("name"));
        o.rect = QRectF(number(e, "x", path, false), number(e, "y", path, false), number(e, "width", path),
                        number(e, "height", path));
        o.font = QFont(e.attribute(QStringLiteral("family"), QStringLiteral("Sans Serif")));
        o.font.setPointSizeF(e.hasAttribute(QStringLiteral("size")) ? number(e, "size", path) : 10);
        if (e.hasAttribute(QStringLiteral("minimum")))
            o.minimumPt = number(e, "minimum", path);
        o.align = alignment(e.attribute(QStringLiteral("align")));
        if (o.name.isEmpty() || o.rect.right() > printed.width() + 0.5 || o.rect.bottom() > printed.height() + 0.5)
            throw unusable(path, QStringLiteral("a text object has no name or lies off the label."));
        label.m_objects << o;
    }
    if (label.m_objects.isEmpty())
        throw unusable(path, QStringLiteral("it has no text object."));
    return label;
}

QString LabelFile::GetObjectNames(int n) const
{
    return n >= 1 && n <= m_objects.size() ? m_objects.at(n - 1).name : QString();
}

void LabelFile::SetField(const QString &object, const QString &text)
{
    for (TextObject &o : m_objects) {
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
        for (const QString &line : o.text.split(QStringLiteral("\r\n")))
            if (!line.trimmed().isEmpty())
                lines << line;
        const QRectF box(mm(o.rect.left()), mm(o.rect.top()), mm(o.rect.width()), mm(o.rect.height()));
        const FittedText fitted = fit_lines(lines, box.size(), o.font, o.minimumPt, device);
        cut = cut || fitted.cut;
        draw_fitted(painter, fitted, box, o.align);
    }
    return cut;
}

LabelPrinter &LabelPrinter::current()
{
    static NoLabelPrinter none;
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
    delete m_writer;
    m_writer = new QPdfWriter(m_path);
    m_writer->setPageLayout(layout);
    return m_writer;
}

void PdfLabelPrinter::finish()
{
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
    const QString object = label.GetObjectNames(1);
    QPagedPaintDevice *device = printer.begin(label.pageLayout());
    if (!device) {
        result.cancelled = true;
        return result;
    }
    QPainter painter;
    if (!painter.begin(device)) {
        printer.finish();
        throw LqError(platform::errnum::File, QStringLiteral("The label printer cannot print."));
    }
    for (int i = 0; i < labels.size(); ++i) {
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
