/*
 * Drives the sent-mail audit report through its screens as a user would: an auditor-mode mailfrm
 * generates a report for the Sales account from December 2001 to January 2002, and its Print
 * report button opens PrintRpt over the result. Output is checked by saving or printing to PDF
 * files and reading them back as text with the pdftotext tool, so these tests need it on the path.
 * SetUp fixes the clock so the printed date is known, and TearDown unloads every screen and
 * flushes deferred deletes before resetting the clock and auditor mode, so no window outlives its
 * test. The tests cover printing before any generate, an empty report, a failing load, wrapping in
 * the printed page, long reports with their progress window and a close during layout, and
 * placement under a window manager.
 */
#include "auditfixture.h"
#include "core/appflags.h"
#include "core/errorlog.h"
#include "core/settings.h"
#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"
#include "intake/ui/mailfrm.h"
#include "intake/ui/register.h"
#include "platform/clock.h"
#include "platform/textfile.h"
#include "sending/ui/printrpt.h"
#include "sending/ui/register.h"
#include "support/userduring.h"
#include "support/windowsystem.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace sending;
using core::Screens;

namespace {

// Runs pdftotext with -layout and "-" as its output, so the text comes back on stdout with each
// printed line kept as one text line; the per-line checks below rely on that. If the tool has not
// finished within 60 seconds the test fails, and whatever output arrived is returned.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Adds to AuditFixture the screen registration, the report dialogs and a fixed clock, plus helpers
// that take the user's steps one by one.
class AuditReport : public AuditFixture {
protected:
    void SetUp() override
    {
        AuditFixture::SetUp();
        intake::register_screens();
        register_screens();
        core::install_report_dialogs();
        // The fixed time, 3 February 2002 at 9:00, is the date the report prints, seen as
        // "2/3/2002" in the PDF test.
        platform::Clock::setFixed(QDateTime(QDate(2002, 2, 3), QTime(9, 0)));
    }
    void TearDown() override
    {
        // Unloading comes before the deferred-delete flush so that windows released by the unload
        // are destroyed within this test rather than during the next one.
        Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Clock::setFixed({});
        core::set_auditor_mode(false);
        AuditFixture::TearDown();
    }
    intake::mailfrm *openAuditor()
    {
        // Auditor mode is set before mailfrm loads; sitm_click is then run on the form before it
        // is shown, and the report buttons used below are found on this form.
        core::set_auditor_mode(true);
        auto *w = Screens::load<intake::mailfrm>(QStringLiteral("mailfrm"));
        w->sitm_click();
        w->show();
        return w;
    }
    void winterReport(QWidget *w)
    {
        // The account is chosen by its text, not by its position; activated is emitted by hand
        // because setCurrentIndex alone does not emit it, and the form reacts to activated.
        auto *account = w->findChild<QComboBox *>(QStringLiteral("account_c"));
        account->setCurrentIndex(account->findText(QStringLiteral("Sales")));
        Q_EMIT account->activated(account->currentIndex());
        w->findChild<QDateEdit *>(QStringLiteral("DTP1"))->setDate(QDate(2001, 12, 1));
        w->findChild<QDateEdit *>(QStringLiteral("DTP2"))->setDate(QDate(2002, 1, 31));
        // The range runs from 1 December 2001 to 31 January 2002, and every mail this file logs
        // falls inside it.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("genrep_b")), Qt::LeftButton);
    }
    static void printReport(QWidget *w)
    {
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("prnrep_t")), Qt::LeftButton);
    }
    // The winter report generated and shown, as Print report shows it.
    PrintRpt *winterReportShown()
    {
        auto *w = openAuditor();
        winterReport(w);
        printReport(w);
        // Null if the report screen did not load, which each caller asserts against.
        return Screens::find<PrintRpt>(QStringLiteral("PrintRpt"));
    }
};

TEST_F(AuditReport, PrintReportBeforeGenerateDoesNothing)
{
    auto *w = openAuditor();
    printReport(w);
    // With nothing generated yet, Print report neither loads the report screen nor shows any
    // prompt.
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("PrintRpt")));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(AuditReport, TheReportShowsTheAuditAtOneHundredPercentAndSavesAsPdf)
{
    PrintRpt *report = winterReportShown();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->windowTitle(), QStringLiteral("Sent Mail Audit Report"));
    EXPECT_EQ(report->windowModality(), Qt::ApplicationModal);
    QPrintPreviewWidget *viewer = report->previewWidget();
    EXPECT_EQ(viewer->objectName(), QStringLiteral("CRViewer"));
    // Zoom asked for by the user (twice in: well past 100 percent) snaps back.
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("zoomin_b")), Qt::LeftButton);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("zoomin_b")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(viewer->zoomFactor(), 1.0);

    const QString path = homeFile(QStringLiteral("audit.pdf"));
    // The answered path is where the next save writes, so pdf_b produces the file without a real
    // dialog being shown.
    prompts.answerPath(path);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("pdf_b")), Qt::LeftButton);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Every PDF file starts with these four bytes.
    EXPECT_EQ(pdf.read(4), QByteArray("%PDF"));
    const QString text = pdfText(path);
    // Counted once because the report fits on one page, as the "Page 1 of 1" check below confirms.
    EXPECT_EQ(text.count(QStringLiteral("Sent Mail Audit Report")), 1);
    for (const QString &value :
         {QStringLiteral("Sales"), core::short_date_text(QDate(2001, 12, 1)), core::short_date_text(QDate(2002, 1, 31)),
          QStringLiteral("Page 1 of 1"), QStringLiteral("2/3/2002")})
        EXPECT_TRUE(text.contains(value)) << value.toStdString();
    // The three mails in the listing's order, each once; the other accounts' not at all.
    const qsizetype bob = text.indexOf(QStringLiteral("bob@y.com"));
    const qsizetype cy = text.indexOf(QStringLiteral("cy@z.com"));
    const qsizetype ann = text.indexOf(QStringLiteral("ann@x.com"));
    // A missing address gives -1 and fails the chain: if cy is absent, cy is -1 and bob < cy is
    // false.
    EXPECT_TRUE(bob >= 0 && bob < cy && cy < ann) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("ann@x.com")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("dee@s.com")));
    EXPECT_TRUE(text.contains(QStringLiteral("12/9/2001 10:00:00 AM")));
}

TEST_F(AuditReport, AReportAfterAStoppedGenerateIsEmpty)
{
    auto *w = openAuditor();
    winterReport(w);
    auto *account = w->findChild<QComboBox *>(QStringLiteral("account_c"));
    // Generating again with the combo's first entry, after a generate that had rows, must leave
    // the report with no rows: the report shows what the last generate found.
    account->setCurrentIndex(0);
    Q_EMIT account->activated(0);
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("genrep_b")), Qt::LeftButton);
    printReport(w);
    auto *report = Screens::find<PrintRpt>(QStringLiteral("PrintRpt"));
    ASSERT_NE(report, nullptr);
    // dynamic_cast gives null if the source is of any other type, or if there is none.
    auto *source = dynamic_cast<platform::TableReport *>(report->source());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->rowCount(), 0);
}

TEST_F(AuditReport, AFailingLoadIsTrappedAndTheWindowStillOpens)
{
    auto *w = openAuditor();
    winterReport(w);
    // Replacing printreport_tbl with a table holding only an id, after generate has run, makes the
    // report's load fail; the window must still open with no source, with two messages shown and
    // the error logged under PrintRpt and Form_load.
    sql("DROP TABLE printreport_tbl");
    sql("CREATE TABLE printreport_tbl (id INTEGER PRIMARY KEY)");
    printReport(w);
    auto *report = Screens::find<PrintRpt>(QStringLiteral("PrintRpt"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->source(), nullptr);
    ASSERT_EQ(prompts.messages().size(), 2);
    const QString log = platform::readTextFile(core::errorlog_path());
    EXPECT_TRUE(log.contains(QStringLiteral("PrintRpt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Form_load")));
}

// The send times stay whole on one line on every row, printed (the preview's paper) and
// saved as PDF, also beside a long address and a long subject.
TEST_F(AuditReport, EverySendTimeStaysWholeOnOneLine)
{
    const QString longSubject =
        QStringLiteral("Our winter sale for every branch in the north of the country, with prices held until the end "
                       "of March and free delivery on every order above the usual amount");
    logMail(QStringLiteral("a.rather.long.sender.name@an-unusually-long-domain-name.example.com"), longSubject,
            QStringLiteral("12/15/2001 11:17:38 AM"), QStringLiteral("Sales"));
    // A subject of 120 W's has no space where it could break, so it must wrap inside its column.
    logMail(QStringLiteral("pat@x.com"), QString(120, QLatin1Char('W')), QStringLiteral("12/28/2001 10:47:58 PM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("quinn@x.com"), QStringLiteral("Short"), QStringLiteral("12/31/2001 12:00:00 PM"),
            QStringLiteral("Sales"));
    // Only the first three are logged here; the other three must come from rows already present,
    // and all six lie within the report's range.
    const QStringList times = {QStringLiteral("12/15/2001 11:17:38 AM"), QStringLiteral("12/28/2001 10:47:58 PM"),
                               QStringLiteral("12/31/2001 12:00:00 PM"), QStringLiteral("12/9/2001 10:00:00 AM"),
                               QStringLiteral("1/10/2002 9:00:00 AM"),   QStringLiteral("1/5/2002 8:00:00 AM")};
    PrintRpt *report = winterReportShown();
    ASSERT_NE(report, nullptr);

    const QString printed = homeFile(QStringLiteral("printed.pdf"));
    prompts.answerPath(printed);
    // Printing also asks for a path and writes a PDF there, so the printed and the saved output
    // are read back the same way.
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
    const QString saved = homeFile(QStringLiteral("saved.pdf"));
    prompts.answerPath(saved);
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("pdf_b")), Qt::LeftButton);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();

    for (const QString &path : {printed, saved}) {
        SCOPED_TRACE(path.toStdString());
        const QString text = pdfText(path);
        for (const QString &time : times)
            EXPECT_EQ(text.count(time), 1) << time.toStdString() << "\n" << text.toStdString();
        // Nothing of a time runs onto a line of its own.
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            // A broken time would leave, for example, "10:47:58 P" at one line's end and "M" alone
            // on the next.
            EXPECT_FALSE(t == QStringLiteral("M") || t.endsWith(QStringLiteral(" A")) ||
                         t.endsWith(QStringLiteral(" P")))
                << line.toStdString();
        }
        // The long subject wraps within its own column, whole.
        for (const QString &word : longSubject.split(QLatin1Char(' ')))
            EXPECT_TRUE(text.contains(word)) << word.toStdString();
        // Fewer than 120 would mean part of that subject was cut off; the count assumes no other W
        // appears anywhere in the text.
        EXPECT_EQ(text.count(QLatin1Char('W')), 120);
    }
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        QDir().mkpath(out);
        // QFile::copy does not overwrite, so a copy already present in that directory fails these
        // expectations.
        EXPECT_TRUE(QFile::copy(saved, out + QStringLiteral("/audit_sendtimes.pdf")));
        EXPECT_TRUE(QFile::copy(printed, out + QStringLiteral("/audit_sendtimes_printed.pdf")));
    }
}

// For review: LQ_SCREENSHOT_DIR=/tmp/shots under a display.
TEST_F(AuditReport, Screenshot)
{
    if (qEnvironmentVariableIsEmpty("LQ_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to write screenshots";
    PrintRpt *report = winterReportShown();
    ASSERT_NE(report, nullptr);
    // Gives the preview time to paint before the window is grabbed.
    QTest::qWait(300);
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    report->grab().save(dir + QStringLiteral("/printrpt.png"));
}

// Run by ctest on Xvfb with openbox (1280 x 900): the report opens with the whole width of
// its page in view at 100 percent, so its last column, Sent, is read without scrolling.
// The close box clicked while the report lays its pages out: the layout runs to its end in the
// window still there, which goes once that is done.
TEST_F(AuditReport, TheCloseBoxWhileThePagesAreLaidOutTakesTheWindowOnlyOnceTheyAre)
{
    // 3000 rows for Sales, all dated 7 January 2002 and so within the range, are enough for at
    // least 60 pages.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, lqx_sentaccount, lqx_sentmailid) "
        "SELECT 'r' || i || '@x.com', 'Offer', '1/7/2002 8:00:00 AM', 'b', 'Sales', 'sales@acme.com' FROM n");
    QPointer<PrintRpt> report = winterReportShown();
    ASSERT_TRUE(report);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
    ASSERT_GE(report->pageCount(), 60);
    // The close box is clicked while updatePreview lays the pages out again; the window must then
    // be hidden but still there, its status giving the full page count, and be deleted within 30
    // seconds.
    ASSERT_TRUE(closeBoxDuringWork(
        report, [&] { report->previewWidget()->updatePreview(); }, [] { return true; }));
    // A QPointer turns null once its object is deleted, so non-null here means the window still
    // exists.
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->isVisible());
    EXPECT_EQ(report->findChild<QLabel *>(QStringLiteral("status_l"))->text(),
              QStringLiteral("%1 pages").arg(report->pageCount()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return report.isNull(); }, 30000));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

// A long report: while its pages are laid out, and again while it prints, a window shows how far
// the work is and the screen thread still runs its timers; the printed PDF holds every row once.
TEST_F(AuditReport, ALongReportShowsItsProgressWhileItsPagesAreLaidOutAndPrintsEveryRow)
{
    const int rows = 3000;
    // The same 3000 rows as the test above.
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, lqx_sentaccount, "
                       "lqx_sentmailid) SELECT 'r' || i || '@x.com', 'Offer', '1/7/2002 8:00:00 AM', 'b', 'Sales', "
                       "'sales@acme.com' FROM n")
            .arg(rows));
    auto *w = openAuditor();
    winterReport(w);
    // What a timer of the screen thread finds on screen each time it runs.
    QStringList seen;
    QTimer look;
    // With an interval of 0 the timer runs on every pass of the event loop, so it can only see the
    // progress window if the screen thread keeps handling events during the work.
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget *t : QApplication::topLevelWidgets() + QApplication::allWidgets()) {
            if (t->objectName() == QLatin1String("reportprogress_w") && t->isVisible()) {
                const QString text = t->findChild<QLabel *>(QStringLiteral("progress_l"))->text();
                // Each distinct label text is kept once, in the order it first appears.
                if (!seen.contains(text))
                    seen << text;
                return;
            }
        }
    });
    look.start();
    // Returns only after the report has been laid out and shown; the timer runs meanwhile only
    // through events handled inside that work.
    printReport(w);
    look.stop();
    auto *report = Screens::find<PrintRpt>(QStringLiteral("PrintRpt"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(), [](const QString &t) {
        return t.startsWith(QStringLiteral("Laying out"));
    })) << seen.join('|').toStdString();
    const int pages = report->pageCount();
    EXPECT_GE(pages, 60);

    seen.clear();
    const QString printed = homeFile(QStringLiteral("printed.pdf"));
    prompts.answerPath(printed);
    look.start();
    // Printing is watched the same way, and this time a "Printing page " text is expected.
    QTest::mouseClick(report->findChild<QPushButton *>(QStringLiteral("print_b")), Qt::LeftButton);
    look.stop();
    EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(), [](const QString &t) {
        return t.startsWith(QStringLiteral("Printing page "));
    })) << seen.join('|').toStdString();
    // The progress window goes with the work.
    for (QWidget *t : QApplication::allWidgets())
        EXPECT_FALSE(t->objectName() == QLatin1String("reportprogress_w") && t->isVisible());
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();

    const QString text = pdfText(printed);
    static const QRegularExpression address(QStringLiteral("\\br(\\d+)@x\\.com"));
    QMap<int, int> found;
    for (auto it = address.globalMatch(text); it.hasNext();)
        ++found[it.next().captured(1).toInt()];
    QStringList wrong;
    for (int i = 1; i <= rows; ++i) {
        if (found.value(i) != 1)
            wrong << QStringLiteral("r%1 %2 times").arg(i).arg(found.value(i));
    }
    // With every number from 1 to 3000 found exactly once, a size of 3000 also rules out any extra
    // number such as r0 or r3001.
    EXPECT_EQ(found.size(), rows);
    // Only the first 20 wrong rows are listed, to keep a failure message short.
    EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 20).join(", ").toStdString();
}

// Adds nothing but a separate name, so these tests can be picked out from the rest when they are
// run.
class UnderWindowManagerAuditReport : public AuditReport {};

TEST_F(UnderWindowManagerAuditReport, EveryColumnIsInViewAtOpening)
{
    PrintRpt *report = winterReportShown();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
    QPrintPreviewWidget *viewer = report->previewWidget();
    auto *view = viewer->findChild<QGraphicsView *>();
    ASSERT_NE(view, nullptr);
    const auto pageInView = [view] {
        // The scene's rect, mapped into viewport coordinates, is where the page sits; it must fit
        // the viewport's width with no horizontal scroll range left.
        const QRect page = view->mapFromScene(view->sceneRect()).boundingRect();
        return view->horizontalScrollBar()->maximum() == 0 && page.left() >= 0 &&
               page.right() <= view->viewport()->width();
    };
    EXPECT_TRUE(QTest::qWaitFor(pageInView, 10000))
        << "scrolls by " << view->horizontalScrollBar()->maximum() << " px; window " << report->width() << " px";
    EXPECT_DOUBLE_EQ(viewer->zoomFactor(), 1.0);
    const QRect free = report->screen()->availableGeometry();
    // The frame is checked only once the window is known to have one, and it must then settle
    // inside the screen's free area within 30 seconds.
    ASSERT_TRUE(windowsystem::framed(report));
    EXPECT_TRUE(QTest::qWaitFor([&] { return free.contains(windowsystem::frame_of(report)); }, 30000))
        << "frame at " << windowsystem::frame_of(report).x() << "," << windowsystem::frame_of(report).y() << " "
        << windowsystem::frame_of(report).width() << "x" << windowsystem::frame_of(report).height();
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        QTest::qWait(500);
        // grabWindow(0) captures the whole screen, so the window manager's frame appears in the
        // image too.
        EXPECT_TRUE(report->screen()->grabWindow(0).save(out + QStringLiteral("/printrpt_opening.png")));
    }
}

} // namespace
