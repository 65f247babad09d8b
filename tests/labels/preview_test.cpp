/*
 * Tests the label preview and the numbering it puts on labels. While the preview is open, each
 * label's first line in formula_tbl carries an "n)  " prefix. Closing the preview, ending the
 * program, a failed numbering or a second run must each leave exactly the old texts. Other tests
 * cover the zoom and viewer sizing rules, fitting overlong lines into a label within a CPU budget,
 * a missing layout file, and the wait window that comes before the preview. SetUp starts a Post
 * run on Avery 5160, so every test previews that format.
 */
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/numbering.h"
#include "labels/textfit.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/preview.h"
#include "labelsfixture.h"
#include "support/programending.h"
#include "support/shownvalue.h"
#include "support/turnwatch.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using core::Screens;
using namespace labels;

namespace {

class PreviewTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        startPostRun(QStringLiteral("1\" x 2 5/8\""), QStringLiteral("strselectionl"));
    }
    // Each value becomes one label's first line, with 'Street' always as the second.
    void labels(const QVariantList &firstLines)
    {
        for (const QVariant &v : firstLines)
            sql("INSERT INTO formula_tbl VALUES (?, 'Street', '', '', '', '', '', '')", {v});
    }
    QVariantList firstLines() const
    {
        QVariantList out;
        QSqlQuery q(db());
        // Ordered by rowid so the list matches the order labels() inserted the rows.
        q.exec(QStringLiteral("SELECT formula1 FROM formula_tbl ORDER BY rowid"));
        while (q.next())
            out << q.value(0);
        return out;
    }
    PreviewLbls *openPreview()
    {
        Screens::show(PreviewLbls::formName());
        return Screens::find<PreviewLbls>(PreviewLbls::formName());
    }
};

TEST_F(PreviewTest, OnlyALeadingNumberAndTwoBlanksIsAPrefix)
{
    // Only digits at the very start, then ')' and exactly two blanks, make a prefix. So '1) One
    // blank' and 'a1)  x' stay whole, and '3)   three' keeps its third blank as ' three'.
    const QList<QPair<QString, QString>> cases = {
        {"1)  Ann Lee", "Ann Lee"},
        {"12)  Bob", "Bob"},
        {"Acme (UK)", "Acme (UK)"},
        {"1)  Acme (UK)", "Acme (UK)"},
        {"1) One blank", "1) One blank"},
        {"a1)  x", "a1)  x"},
        {"3)   three", " three"},
        {")  none", ")  none"},
        {"", ""},
        {"1)  ", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(strip_number_prefix(in), out) << in.toStdString();
    // 32768 is past the signed sixteen-bit range, and the prefix still shows it whole.
    EXPECT_EQ(number_prefix(32768), QStringLiteral("32768)  "));
}

TEST_F(PreviewTest, NumbersWhileOpenAndExactlyTheOldTextsAfterwards)
{
    // The fifth first line is a null string. It numbers as '5)  ' and comes back as an empty
    // value, not a null one.
    labels({"Ann Lee", "Bob Roe", "Cy Dee", "Acme (UK)", QVariant(QMetaType(QMetaType::QString))});
    auto *p = openPreview();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(firstLines(), (QVariantList{"1)  Ann Lee", "2)  Bob Roe", "3)  Cy Dee", "4)  Acme (UK)", "5)  "}));
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Avery 5160 - 1\" x 2 5/8\""));
    EXPECT_EQ(p->account_l->text(), QStringLiteral("Post"));
    EXPECT_EQ(p->pageCount(), 1);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
    p->close();
    settle();
    EXPECT_FALSE(Screens::isLoaded(PreviewLbls::formName()));
    const QVariantList after = firstLines();
    EXPECT_EQ(after, (QVariantList{"Ann Lee", "Bob Roe", "Cy Dee", "Acme (UK)", ""}));
    EXPECT_FALSE(after.last().isNull());
}

// The program ends with the preview open: its end takes the numbers off, the window
// still there.
TEST_F(PreviewTest, TheProgramsEndTakesTheNumbersOffWhileThePreviewIsOpen)
{
    labels({"Ann Lee", "Bob Roe"});
    ASSERT_NE(openPreview(), nullptr);
    EXPECT_EQ(firstLines(), (QVariantList{"1)  Ann Lee", "2)  Bob Roe"}));
    // The program's end runs with an empty function. The preview is still loaded afterwards, yet
    // the numbers are already gone.
    programending::runInApplicationLoop([] {});
    EXPECT_TRUE(Screens::isLoaded(PreviewLbls::formName()));
    EXPECT_EQ(firstLines(), (QVariantList{"Ann Lee", "Bob Roe"}));
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
}

TEST_F(PreviewTest, NoSixteenBitLimitOnLabelNumbers)
{
    // A recursive CTE inserts 32800 rows, 'L1' to 'L32800', past 32767. Each label's number equals
    // its rowid, so the COUNT proves every row came back to 'L' plus its rowid.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 32800) "
        "INSERT INTO formula_tbl SELECT 'L' || i, '', '', '', '', '', '', '' FROM n");
    number_labels();
    EXPECT_EQ(scalar("SELECT formula1 FROM formula_tbl WHERE rowid = 32800").toString(),
              QStringLiteral("32800)  L32800"));
    strip_label_numbers();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM formula_tbl WHERE formula1 = 'L' || rowid").toInt(), 32800);
}

TEST_F(PreviewTest, NumberingThatFailsHalfwayLeavesTheTextsAsTheyWere)
{
    labels({"Ann Lee", "Bob Roe", "Cy Dee"});
    // The trigger refuses the update that would write '3)' into the third row, so numbering fails
    // after two rows have changed. The expected texts show those two changes were undone as well.
    sql("CREATE TRIGGER third BEFORE UPDATE ON formula_tbl WHEN NEW.formula1 LIKE '3)%' "
        "BEGIN SELECT RAISE(ABORT, 'third update refused'); END");
    auto *p = openPreview();
    ASSERT_NE(p, nullptr);
    // Two prompts are expected, and the first carries the trigger's message.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().first().contains(QLatin1String("third update refused")));
    EXPECT_EQ(firstLines(), (QVariantList{"Ann Lee", "Bob Roe", "Cy Dee"}));
    close_label_preview();
    EXPECT_EQ(firstLines(), (QVariantList{"Ann Lee", "Bob Roe", "Cy Dee"}));
}

TEST_F(PreviewTest, ZoomFollowsTheWidthAndTheViewerNeverVanishes)
{
    // Widths in twips as the window records them.
    const struct {
        int width, recorded, zoom;
    } cases[] = {{6368, 12735, 50}, {12935, 12735, 102}, {12735, 12735, 100}, {100, 0, 100}, {3, 2, 150}, {5, 2, 250}};
    for (const auto &c : cases)
        EXPECT_EQ(preview_zoom(c.width, c.recorded), c.zoom) << c.width << "/" << c.recorded;
    // In these cases the result is the first argument plus the second while that sum is positive
    // (553 + 100 = 653), and the third argument otherwise (553 − 600 gives 553, 553 − 553 gives
    // 400).
    EXPECT_EQ(viewer_extent(553, -600, 553), 553);
    EXPECT_EQ(viewer_extent(553, -553, 400), 400);
    EXPECT_EQ(viewer_extent(553, 100, 553), 653);

    labels({"Ann Lee"});
    auto *p = openPreview();
    ASSERT_NE(p, nullptr);
    const QSize base = p->size();
    const QSize viewer = p->CRViewer->size();
    // Halving the window width halves the zoom and takes the lost width off the viewer one for
    // one.
    p->resize(base.width() / 2, base.height());
    EXPECT_EQ(p->zoom(), 50);
    EXPECT_NEAR(p->CRViewer->zoomFactor(), 0.5, 1e-9);
    EXPECT_EQ(p->CRViewer->width(), viewer.width() - (base.width() - base.width() / 2));
    // Shrinking the height to 5 leaves the viewer its old height. Zoom follows the width only,
    // which is back to base, so it returns to 100.
    p->resize(base.width(), 5);
    EXPECT_EQ(p->CRViewer->height(), viewer.height());
    EXPECT_EQ(p->zoom(), 100);
    p->resize(base.width() + 20, base.height() + 30);
    EXPECT_EQ(p->CRViewer->size(), viewer + QSize(20, 30));
}

// A label line of 2 MB (a pasted letter in a contact's field): the preview opens, draws its
// pages and follows a resize without a turn of the screen thread over a tenth of a second; the
// label shows the line's start and the field keeps the whole value.
TEST_F(PreviewTest, ALongLineHoldsNoTurnOverATenthOfASecondAndTheFieldStaysWhole)
{
    const QString name = longLine(2 * 1024 * 1024);
    labels({name, "Bob Roe"});
    auto *p = openPreview();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
    // The numbers are written to the labels' rows first; then every turn of the window as it
    // draws its pages again and again.
    TurnWatch watch;
    // Each redraw, grab and resize is followed by watch.turn(), and the longest turn seen must
    // stay under 100 ms.
    p->CRViewer->updatePreview();
    p->grab();
    ASSERT_TRUE(watch.turn());
    p->CRViewer->setZoomFactor(2);
    p->CRViewer->updatePreview();
    p->grab();
    ASSERT_TRUE(watch.turn());
    p->resize(p->width() + 40, p->height() + 40);
    p->grab();
    ASSERT_TRUE(watch.turn());
    EXPECT_LT(watch.longestNowMs(), 100.0);
    saveShownShot(p, QStringLiteral("labelpreview_long_line"));
    EXPECT_EQ(p->pageCount(), 1);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
    close_label_preview();
    // After close, the row holds the whole 2 MB line again, not the start the label showed.
    EXPECT_TRUE(firstLines() == (QVariantList{name, "Bob Roe"}));
}

// What a label shows of a line: the line itself where it fits, else its start, marked cut,
// whatever the line's length, and placing it costs no more than a short one.
TEST_F(PreviewTest, ALabelShowsTheStartOfALineTooLongForIt)
{
    // The image serves only as the paint device for fit_lines and the painter; box is the label's
    // size.
    QImage page(800, 600, QImage::Format_RGB32);
    const QSizeF box(300, 120);
    const QString huge = longLine(2 * 1024 * 1024);
    const struct {
        QString line;
        bool cut;
    } cases[] = {{QStringLiteral("Ann Lee"), false}, {longLine(600), true}, {huge, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.size());
        // Thread CPU time, not wall time, is measured around fitting and drawing, so the 2 MB line
        // must cost under 100 ms just like the short one.
        const qint64 before = programending::threadCpuMs();
        const FittedText fitted = fit_lines({c.line, QStringLiteral("Leeds")}, box, QFont(), 6, &page);
        QPainter painter(&page);
        draw_fitted(painter, fitted, QRectF(QPointF(10, 10), box), Qt::AlignLeft | Qt::AlignVCenter);
        painter.end();
        EXPECT_LT(programending::threadCpuMs() - before, 100);
        EXPECT_EQ(fitted.cut, c.cut);
        ASSERT_EQ(fitted.lines.size(), 2);
        EXPECT_EQ(fitted.lines.at(1), QStringLiteral("Leeds"));
        if (c.cut)
            EXPECT_EQ(whyNotItsStart(fitted.lines.at(0), c.line), QString());
        else
            EXPECT_TRUE(fitted.lines.at(0) == c.line);
    }
}

TEST_F(PreviewTest, AMissingLayoutGoesToTheTrapAndTheNumbersStillGoAtClose)
{
    // No 'Avery 9999.rpt' layout exists. Opening therefore gives two prompts, the first naming the
    // file, and the preview stays visible with no pages while the labels are still numbered.
    LabelRunState::instance().format->ltype = QStringLiteral("Avery 9999");
    labels({"Ann Lee", "Bob Roe"});
    auto *p = openPreview();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().first().contains(QLatin1String("Avery 9999.rpt")));
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->pageCount(), 0);
    EXPECT_EQ(firstLines(), (QVariantList{"1)  Ann Lee", "2)  Bob Roe"}));
    p->resize(100, 100); // no division by an unrecorded width, whatever happens
    close_label_preview();
    EXPECT_EQ(firstLines(), (QVariantList{"Ann Lee", "Bob Roe"}));
}

TEST_F(PreviewTest, TheWaitWindowTicksOnceIntoThePreview)
{
    labels({"Ann Lee"});
    bool seen = false;
    // The zero-delay timer fires inside show_the_label_preview's modal wait window, before the
    // preview is loaded. Calling Timer1_Timer once moves on to the preview without waiting out the
    // one-second interval.
    QTimer::singleShot(0, [&] {
        auto *wait = Screens::find<genrepwait_frm>(genrepwait_frm::formName());
        ASSERT_NE(wait, nullptr);
        seen = true;
        EXPECT_TRUE(wait->isModal());
        EXPECT_EQ(wait->size(), QSize(286, 93));
        EXPECT_EQ(wait->Image1->pixmap().size(), QSize(285, 92));
        EXPECT_EQ(wait->Timer1->interval(), 1000);
        EXPECT_TRUE(wait->Timer1->isActive());
        EXPECT_FALSE(Screens::isLoaded(PreviewLbls::formName()));
        wait->Timer1_Timer();
    });
    EXPECT_TRUE(show_the_label_preview());
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Screens::isLoaded(genrepwait_frm::formName()));
    EXPECT_TRUE(Screens::isVisible(PreviewLbls::formName()));
    EXPECT_EQ(firstLines(), QVariantList{"1)  Ann Lee"});

    // A second run while this one is open: the old preview goes with its numbers first.
    sql("DELETE FROM formula_tbl");
    labels({"Zed", "Yan"});
    QTimer::singleShot(0, [] { Screens::find<genrepwait_frm>(genrepwait_frm::formName())->Timer1_Timer(); });
    EXPECT_TRUE(show_the_label_preview());
    EXPECT_EQ(firstLines(), (QVariantList{"1)  Zed", "2)  Yan"}));
    close_label_preview();
    EXPECT_EQ(firstLines(), (QVariantList{"Zed", "Yan"}));
}

TEST_F(PreviewTest, ScreenshotForReview)
{
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    // Skipped unless the variable names a folder to save the shots in.
    if (dir.isEmpty())
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to look at the preview";
    for (int i = 1; i <= 40; ++i)
        sql("INSERT INTO formula_tbl VALUES (?, ?, ?, '', '', '', '', '')",
            {QStringLiteral("Contact %1").arg(i), QStringLiteral("%1 Main Street").arg(i), "Springfield 12345"});
    auto *p = openPreview();
    QTest::qWait(300);
    EXPECT_TRUE(p->grab().save(QDir(dir).filePath("previewlbls.png")));
    // Widened by half so the second shot shows the zoom following the width.
    p->resize(p->width() * 3 / 2, p->height());
    QTest::qWait(300);
    EXPECT_TRUE(p->grab().save(QDir(dir).filePath("previewlbls_wide.png")));
    EXPECT_TRUE(genrepwait_frm::picture().save(QDir(dir).filePath("genrepwait.png")));
}

} // namespace
