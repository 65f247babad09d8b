/*
 * Tests the mailing list report. SetUp adds 120 Paris contacts, selects them with a City filter
 * and a subject prefix and field, and applies them to the current mailing as a new list. It then
 * writes the report tables from that mailing's rows taken in reverse, so every test starts with
 * the tables already filled. One test reads those tables directly. A second drives the wait
 * window's timer to open the report, zooms, cancels a print, saves a PDF and checks the PDF's text
 * page by page. A third drops the body table and expects an empty report window, two messages and
 * an error log entry.
 */
#include "screenfixture.h"

#include "core/errorlog.h"
#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"
#include "recipients/currentmailing.h"
#include "recipients/listreport.h"
#include "recipients/ui/genmlistwait_frm.h"
#include "recipients/ui/mlistreport_frm.h"

#include <QFile>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace recipients;

namespace {

// Runs pdftotext with -layout and "-" so the text arrives on standard output, waiting up to 60
// seconds. A failed wait is only an EXPECT, so whatever output was captured is still returned.
// pdftotext separates pages with form feeds, which the page check further down relies on.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ListReportTest : public RecipientScreensTest {
protected:
    void SetUp() override
    {
        RecipientScreensTest::SetUp();
        core::install_report_dialogs();
        for (int i = 0; i < 120; ++i)
            addContact(QStringLiteral("r%1@report.com").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Paris"),
                       QStringLiteral("2024-03-02 10:00:00"), QStringLiteral("P%1").arg(i));
        GenerateRequest r = request();
        r.filters[0] = {QStringLiteral("City"), QStringLiteral("Paris")};
        // The prefix keeps its markup as literal text: the body row's subject is expected as
        // "<b>x</b> P0" and the PDF must show "<b>x</b> Product".
        r.sub_pre = QStringLiteral("<b>x</b>");
        r.sub_field = QStringLiteral("Product");
        const SelectOutcome out = select_recipients(db(), r);
        apply_new_list(current_mailing(), r, out.selection, QStringLiteral("Sales"));
        // The manager lists the rows in reverse; Print List walks its own list.
        QVector<ReportLine> lines;
        // Each line carries only the address and message id, yet the body table is expected to
        // hold a subject and a sent date as well.
        for (auto it = current_mailing().rows.crbegin(); it != current_mailing().rows.crend(); ++it)
            lines.append({it->mail, it->message_id});
        write_list_report_tables(db(), current_mailing(), lines);
    }
};

TEST_F(ListReportTest, TablesAsPrintListWritesThem)
{
    // One body row per contact.
    EXPECT_EQ(scalar("SELECT count(*) FROM mlistreportbody_tbl").toInt(), 120);
    EXPECT_EQ(scalar("SELECT sentto || '|' || subject || '|' || sentd FROM mlistreportbody_tbl ORDER BY rowid "
                     "LIMIT 1")
                  .toString(),
              QStringLiteral("r000@report.com|<b>x</b> P0|2024-03-02 10:00:00"));
    // The header table holds a single row: the count of generated rows, "Not yet saved" because
    // the list was never saved, and the subject prefix joined to the field name.
    EXPECT_EQ(
        scalar("SELECT mailgen || '|' || maillistname || '|' || subjectfield FROM mlistprintreport_tbl").toString(),
        QStringLiteral("120|Not yet saved|<b>x</b> Product"));
}

TEST_F(ListReportTest, WaitWindowOpensTheReportWhichSavesAsPdf)
{
    auto *wait = core::Screens::load<genmlistwait_frm>(QStringLiteral("genmlistwait_frm"));
    ASSERT_NE(wait, nullptr);
    // Only the interval is checked; the test calls the timer's handler directly further down
    // instead of waiting a second.
    EXPECT_EQ(wait->Timer1->interval(), 1000);
    const QString path = homeFile(QStringLiteral("list.pdf"));
    // Queued answer for the save-as-PDF prompt, used when pdf_b is clicked below.
    prompts.answerPath(path);
    int pages = 0;
    double zoom = 0;
    // Acts once the report window is up and running its own loop.
    QTimer poll;
    // The timer fires inside the report's own event loop, which is the only place the open report
    // can be inspected.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *report = core::Screens::find<mlistreport_frm>(QStringLiteral("mlistreport_frm"));
        if (!report || !report->isVisible())
            return;
        // Stopping first makes the checks run once, even if the clicks below let events run and
        // the timer fire again.
        poll.stop();
        EXPECT_EQ(report->windowTitle(), QStringLiteral("Mailing list report"));
        pages = report->pageCount();
        QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("zoomin_b")), Qt::LeftButton);
        // After one zoom-in click the test expects the zoom factor to be exactly 1.0.
        zoom = report->previewWidget()->zoomFactor();
        writeScreenshot(report, QStringLiteral("mlistreport_frm.png"));
        QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("pdf_b")), Qt::LeftButton);
        // An empty path is queued so the print that follows is cancelled; the spy then expects no
        // pages to have been sent.
        prompts.answerPath(QString()); // Print cancelled
        QSignalSpy put(report, &platform::ReportWindow::pagesPut);
        QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
        EXPECT_EQ(put.count(), 0);
        // Closing the report ends its loop, which lets the wait window's handler and settle()
        // finish.
        report->close();
    });
    poll.start();
    wait->Timer1_Timer();
    settle();
    // The wait window unloads itself once the report is done.
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("genmlistwait_frm")));
    // 120 rows need more than two pages.
    EXPECT_GT(pages, 2);
    EXPECT_DOUBLE_EQ(zoom, 1.0);
    const QString text = pdfText(path);
    // The title must appear once in the whole PDF, while the "Sent to" header is checked on every
    // page.
    EXPECT_EQ(text.count(QStringLiteral("Mailing list report")), 1);
    for (const QString &value :
         {QStringLiteral("Not yet saved"), QStringLiteral("Leads"), QStringLiteral("3/1/2024 and 3/5/2024"),
          QStringLiteral("Filter1:City=Paris"), QStringLiteral("<b>x</b> Product"), QStringLiteral("120")})
        EXPECT_TRUE(text.contains(value)) << value.toStdString();
    // Each address exactly once proves that no row is lost or repeated across page breaks.
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(text.count(QStringLiteral("r%1@report.com").arg(i, 3, 10, QLatin1Char('0'))), 1) << i;
    // SkipEmptyParts drops the empty piece after the last form feed, so the count should equal the
    // report's page count.
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    for (int i = 0; i < pages; ++i) {
        // With four pages, for example, the third page must contain "Page 3 of 4".
        EXPECT_TRUE(pageTexts[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages)));
        EXPECT_TRUE(pageTexts[i].contains(QStringLiteral("Sent to")));
    }
}

TEST_F(ListReportTest, MissingTableGivesAnEmptyWindow)
{
    sql("DROP TABLE mlistreportbody_tbl");
    auto *report = core::Screens::load<mlistreport_frm>(QStringLiteral("mlistreport_frm"));
    ASSERT_NE(report, nullptr);
    // Loading without the body table shows two messages, the first naming the missing table, and
    // writes the form and Form_load to the error log.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().at(0).contains(QStringLiteral("mlistreportbody_tbl")));
    const QString log = platform::readTextFile(core::errorlog_path());
    EXPECT_TRUE(log.contains(QStringLiteral("mlistreport_frm")));
    EXPECT_TRUE(log.contains(QStringLiteral("Form_load")));
    report->show();
    // With no data there are no pages, and saving as PDF is disabled.
    EXPECT_EQ(report->pageCount(), 0);
    EXPECT_FALSE(report->findChild<QPushButton *>(QStringLiteral("pdf_b"))->isEnabled());
    // The QPointer turns null when the widget is deleted, so it proves that close() plus settle()
    // destroyed the report.
    QPointer<QWidget> guard(report);
    report->close();
    settle();
    EXPECT_TRUE(guard.isNull());
}

} // namespace
