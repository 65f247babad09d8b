// Draws the pictures of the shipped page templates and a preview of each
// template's example page. Run by hand when a template changes:
//   templatepictures <resources/formtemplates>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace {

// Fills a w×h image with a diagonal gradient from a to b. It can add six white circles whose alpha
// rises 40, 55 … 115 and whose radius cycles through min(w,h)/2, /3 and /4. For 48×48, circle 1
// has r=16 and centre (97%48, 53%48) = (1, 5).
QImage picture(int w, int h, QColor a, QColor b, bool circles)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    if (circles) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            p.setBrush(QColor(255, 255, 255, 40 + i * 15));
            const int r = qMin(w, h) / (2 + i % 3);
            // qMax keeps the modulo from dividing by zero when w or h is 0.
            p.drawEllipse(QPoint((i * 97) % qMax(w, 1), (i * 53) % qMax(h, 1)), r, r);
        }
    }
    return img;
}

void save(const QImage &img, const QString &path)
{
    // Saves as JPEG at quality 90. Any failed write stops the tool.
    if (!img.save(path, "JPG", 90))
        qFatal("cannot write %s", qPrintable(path));
}

void preview(const QDir &dir)
{
    // Each template folder must hold IDEA1.HTM, or the run aborts.
    QFile f(dir.filePath(QStringLiteral("IDEA1.HTM")));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no IDEA1.HTM in %s", qPrintable(dir.path()));
    QTextDocument doc;
    // The trailing slash makes relative image paths in the page resolve inside the template
    // folder.
    doc.setBaseUrl(QUrl::fromLocalFile(dir.absolutePath() + QLatin1Char('/')));
    // QTextDocument draws no form controls: boxes stand in for them in the picture.
    QString html = QString::fromUtf8(f.readAll());
    html.replace(QRegularExpression(QStringLiteral("<input type=text[^>]*>")),
                 QStringLiteral("<table border=1 cellspacing=0 cellpadding=2 width=220 bgcolor=#ffffff><tr><td>"
                                "&nbsp;</td></tr></table>"));
    html.replace(QRegularExpression(QStringLiteral("<textarea[^>]*></textarea>")),
                 QStringLiteral("<table border=1 cellspacing=0 cellpadding=2 width=260 height=60 bgcolor=#ffffff>"
                                "<tr><td>&nbsp;<br>&nbsp;<br>&nbsp;</td></tr></table>"));
    // \2 keeps the button's value as its label on a grey span.
    html.replace(QRegularExpression(QStringLiteral("<input type=(submit|reset) value=(\\w+)>")),
                 QStringLiteral("<span style=\"background-color:#dddddd\">&nbsp;\\2&nbsp;</span>"));
    doc.setHtml(html);
    // The page is laid out 640 wide, and only its top 640×480 is drawn. Halving that to 320×240
    // keeps the aspect exactly.
    doc.setTextWidth(640);
    QImage page(640, 480, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    doc.drawContents(&p, QRectF(0, 0, 640, 480));
    p.end();
    save(page.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation),
         dir.filePath(QStringLiteral("preview.jpg")));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        qFatal("usage: templatepictures <formtemplates folder>");
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QColor blue(0x33, 0x66, 0x99), teal(0x2a, 0x9d, 0x8f), sand(0xe9, 0xc4, 0x6a), plum(0x6d, 0x4c, 0x8d);
    // Each picture is written into its own Template1 to Template5 subfolder under the given
    // folder.
    save(picture(48, 48, blue, teal, true), root.filePath(QStringLiteral("Template1/t1_corner.jpg")));
    save(picture(120, 320, teal, blue, true), root.filePath(QStringLiteral("Template2/t2_side.jpg")));
    save(picture(640, 14, plum, sand, false), root.filePath(QStringLiteral("Template3/t3_strip.jpg")));
    save(picture(800, 90, sand, plum, true), root.filePath(QStringLiteral("Template4/t4_banner.jpg")));
    save(picture(64, 16, blue, plum, false), root.filePath(QStringLiteral("Template5/t5_mark.jpg")));
    // Previews come after the pictures, so the page images they refer to already exist.
    for (int i = 1; i <= 5; ++i)
        preview(QDir(root.filePath(QStringLiteral("Template%1").arg(i))));
    return 0;
}
