/*
 * Checks label-sheet drawing: draw_sheets draws the rows onto a layout loaded from a layout file,
 * writes them to a PDF in the program folder, and readPdf turns the PDF back into pages of
 * positioned words. Those words are checked for page count, page size, order and placement. The
 * fixture's drawTo loads the layout named by a stock type and draws the given rows. numbered
 * builds rows whose first, third and fourth lines are L<n>, Street<n> and Town<n>. Other tests
 * compare each catalogue stock's layout with its size text, and show that a layout file in the
 * program folder is preferred and that a bad one raises an error naming its path.
 */
#include "labels/catalogue.h"
#include "labels/sheet.h"
#include "labelsfixture.h"
#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>

using namespace labels;

namespace {

class SheetTest : public LabelsTest {
protected:
    QString pdf() const { return homeFile(QStringLiteral("labels.pdf")); }
    // Each call writes the same labels.pdf, so a test reads the file back only after its own draw.
    DrawResult drawTo(const QString &ltype, const QList<QStringList> &labels)
    {
        const SheetLayout layout = load_sheet_layout(sheet_layout_path(ltype));
        QPdfWriter writer(pdf());
        return draw_sheets(writer, layout, labels);
    }
    // Each row has eight lines with the second one left empty, so placement checks also show how
    // an empty line is handled.
    static QList<QStringList> numbered(int count)
    {
        QList<QStringList> labels;
        for (int i = 1; i <= count; ++i)
            labels << QStringList{QStringLiteral("L%1").arg(i),
                                  QString(),
                                  QStringLiteral("Street%1").arg(i),
                                  QStringLiteral("Town%1").arg(i),
                                  QString(),
                                  QString(),
                                  QString(),
                                  QString()};
        return labels;
    }
    // Returns the first word whose text matches exactly, or nullptr. The pointer points into
    // page.words and is valid only while that page lives.
    static const PdfWord *find(const PdfPage &page, const QString &text)
    {
        for (const PdfWord &w : page.words)
            if (w.text == text)
                return &w;
        return nullptr;
    }
};

TEST_F(SheetTest, Avery5160PutsThirtyOnALetterPageAcrossThenDown)
{
    // At 30 per page, 65 labels give 30, 30 and 5, hence three pages.
    const DrawResult r = drawTo(QStringLiteral("Avery 5160"), numbered(65));
    EXPECT_EQ(r.pages, 3);
    EXPECT_TRUE(r.cutLabels.isEmpty());
    const QList<PdfPage> pages = readPdf(pdf());
    ASSERT_EQ(pages.size(), 3);
    for (const PdfPage &p : pages) {
        EXPECT_NEAR(p.size.width(), 612, 0.5);
        EXPECT_NEAR(p.size.height(), 792, 0.5);
    }
    const auto count = [](const PdfPage &p) {
        // The word boundaries keep L1 from matching inside L10, so each label is counted once, by
        // its first line.
        return p.text().count(QRegularExpression(QStringLiteral("\\bL\\d+\\b")));
    };
    EXPECT_EQ(count(pages[0]), 30);
    EXPECT_EQ(count(pages[1]), 30);
    EXPECT_EQ(count(pages[2]), 5);
    // Page 2 begins with label 31, the first label after page 1's thirty, which shows the pages
    // fill in order.
    EXPECT_EQ(pages[1].words.first().text, QStringLiteral("L31"));

    // Label 1 sits inside its place on the sheet, its empty line closed up.
    const QRectF place(4.8 * kPtPerMm, 12.7 * kPtPerMm, 66.7 * kPtPerMm, 25.4 * kPtPerMm);
    // The place is the first label's rectangle in points: left and top margins, then label width
    // and height, each given in millimetres and converted by kPtPerMm.
    for (const char *word : {"L1", "Street1", "Town1"}) {
        const PdfWord *w = find(pages[0], QString::fromLatin1(word));
        ASSERT_NE(w, nullptr) << word;
        EXPECT_TRUE(place.contains(w->box)) << word;
    }
    const PdfWord *l1 = find(pages[0], QStringLiteral("L1"));
    const PdfWord *s1 = find(pages[0], QStringLiteral("Street1"));
    // Street1 is the third line of its row, after an empty second line. A gap under one and a half
    // line heights shows the empty line took no room.
    EXPECT_LT(s1->box.top() - l1->box.top(), 1.5 * l1->box.height());
    // Across, then down: label 2 beside label 1, label 4 under it.
    const PdfWord *l2 = find(pages[0], QStringLiteral("L2"));
    const PdfWord *l4 = find(pages[0], QStringLiteral("L4"));
    // The column pitch is 69.85 mm and the row pitch 25.4 mm, each allowed a point of slack.
    EXPECT_NEAR(l2->box.left() - l1->box.left(), 69.85 * kPtPerMm, 1);
    EXPECT_NEAR(l4->box.top() - l1->box.top(), 25.4 * kPtPerMm, 1);
}

TEST_F(SheetTest, AThousandLabelsOnL7160FillFortyEightA4Pages)
{
    // L22 is the first label of page 2, so the stock holds 21 per page. 1000 labels then need 48
    // pages: 47 full ones and 13 labels on the last.
    const DrawResult r = drawTo(QStringLiteral("Avery L7160"), numbered(1000));
    EXPECT_EQ(r.pages, 48);
    const QList<PdfPage> pages = readPdf(pdf());
    ASSERT_EQ(pages.size(), 48);
    // 595.3 by 841.9 points is the A4 page size.
    EXPECT_NEAR(pages[0].size.width(), 595.3, 0.5);
    EXPECT_NEAR(pages[0].size.height(), 841.9, 0.5);
    EXPECT_TRUE(pages[47].text().contains(QStringLiteral("L1000")));
    const PdfWord *l22 = find(pages[1], QStringLiteral("L22"));
    ASSERT_NE(l22, nullptr);
    // L22 lies inside the first label's place, which shows each new page starts again at the
    // top-left position.
    EXPECT_TRUE(QRectF(7.2 * kPtPerMm, 15.15 * kPtPerMm, 63.5 * kPtPerMm, 38.1 * kPtPerMm).contains(l22->box));
}

TEST_F(SheetTest, LongLinesShrinkThenAreCutAndReported)
{
    QList<QStringList> labels = numbered(4);
    // Label 2's street is long enough to need shrinking but still fits, so it is not reported.
    labels[1][2] = QStringLiteral("Rather long street name 12");     // shrinks to fit
    labels[2][2] = QString(QStringLiteral("Endless ")).repeated(30); // cut even at the floor
    const DrawResult r = drawTo(QStringLiteral("Avery 5160"), labels);
    // cutLabels holds 1-based label numbers, so the row at index 2 is reported as 3, and the
    // shrunk label 2 is absent.
    EXPECT_EQ(r.cutLabels, QList<int>{3});
    const QString text = readPdf(pdf()).first().text();
    for (const char *word : {"L1", "L2", "L3", "L4", "Rather", "12", "Town3"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(word))) << word;
    EXPECT_EQ(label_numbers_text({3, 7, 12}), QStringLiteral("3, 7, 12"));
}

TEST_F(SheetTest, EveryShippedSheetStockHasAUsableLayoutMatchingItsSizeText)
{
    const Catalogue c = read_catalogue();
    ASSERT_FALSE(c.avery.isEmpty());
    for (const LabelStock &stock : c.avery) {
        SCOPED_TRACE(stock.type.toStdString());
        // Removing any program-folder copy makes sheet_layout_path fall back to the built-in
        // resource, which the next check expects under :/.
        QFile::remove(homeFile(stock.type + QStringLiteral(".rpt"))); // the shipped copy serves older folders
        const QString path = sheet_layout_path(stock.type);
        EXPECT_TRUE(path.startsWith(QLatin1String(":/")));
        const SheetLayout l = load_sheet_layout(path);
        const QRegularExpressionMatch perSheet =
            QRegularExpression(QStringLiteral("(\\d+) per sheet \\((\\w+)\\)")).match(stock.size);
        ASSERT_TRUE(perSheet.hasMatch());
        EXPECT_EQ(l.perPage(), perSheet.captured(1).toInt());
        EXPECT_EQ(l.page.id(), perSheet.captured(2) == QLatin1String("A4") ? QPageSize::A4 : QPageSize::Letter);
        // Label sizes as the size text gives them, in millimetres or inches.
        const QRegularExpressionMatch metric =
            QRegularExpression(QStringLiteral("^([\\d.]+) x ([\\d.]+) mm")).match(stock.size);
        // Only sizes given in millimetres are compared, since the layout's label size is in
        // millimetres.
        if (metric.hasMatch()) {
            EXPECT_NEAR(l.label.width(), metric.captured(1).toDouble(), 0.05);
            EXPECT_NEAR(l.label.height(), metric.captured(2).toDouble(), 0.05);
        }
        // labelRect at the last index gives the bottom-right label. Its distance from the page's
        // right and bottom edges should equal the first label's left and top margins within 0.6
        // mm.
        const QRectF last = l.labelRect(l.perPage() - 1);
        const QSizeF page = l.page.size(QPageSize::Millimeter);
        // Symmetric on the page, as the stocks are made.
        EXPECT_NEAR(l.first.x(), page.width() - last.right(), 0.6);
        EXPECT_NEAR(l.first.y(), page.height() - last.bottom(), 0.6);
    }
}

TEST_F(SheetTest, TheProgramFoldersLayoutWinsAndABadOneIsNamed)
{
    // A layout written under this name in the program folder takes over from the resource copy,
    // for both the path lookup and loading.
    const QString own = homeFile(QStringLiteral("Avery 5160.rpt"));
    QFile::remove(own);
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two columns by five rows on A4, so perPage is 10.
    f.write("<labelsheet><page size=\"A4\"/><label width=\"100\" height=\"50\" columns=\"2\" rows=\"5\" left=\"5\" "
            "top=\"10\" hpitch=\"100\" vpitch=\"50\"/></labelsheet>");
    f.close();
    EXPECT_EQ(sheet_layout_path(QStringLiteral("Avery 5160")), own);
    EXPECT_EQ(load_sheet_layout(own).perPage(), 10);

    struct Bad {
        const char *content;
    };
    // Three contents are each expected to throw: text that is not XML, a sheet without a label
    // element, and the accepted layout changed only to three columns.
    for (const Bad &b : {Bad{"not xml"}, Bad{"<labelsheet><page size=\"A4\"/></labelsheet>"},
                         Bad{"<labelsheet><page size=\"A4\"/><label width=\"100\" height=\"50\" columns=\"3\" "
                             "rows=\"5\" left=\"5\" top=\"10\" hpitch=\"100\" vpitch=\"50\"/></labelsheet>"}}) {
        // Truncate makes a shorter content replace the previous one entirely, instead of leaving
        // its tail in the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b.content);
        f.close();
        try {
            load_sheet_layout(own);
            ADD_FAILURE() << "accepted " << b.content;
        } catch (const platform::LqError &e) {
            // Each error's description must contain the layout file's path.
            EXPECT_TRUE(e.description().contains(own)) << e.description().toStdString();
        }
    }
    // With no layout for the type anywhere, the path still points into the program folder, and
    // loading that path throws.
    const QString missing = sheet_layout_path(QStringLiteral("Avery 9999"));
    EXPECT_EQ(missing, homeFile(QStringLiteral("Avery 9999.rpt")));
    EXPECT_THROW(load_sheet_layout(missing), platform::LqError);
}

} // namespace
