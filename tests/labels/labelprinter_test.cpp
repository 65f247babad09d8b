/*
 * Tests the label-printing path: print_labels fills a label file for each address and sends each
 * label to a printer, here a PdfLabelPrinter whose PDF is read back page by page. The checks cover
 * the text built for each label, the page size, the label file shipped for each catalogue Dymo
 * roll, and that a missing or broken label file raises an LqError naming its path.
 */
#include "labels/catalogue.h"
#include "labels/labelprinter.h"
#include "labelsfixture.h"
#include "platform/lqerror.h"

#include <QFile>

using namespace labels;

namespace {

class LabelPrinterTest : public LabelsTest {};

TEST_F(LabelPrinterTest, EachLabelIsOnePageOfTheLabelsSize)
{
    const QString pdf = homeFile(QStringLiteral("roll.pdf"));
    PdfLabelPrinter printer(pdf);
    const QList<QStringList> labels = {
        {"Ann Lee", "1 High St", "Leeds", "LS1", "", "UK", "", ""},
        {"Bob", "", "", "", "", "", "", ""},
        {"Cy", "2 Low Rd", "York", "", "", "", "", ""},
    };
    const LabelPrintResult r = print_labels(printer, LabelFile::path_for(QStringLiteral("Dymo 30252")), labels);
    EXPECT_EQ(r.printed, 3);
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(r.texts.size(), 3);
    // The eight fields are joined by CRLF, so empty fields keep their line. Here UK is followed by
    // one CRLF, then a second for the empty seventh field, and nothing for the empty eighth.
    EXPECT_EQ(r.texts[0], QStringLiteral("Ann Lee\r\n1 High St\r\nLeeds\r\nLS1\r\n\r\nUK\r\n\r\n"));
    EXPECT_TRUE(r.texts[0].endsWith(QStringLiteral("UK\r\n\r\n")));
    // Bob plus seven empty fields still yields all seven separators.
    EXPECT_EQ(r.texts[1].count(QStringLiteral("\r\n")), 7);

    const QList<PdfPage> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 3);
    for (const PdfPage &p : pages) {
        // Sizes are in points, and the 0.6 pt tolerance absorbs rounding of the millimetre size.
        EXPECT_NEAR(p.size.width(), 88.9 * kPtPerMm, 0.6);
        EXPECT_NEAR(p.size.height(), 28.6 * kPtPerMm, 0.6);
    }
    // The PDF text drops the empty lines and separates the filled fields with spaces.
    EXPECT_EQ(pages[0].text(), QStringLiteral("Ann Lee 1 High St Leeds LS1 UK"));
    EXPECT_EQ(pages[1].text(), QStringLiteral("Bob"));
    EXPECT_EQ(pages[2].text(), QStringLiteral("Cy 2 Low Rd York"));
}

TEST_F(LabelPrinterTest, EveryShippedRollStockHasALabelFile)
{
    for (const LabelStock &stock : read_catalogue().dymo) {
        SCOPED_TRACE(stock.type.toStdString());
        // With no home-directory copy, path_for must return the built-in resource under ":/".
        QFile::remove(homeFile(stock.type));
        const QString path = LabelFile::path_for(stock.type);
        EXPECT_TRUE(path.startsWith(QLatin1String(":/")));
        LabelFile label = LabelFile::open(path);
        // Each shipped file has a first object named Address and no second, and setting an unknown
        // field throws.
        EXPECT_EQ(label.GetObjectNames(1), QStringLiteral("Address"));
        EXPECT_EQ(label.GetObjectNames(2), QString());
        EXPECT_THROW(label.SetField(QStringLiteral("Nope"), QStringLiteral("x")), platform::LqError);
    }
    const QSizeF address = LabelFile::open(LabelFile::path_for(QStringLiteral("Dymo 30336")))
                               .pageLayout()
                               .fullRect(QPageLayout::Millimeter)
                               .size();
    EXPECT_NEAR(address.width(), 54.0, 0.1);
    EXPECT_NEAR(address.height(), 25.4, 0.1);
}

TEST_F(LabelPrinterTest, AMissingOrBrokenLabelFileIsNamed)
{
    const QString path = homeFile(QStringLiteral("Dymo 99999"));
    PdfLabelPrinter printer(homeFile(QStringLiteral("x.pdf")));
    for (const char *content : {(const char *)nullptr, "<labelfile><paper width=\"28\" length=\"89\"/></labelfile>",
                                "<labelfile><paper width=\"28\" length=\"89\"/><text name=\"A\" x=\"0\" y=\"0\" "
                                "width=\"200\" height=\"10\"/></labelfile>"}) {
        // A null entry leaves the file absent. Otherwise the file is rewritten, truncating the
        // previous case's content.
        if (content) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        try {
            print_labels(printer, path, {{"x"}});
            ADD_FAILURE() << "printed with " << (content ? content : "no file");
        } catch (const platform::LqError &e) {
            EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
        }
    }
    // A run that fails on its label file leaves no PDF behind.
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("x.pdf"))));
}

} // namespace
