/*
 * Checks the about box as loaded: its labels, its timers and the scrolling credits, driven by
 * calling the two timer slots directly. Also checks the credit-line style parser, the
 * system-information button with no program on the PATH, the configurable support page, the input
 * dialog's OK and Cancel, and mouse_over_image's hit test. Screens come from Screens::load under
 * the CoreScreens fixture, whose prompts member collects every message shown, so tests assert on
 * that list instead of clicking through message boxes.
 */
#include "core/settings.h"
#include "core/ui/frmabout.h"
#include "core/ui/frminput.h"
#include "core/ui/mouse_over_image.h"
#include "core/ui/screens.h"
#include "corescreens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>

namespace {

using core::Screens;

class AboutTest : public CoreScreens {};

TEST_F(AboutTest, TheBoxShowsTitleVersionAndEmptyUnsetSettings)
{
    auto *about = Screens::load<core::frmAbout>(QStringLiteral("frmAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Lumenquill Wizard"));
    EXPECT_EQ(about->lblTitle->text(), QStringLiteral("Lumenquill Wizard"));
    EXPECT_TRUE(about->lblVersion->text().contains(
        QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+ Pre-release version$"))));
    EXPECT_TRUE(about->adm->text().isEmpty());
    EXPECT_TRUE(about->org->text().isEmpty());
    EXPECT_EQ(about->Label4->text(), QStringLiteral("Administrator : "));
    EXPECT_EQ(about->Label5->text(), QStringLiteral("Organisation : "));
    // The start timer waits 20,000 ms and is already running on load, while the credits timer
    // ticks every 50 ms but stays stopped until the start timer fires.
    EXPECT_EQ(about->init_tmr->interval(), 20000);
    EXPECT_TRUE(about->init_tmr->isActive());
    EXPECT_EQ(about->tmrcredits->interval(), 50);
    EXPECT_FALSE(about->tmrcredits->isActive());
}

TEST_F(AboutTest, CreditLineStyles)
{
    struct Row {
        const char *line;
        const char *text;
        bool bold, italic;
    };
    // Each row gives a raw credit line, the text expected once its trailing marker is removed, and
    // the expected flags: %b bold, %i italic, %l both. An unknown marker such as %x stays in the
    // text, and a line that is only a marker yields empty text.
    const Row rows[] = {{"Names%b", "Names", true, false},
                        {"Names%i", "Names", false, true},
                        {"Names%l", "Names", true, true},
                        {"Names%x", "Names%x", false, false},
                        {"Plain", "Plain", false, false},
                        {"", "", false, false},
                        {"%i", "", false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        const core::CreditStyle s = core::credit_style(QString::fromLatin1(row.line));
        EXPECT_EQ(s.text, QString::fromLatin1(row.text));
        EXPECT_EQ(s.bold, row.bold);
        EXPECT_EQ(s.italic, row.italic);
    }
}

TEST_F(AboutTest, TheCreditsStartAfterTheFirstTickAndDrawALineEveryTwentyOneSteps)
{
    auto *about = Screens::load<core::frmAbout>(QStringLiteral("frmAbout"));
    about->show();
    // Nine credit lines: index 6 is a rule of 51 underscores, and index 1 is padded on the left
    // with 50 spaces.
    ASSERT_EQ(about->credits().size(), 9);
    EXPECT_EQ(about->credits().at(6), QString(51, QLatin1Char('_')));
    EXPECT_TRUE(about->credits().at(1).startsWith(QString(50, QLatin1Char(' '))));
    EXPECT_FALSE(about->piccredits->isVisible());

    // The slot is called by hand rather than waiting 20 s; the first call shows the credits
    // picture and starts the credits timer.
    about->init_tmr_Timer();
    EXPECT_TRUE(about->piccredits->isVisible());
    EXPECT_TRUE(about->tmrcredits->isActive());
    about->init_tmr_Timer(); // later ticks change nothing
    // Twenty ticks only count: the counter reaches 20 and no line is drawn yet, so the canvas
    // captured next is the baseline.
    for (int i = 0; i < 20; ++i)
        about->tmrcredits_Timer();
    EXPECT_EQ(about->scrollCount(), 20);
    EXPECT_EQ(about->lineIndex(), 0);
    const QImage before = about->piccredits->canvas().toImage();
    about->tmrcredits_Timer(); // the 21st draws line 0
    EXPECT_EQ(about->lineIndex(), 1);
    EXPECT_EQ(about->scrollCount(), 0);
    EXPECT_NE(about->piccredits->canvas().toImage(), before);
    // Nine lines, then round again.
    for (int i = 0; i < 21 * 8; ++i)
        about->tmrcredits_Timer();
    EXPECT_EQ(about->lineIndex(), 0);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(AboutTest, SystemInfoWithoutAProgramSaysItIsUnavailable)
{
    // PATH points at a folder that does not exist, so the system-information program cannot be
    // found. It is restored right after the click so later tests get the real PATH back.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    auto *about = Screens::load<core::frmAbout>(QStringLiteral("frmAbout"));
    about->show();
    about->cmdSysInfo->click();
    qputenv("PATH", path);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("System Information Is Unavailable At This Time")});
}

TEST_F(AboutTest, TheSupportPageIsConfigurable)
{
    EXPECT_TRUE(core::frmAbout::support_page_url().endsWith(QStringLiteral("/lqx/support_online.asp")));
    core::save_setting(QStringLiteral("support_page_url"),
                       QStringLiteral("https://help.example.org/lqx/support_online.asp"));
    EXPECT_EQ(core::frmAbout::support_page_url(), QStringLiteral("https://help.example.org/lqx/support_online.asp"));
}

TEST_F(AboutTest, InputDialogReportsOkAndCancel)
{
    core::frmInput input;
    EXPECT_EQ(input.windowTitle(), QStringLiteral("Dialog Caption"));
    EXPECT_EQ(input.Label1->text(), QStringLiteral("Label1"));
    EXPECT_EQ(input.Text1->text(), QStringLiteral("Text1"));
    EXPECT_EQ(input.f, 0);
    input.show();
    input.Text1->clear();
    input.OKButton->click();
    EXPECT_EQ(input.f, 1);
    EXPECT_FALSE(input.isVisible()); // hidden, so the caller can read it
    EXPECT_TRUE(input.Text1->text().isEmpty());

    input.show();
    input.Text1->setText(QStringLiteral("typed"));
    input.CancelButton->click();
    EXPECT_EQ(input.f, 0);
    EXPECT_FALSE(input.isVisible());
}

TEST_F(AboutTest, MouseOverImageCountsTheEdges)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto *image = new QLabel(&window);
    image->setGeometry(10, 20, 40, 30);
    QPixmap overPix(4, 4), normalPix(4, 4);
    overPix.fill(Qt::red);
    normalPix.fill(Qt::blue);
    QLabel over, normal;
    over.setPixmap(overPix);
    normal.setPixmap(normalPix);
    window.show();
    // Offsets below are measured from the label's top-left in global coordinates, the form of
    // point mouse_over_image takes.
    const QPoint topLeft = image->mapToGlobal(QPoint(0, 0));

    struct Row {
        QPoint offset;
        bool isOver;
    };
    // The label is 40 by 30, yet offsets (0,0) and (40,30) both count as over, so the hit area
    // includes its far edges. One pixel past any edge, such as (41,30) or (0,-1), is outside.
    const Row rows[] = {{{0, 0}, true},   {{40, 30}, true}, {{41, 30}, false}, {{40, 31}, false},
                        {{-1, 0}, false}, {{20, 15}, true}, {{0, -1}, false}};
    for (const Row &row : rows) {
        const bool result = core::mouse_over_image(&window, image, &over, &normal, topLeft + row.offset);
        EXPECT_EQ(result, row.isOver) << row.offset.x() << "," << row.offset.y();
        // Each call also swaps the label's picture: the red over pixmap when inside, the blue
        // normal one otherwise.
        EXPECT_EQ(image->pixmap().toImage().pixelColor(0, 0), row.isOver ? QColor(Qt::red) : QColor(Qt::blue));
    }
}

} // namespace
