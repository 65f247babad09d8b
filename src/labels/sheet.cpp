#include "labels/sheet.h"

#include "core/database.h"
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

LqError unusable(const QString &path, const QString &why)
{
    return LqError(platform::errnum::File, QStringLiteral("The label layout \"%1\" cannot be used: %2").arg(path, why));
}

qreal number(const QDomElement &e, const char *attribute, const QString &path, bool positive = true)
{
    bool ok = false;
    const qreal v = e.attribute(QString::fromLatin1(attribute)).toDouble(&ok);
    if (!ok || (positive ? v <= 0 : v < 0))
        throw unusable(path, QStringLiteral("<%1> needs a valid %2.").arg(e.tagName(), QString::fromLatin1(attribute)));
    return v;
}

QPageSize pageSize(const QDomElement &page, const QString &path)
{
    const QString name = page.attribute(QStringLiteral("size"));
    if (name.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0)
        return QPageSize(QPageSize::Letter);
    if (name.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0)
        return QPageSize(QPageSize::A4);
    return QPageSize(QSizeF(number(page, "width", path), number(page, "height", path)), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

} // namespace

QRectF SheetLayout::labelRect(int indexOnPage) const
{
    const int column = indexOnPage % columns;
    const int row = indexOnPage / columns;
    return {first.x() + column * pitch.width(), first.y() + row * pitch.height(), label.width(), label.height()};
}

QString sheet_layout_path(const QString &ltype)
{
    const QString name = ltype + QStringLiteral(".rpt");
    const QString own = platform::ProgramFolder::file(name);
    if (QFileInfo::exists(own))
        return own;
    const QString shipped = QStringLiteral(":/programfolder/") + name;
    if (QFileInfo::exists(shipped))
        return shipped;
    return own;
}

SheetLayout load_sheet_layout(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw LqError(platform::errnum::File, QStringLiteral("The label layout \"%1\" was not found.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw unusable(path, file.errorString());
    QDomDocument doc;
    QString error;
    if (!doc.setContent(&file, &error))
        throw unusable(path, error);
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("labelsheet"))
        throw unusable(path, QStringLiteral("it is no label sheet layout."));
    const QDomElement page = root.firstChildElement(QStringLiteral("page"));
    const QDomElement label = root.firstChildElement(QStringLiteral("label"));
    if (page.isNull() || label.isNull())
        throw unusable(path, QStringLiteral("<page> and <label> are required."));

    SheetLayout l;
    l.page = pageSize(page, path);
    l.label = {number(label, "width", path), number(label, "height", path)};
    l.columns = int(number(label, "columns", path));
    l.rows = int(number(label, "rows", path));
    l.first = {number(label, "left", path, false), number(label, "top", path, false)};
    l.pitch = {number(label, "hpitch", path), number(label, "vpitch", path)};
    if (label.hasAttribute(QStringLiteral("margin")))
        l.margin = number(label, "margin", path, false);
    const QDomElement font = root.firstChildElement(QStringLiteral("font"));
    l.font = QFont(font.attribute(QStringLiteral("family"), QStringLiteral("Sans Serif")));
    l.font.setPointSizeF(font.isNull() ? 10 : number(font, "size", path));
    l.minimumPt = font.hasAttribute(QStringLiteral("minimum")) ? number(font, "minimum", path) : 6;

    const QSizeF pageMm = l.page.size(QPageSize::Millimeter);
    const QRectF last = l.labelRect(l.perPage() - 1);
    if (l.columns < 1 || l.rows < 1 || last.right() > pageMm.width() + 0.5 || last.bottom() > pageMm.height() + 0.5 ||
        2 * l.margin >= std::min(l.label.width(), l.label.height()))
        throw unusable(path, QStringLiteral("its labels do not lie on the page."));
    return l;
}

DrawResult draw_sheets(QPagedPaintDevice &device, const SheetLayout &layout, const QList<QStringList> &labels)
{
    DrawResult result;
    device.setPageLayout(QPageLayout(layout.page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&device))
        throw LqError(platform::errnum::File, QStringLiteral("The labels cannot be drawn on this device."));
    const auto mm = [&device](qreal v) { return mm_to_device(v, &device); };
    result.pages = labels.isEmpty() ? 0 : 1;
    for (int i = 0; i < labels.size(); ++i) {
        const int onPage = i % layout.perPage();
        if (i > 0 && onPage == 0) {
            device.newPage();
            ++result.pages;
        }
        QStringList lines;
        for (const QString &line : labels.at(i))
            if (!line.trimmed().isEmpty())
                lines << line;
        const QRectF r = layout.labelRect(onPage);
        const QRectF box(mm(r.left() + layout.margin), mm(r.top() + layout.margin), mm(r.width() - 2 * layout.margin),
                         mm(r.height() - 2 * layout.margin));
        const FittedText fitted = fit_lines(lines, box.size(), layout.font, layout.minimumPt, &device);
        if (fitted.cut)
            result.cutLabels << i + 1;
        draw_fitted(painter, fitted, box, Qt::AlignLeft | Qt::AlignVCenter);
    }
    painter.end();
    return result;
}

QList<QStringList> read_formula_rows()
{
    QList<QStringList> rows;
    QSqlQuery q = platform::sql::exec(core::db_conn(), QStringLiteral("SELECT formula1, formula2, formula3, formula4, "
                                                                      "formula5, formula6, formula7, formula8 FROM "
                                                                      "formula_tbl"));
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << q.value(i).toString();
        rows << row;
    }
    return rows;
}

QString label_numbers_text(const QList<int> &numbers)
{
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return parts.join(QStringLiteral(", "));
}

} // namespace labels
