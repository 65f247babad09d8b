/*
 * Checks the report module by writing PDFs and reading them back with the pdftotext tool. The
 * cases cover a table report spread over pages, a chosen page range, wrapping of long cells, a
 * one-line column, a free-drawn report and a rendered page image. They also check the error for an
 * unwritable path. Each test builds a report with sampleReport or by hand and writes it with
 * write_report_pdf or render_report. It then splits the text at form feeds and compares page
 * counts and page contents.
 */
#include "platform/lqerror.h"
#include "platform/report.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// The text of a PDF as pdftotext reads it; pages end in a form feed.
QString pdfText(const QString &path)
{
    // If pdftotext does not finish within 60 s or exits with an error, that is recorded as a test
    // failure, but whatever output was read is still returned.
    QProcess p;
    // -layout keeps each column in its place on the line, and "-" sends the text to standard
    // output instead of a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TableReport sampleReport(int rows)
{
    TableReport r;
    r.setTitle(QStringLiteral("Sample report"));
    r.addField(QStringLiteral("Owner:"), QStringLiteral("<b>x</b>"));
    r.setColumns({{QStringLiteral("Address"), 2}, {QStringLiteral("Subject"), 2}, {QStringLiteral("When"), 1}});
    for (int i = 0; i < rows; ++i)
        r.addRow({QStringLiteral("row%1@example.com").arg(i, 4, 10, QLatin1Char('0')),
                  QStringLiteral("Hello %1").arg(i), QStringLiteral("2024-03-01")});
    return r;
}

// With 300 rows the table must take more than three pages. report_page_count must agree with what
// write_report_pdf wrote, and every page carries its "Page i of n" label and the repeated
// "Address" header.
TEST(Report, PdfRepeatsHeaderAndNumbersPages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    TableReport r = sampleReport(300);
    const int pages = write_report_pdf(r, path);
    ASSERT_GT(pages, 3);
    EXPECT_EQ(report_page_count(r), pages);
    const QString text = pdfText(path);
    // pdftotext ends every page with a form feed. SkipEmptyParts drops the empty piece after the
    // last one, so the list length equals the page count.
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    for (int i = 0; i < pages; ++i) {
        EXPECT_TRUE(pageTexts[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages))) << i;
        EXPECT_TRUE(pageTexts[i].contains(QStringLiteral("Address"))) << i;
    }
    // The title is counted over the whole text, so it must not be repeated along with the header
    // on later pages.
    EXPECT_EQ(text.count(QStringLiteral("Sample report")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("<b>x</b>")));
    // Each address appears exactly once, so no row is lost or doubled at a page break.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(text.count(QStringLiteral("row%1@example.com").arg(i, 4, 10, QLatin1Char('0'))), 1) << i;
}

// render_report draws only pages 2 and 3 into a writer the test sets up, and returns how many it
// drew. Their labels still count the pages of the whole report.
TEST(Report, PageRangeAndLongCells)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("range.pdf"));
    TableReport r = sampleReport(300);
    // A 400-letter cell with no spaces, added after the 300 rows, has to wrap inside its column.
    r.addRow({QString(400, QLatin1Char('w')), QStringLiteral("long"), QString()});
    const int all = report_page_count(r);
    {
        QPdfWriter writer(path);
        writer.setPageLayout(default_page_layout());
        EXPECT_EQ(render_report(r, &writer, 2, 3), 2);
    }
    const QStringList pages = pdfText(path).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Page 2 of %1").arg(all)));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Page 3 of %1").arg(all)));
    // A cell wider than its column wraps instead of running into the next one.
    ASSERT_GT(write_report_pdf(r, path), 0);
    const QString text = pdfText(path);
    // Every lowercase w comes from the long cell, from "row" in each address, or from "Owner". The
    // equality holds only if all 400 letters of the long cell reached the output.
    EXPECT_EQ(text.count(QLatin1Char('w')),
              400 + text.count(QStringLiteral("row")) + text.count(QStringLiteral("Owner")));
    EXPECT_GT(text.section(QStringLiteral("long"), 0, 0).count(QLatin1Char('\n')), 0);
}

// The first callback gives the page count and the second draws one page into the area. Twelve
// cells per page stopping at label 30 leaves labels 25 to 30 on page index 2.
TEST(Report, FreeDrawingAndPageImage)
{
    // A grid of 3 x 4 labels, 30 labels: 3 pages.
    FreeReport grid([](QPaintDevice *, const QRectF &) { return 3; },
                    [](QPainter &p, int page, const QRectF &area) {
                        const qreal w = area.width() / 3;
                        const qreal h = area.height() / 4;
                        // Cell i sits in column i % 3 and row i / 3. On page 1, i = 4 draws "Label
                        // 17" in the middle column of the second row.
                        for (int i = 0; i < 12 && page * 12 + i < 30; ++i)
                            p.drawText(QRectF(area.left() + (i % 3) * w, area.top() + (i / 3) * h, w, h),
                                       Qt::AlignCenter, QStringLiteral("Label %1").arg(page * 12 + i + 1));
                    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.pdf"));
    EXPECT_EQ(write_report_pdf(grid, path), 3);
    const QStringList pages = pdfText(path).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Label 30")));
    EXPECT_FALSE(pages[2].contains(QStringLiteral("Label 31")));

    TableReport r = sampleReport(5);
    // At 72 dpi the expected 595 x 842 pixels are an A4 portrait page measured in points.
    const QImage image = report_page_image(r, 0, default_page_layout(), 72);
    EXPECT_EQ(image.size(), QSize(595, 842));
    // Counting pixels darker than mid-grey shows that the five-row table was actually drawn on the
    // image.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);
}

TEST(Report, UnwritablePdfIsAnError)
{
    TableReport r = sampleReport(1);
    // A path under a missing folder makes write_report_pdf throw LqError instead of returning a
    // page count.
    EXPECT_THROW(write_report_pdf(r, QStringLiteral("/nonexistent/folder/r.pdf")), LqError);
}

// A one-line column is as wide as its widest text; the other columns wrap between
// words in what is left. Wider than half the table, it wraps as they do.
TEST(Report, AOneLineColumnKeepsItsTextsWholeUnlessItWouldTakeHalfThePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("oneline.pdf"));
    TableReport r;
    // The true flag makes "When" the one-line column this test is about.
    r.setColumns({{QStringLiteral("Address"), 1}, {QStringLiteral("Subject"), 1}, {QStringLiteral("When"), 1, true}});
    const QString subject = QStringLiteral("a subject long enough to need several lines in a column of a third of the "
                                           "page, with words such as remembrance kept whole");
    r.addRow({QStringLiteral("someone.with.a.long.name@a-rather-long-domain.example.com"), subject,
              QStringLiteral("12/28/2026 10:47:58 PM, a few words more")});
    ASSERT_EQ(write_report_pdf(r, path), 1);
    QString text = pdfText(path);
    // The date text found whole shows that the one-line column took its widest text's width. Each
    // subject word found whole shows that the subject wrapped only between words.
    EXPECT_EQ(text.count(QStringLiteral("12/28/2026 10:47:58 PM, a few words more")), 1) << text.toStdString();
    for (const QString &word : subject.split(QLatin1Char(' ')))
        EXPECT_TRUE(text.contains(word)) << word.toStdString() << "\n" << text.toStdString();

    // The w letters already present are counted first, so the 400 added ones can be checked apart
    // from them.
    const qsizetype ws = text.count(QLatin1Char('w'));
    // A 400-letter text in the one-line column would take more than half the table, so it wraps
    // like the others. More than one line holding "wwwww" shows that it did.
    r.addRow({QStringLiteral("x"), QStringLiteral("y"), QString(400, QLatin1Char('w'))});
    ASSERT_EQ(write_report_pdf(r, path), 1);
    text = pdfText(path);
    EXPECT_EQ(text.count(QLatin1Char('w')), ws + 400) << text.toStdString();
    int linesWithW = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        linesWithW += line.contains(QStringLiteral("wwwww")) ? 1 : 0;
    EXPECT_GT(linesWithW, 1) << text.toStdString();
}

} // namespace
