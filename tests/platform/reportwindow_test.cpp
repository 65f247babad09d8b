#include "core/ui/reportdialogs.h"
#include "platform/report.h"
#include "platform/ui/reportwindow.h"
#include "support/testhome.h"

#include <QFile>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

class ReportWindowTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        core::install_report_dialogs();
        auto report = std::make_shared<TableReport>();
        report->setTitle(QStringLiteral("Window report"));
        report->setColumns({{QStringLiteral("Name"), 1}});
        for (int i = 0; i < 150; ++i)
            report->addRow({QStringLiteral("name %1").arg(i)});
        window.setObjectName(QStringLiteral("testreport"));
        window.setSource(report);
        window.resize(800, 600);
        window.show();
    }
    int pdfPages(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        p.waitForFinished(60000);
        return int(QString::fromUtf8(p.readAllStandardOutput()).count(QLatin1Char('\f')));
    }
    ReportWindow window;
};

TEST_F(ReportWindowTest, PrintToFileCancelAndSaveAsPdf)
{
    const int pages = window.pageCount();
    ASSERT_GT(pages, 2);
    QSignalSpy put(&window, &ReportWindow::pagesPut);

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
    window.pdf_Click();
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().at(0).contains(QStringLiteral("could not be written")));
}

} // namespace
