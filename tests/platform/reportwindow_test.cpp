/*
 * Drives a ReportWindow that shows a 150-row, single-column table through its buttons. The cases
 * cover printing, a cancelled print dialog, saving as PDF, replacing an existing file, adding the
 * extension, fixed zoom and an unwritable path. Before each click the test queues answers for the
 * dialogs on the fixture's prompts object. After it, the test checks the messages that prompts
 * recorded. Written files are checked by the pages or words that pdftotext reads back from them.
 */
#include "core/ui/printer.h"
#include "core/ui/reportdialogs.h"
#include "platform/report.h"
#include "platform/ui/reportwindow.h"
#include "support/testhome.h"

#include <QFile>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

class ReportWindowTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        // The report dialogs are installed before the window gets its source and is shown, so
        // every click in the tests goes through them.
        core::install_report_dialogs();
        auto report = std::make_shared<TableReport>();
        report->setTitle(QStringLiteral("Window report"));
        report->setColumns({{QStringLiteral("Name"), 1}});
        // 150 rows of "name i" fill more than two pages, which PrintToFileCancelAndSaveAsPdf
        // requires.
        for (int i = 0; i < 150; ++i)
            report->addRow({QStringLiteral("name %1").arg(i)});
        window.setObjectName(QStringLiteral("testreport"));
        window.setSource(report);
        window.resize(800, 600);
        window.show();
    }
    // Counts form feeds in the pdftotext output, one per page. A missing or unreadable file gives
    // no standard output and therefore 0.
    int pdfPages(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        p.waitForFinished(60000);
        return int(QString::fromUtf8(p.readAllStandardOutput()).count(QLatin1Char('\f')));
    }
    ReportWindow window;
};

// The print button is clicked twice. When the dialog is cancelled, no pagesPut is emitted. When a
// path is given, pagesPut fires once with the page count, and the file has that many pages. The
// PDF button then saves the same number of pages.
TEST_F(ReportWindowTest, PrintToFileCancelAndSaveAsPdf)
{
    const int pages = window.pageCount();
    ASSERT_GT(pages, 2);
    QSignalSpy put(&window, &ReportWindow::pagesPut);

    // An empty path answers the print dialog as a cancel.
    prompts.answerPath(QString()); // the print dialog cancelled
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
    EXPECT_EQ(put.count(), 0);

    const QString printed = homeFile(QStringLiteral("printed.pdf"));
    prompts.answerPath(printed);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
    ASSERT_EQ(put.count(), 1);
    EXPECT_EQ(put.takeFirst().at(0).toInt(), pages);
    EXPECT_EQ(pdfPages(printed), pages);

    const QString saved = homeFile(QStringLiteral("saved.pdf"));
    prompts.answerPath(saved);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pdf_b")), Qt::LeftButton);
    EXPECT_EQ(pdfPages(saved), pages);
    // Every queued answer was used and none is left over.
    EXPECT_FALSE(prompts.pending());
}

// The words of a PDF as poppler reads them back, page by page.
QList<QStringList> pdfWords(const QString &path)
{
    QProcess p;
    // -bbox writes one <word> element per word inside each <page> element. Splitting at "<page "
    // and skipping pieces without words leaves one word list per page.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(60000);
    QList<QStringList> pages;
    static const QRegularExpression word(QStringLiteral("<word [^>]*>([^<]*)</word>"));
    for (const QString &page : QString::fromUtf8(p.readAllStandardOutput()).split(QStringLiteral("<page "))) {
        if (!page.contains(QStringLiteral("<word")))
            continue;
        QStringList words;
        for (auto it = word.globalMatch(page); it.hasNext();)
            words << it.next().captured(1);
        pages << words;
    }
    return pages;
}

// With the printer check forced to say no printer, the print button shows the missing-printer
// message and title and writes no file.
TEST_F(ReportWindowTest, PrintReachesAPdfFileOnlyWhenSomethingCanPrint)
{
    const QString printed = homeFile(QStringLiteral("printed.pdf"));
    core::set_printer_check([] { return false; });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
    // An empty function clears the forced check, so the second click below sees the machine's own
    // answer.
    core::set_printer_check({});
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("No printer installed in the machine!")});
    EXPECT_EQ(prompts.titles(), QStringList{QStringLiteral("Printer not Found.")});
    EXPECT_FALSE(QFile::exists(printed));

    // The machine's own answer: with or without a system printer, the dialog's PDF file is one.
    prompts.clear();
    prompts.answerPath(printed);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
    const QList<QStringList> pages = pdfWords(printed);
    ASSERT_EQ(pages.size(), window.pageCount());
    // Page one starts with the two title words, the column header, and the first row split into
    // "name" and "0".
    EXPECT_EQ(pages.first().mid(0, 5), (QStringList{"Window", "report", "Name", "name", "0"}));
    int names = 0;
    for (const QStringList &words : pages)
        names += int(words.count(QStringLiteral("name")));
    // Each row adds one "name" word, so 150 across all pages shows that every row was printed
    // once.
    EXPECT_EQ(names, 150);
}

TEST_F(ReportWindowTest, SaveAsPdfAsksBeforeReplacingAndAddsTheExtension)
{
    auto *pdf = window.findChild<QPushButton *>(QStringLiteral("pdf_b"));
    const QString existing = homeFile(QStringLiteral("existing.pdf"));
    const auto contents = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString question = QStringLiteral("The file already exists, would you like to replace it?");
    prompts.answerPath(existing);
    // Answering No to the replace question must leave the file's contents untouched. The Yes
    // answer below then replaces it with the report.
    prompts.answer(core::MsgAnswer::No);
    QTest::mouseClick(pdf, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(), QStringList{question});
    EXPECT_EQ(contents(existing), QByteArray("keep me"));

    prompts.clear();
    prompts.answerPath(existing);
    prompts.answer(core::MsgAnswer::Yes);
    QTest::mouseClick(pdf, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(), QStringList{question});
    EXPECT_EQ(pdfPages(existing), window.pageCount());

    // Typed names: without an extension ".pdf" is added; one that has an extension keeps it.
    const struct {
        const char *typed;
        const char *written;
    } names[] = {{"plain", "plain.pdf"}, {"dotted.", "dotted.pdf"}, {"upper.PDF", "upper.PDF"}, {"a.b", "a.b"}};
    for (const auto &n : names) {
        prompts.clear();
        prompts.answerPath(homeFile(QString::fromLatin1(n.typed)));
        QTest::mouseClick(pdf, Qt::LeftButton);
        EXPECT_TRUE(prompts.messages().isEmpty()) << n.typed;
        EXPECT_EQ(pdfPages(homeFile(QString::fromLatin1(n.written))), window.pageCount()) << n.typed;
        // When the written name differs, no file may be left under the typed name.
        if (qstrcmp(n.typed, n.written) != 0) {
            EXPECT_FALSE(QFile::exists(homeFile(QString::fromLatin1(n.typed)))) << n.typed;
        }
    }
    EXPECT_FALSE(prompts.pending());
}

TEST_F(ReportWindowTest, FixedZoomSnapsBack)
{
    window.setFixedZoom(true);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("zoomin_b")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window.previewWidget()->zoomFactor(), 1.0);
    window.previewWidget()->setZoomMode(QPrintPreviewWidget::FitToWidth);
    EXPECT_DOUBLE_EQ(window.previewWidget()->zoomFactor(), 1.0);
    EXPECT_EQ(window.previewWidget()->zoomMode(), QPrintPreviewWidget::CustomZoom);
}

TEST_F(ReportWindowTest, UnwritablePdfGoesThroughTheTrap)
{
    prompts.answerPath(QStringLiteral("/nonexistent/dir/x.pdf"));
    // pdf_Click is called directly. The write failure yields two messages, and the first one says
    // that the file could not be written.
    window.pdf_Click();
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().at(0).contains(QStringLiteral("could not be written")));
}

} // namespace
