/*
 * Tests printing a label run. lprint_Click is driven against a PrintPrompts that records message
 * icons, the page count offered to each print dialog, and the run's printerclicked flag while the
 * dialog is up. It answers dialogs from a queue of jobs whose printer is a PDF file, and readPdf
 * checks the pages that come out. Most tests set the run state directly with afterRun. The last
 * one goes through the Formatter, Wizard, preview, delete and add screens, then prints 1000 labels
 * in whole and in part.
 */
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/ui/add.h"
#include "labels/ui/labelaudit.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"
#include "labels/ui/preview.h"
#include "labelsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <deque>

using core::Screens;
using namespace labels;

namespace {

// The scripted prompts, also keeping the icons and answering the print dialog with a whole job.
class PrintPrompts : public ScriptedPrompts {
public:
    core::MsgAnswer message(const QString &text, const QString &title, core::MsgButtons buttons,
                            core::MsgIcon icon) override
    {
        // Icons are recorded before the base class answers, so each icon lines up with its entry
        // in messages().
        icons.push_back(icon);
        return ScriptedPrompts::message(text, title, buttons, icon);
    }
    std::optional<core::PrintJob> printJob(const QString &title, int pageCount) override
    {
        dialogs.push_back(pageCount);
        // Taken while the dialog is up, so a test can see printerclicked set during it even when
        // it is cleared afterwards.
        flagInDialog = LabelRunState::instance().printerclicked;
        // An empty queue falls back to the base class's answer; a queued nullopt stands for
        // Cancel.
        if (jobs.empty())
            return ScriptedPrompts::printJob(title, pageCount);
        const auto job = jobs.front();
        jobs.pop_front();
        return job;
    }
    std::vector<core::MsgIcon> icons;
    std::deque<std::optional<core::PrintJob>> jobs;
    QList<int> dialogs; // page counts offered
    bool flagInDialog = false;
};

class PrintTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        core::Prompts::install(&pp);
        LabelRunState::instance() = {};
        // The printer check answers yes, so no test depends on the machine's printers unless it
        // sets its own check.
        set_printer_check([] { return true; });
    }
    void TearDown() override
    {
        // An empty check restores the machine's own answer for the tests that follow.
        set_printer_check({});
        LabelsTest::TearDown();
    }
    // The state a sheet run leaves, on a layout of the program folder.
    void afterRun(int n, const QString &ltype = QStringLiteral("Avery 5160"))
    {
        LabelRunState &s = LabelRunState::instance();
        LabelFormat f;
        f.ltype = ltype;
        f.lsize = QStringLiteral("size");
        s.format = f;
        s.label_format_name = QStringLiteral("Post");
        s.label_print_marker = QStringLiteral("strselectionl");
        // The layout path points into the program folder, so a test can copy or remove the .rpt
        // file there.
        s.label_report_path = homeFile(ltype + QStringLiteral(".rpt"));
        for (int i = 1; i <= n; ++i)
            sql("INSERT INTO formula_tbl VALUES (?, ?, '', '', '', '', '', '')",
                {QStringLiteral("Name%1").arg(i), QStringLiteral("Town%1").arg(i)});
    }
    static core::PrintJob job(const QString &path, int copies = 1, int from = 0, int to = 0)
    {
        core::PrintJob j;
        j.printer = path;
        j.copies = copies;
        j.fromPage = from;
        j.toPage = to;
        return j;
    }
    static QStringList texts(const QList<PdfPage> &pages)
    {
        QStringList out;
        for (const PdfPage &p : pages)
            out << p.text();
        return out;
    }
    PrintPrompts pp;
};

TEST_F(PrintTest, NoPrinterSaysSoAndPrintsNothing)
{
    afterRun(3);
    Screens::show(PreviewLbls::formName());
    set_printer_check([] { return false; });
    // The check fails before any dialog opens. The result is one critical message with its title,
    // no page count offered, and the preview closed with its numbers stripped.
    lprint_Click();
    ASSERT_EQ(pp.messages(), QStringList{"No printer installed in the machine!"});
    EXPECT_EQ(pp.titles(), QStringList{"Printer not Found."});
    EXPECT_EQ(pp.icons.front(), core::MsgIcon::Critical);
    EXPECT_TRUE(pp.dialogs.isEmpty());
    EXPECT_FALSE(LabelRunState::instance().printerclicked);
    // The preview went, and its numbers with it.
    EXPECT_FALSE(Screens::isLoaded(PreviewLbls::formName()));
    EXPECT_EQ(formulaRows().at(0).at(0), QStringLiteral("Name1"));
}

TEST_F(PrintTest, WithoutASystemPrinterTheDialogPrintsToAPdfFile)
{
    set_printer_check({}); // the machine's own answer, whatever printers it has
    afterRun(3);
    Screens::show(PreviewLbls::formName());
    const QString pdf = homeFile(QStringLiteral("labels.pdf"));
    pp.jobs.push_back(job(pdf));
    lprint_Click();
    EXPECT_TRUE(pp.messages().isEmpty()) << pp.messages().join("|").toStdString();
    // Three labels make one page, so the dialog is offered a count of 1 and the PDF holds each
    // name and town in order.
    EXPECT_EQ(pp.dialogs, QList<int>{1});
    const QList<PdfPage> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 1);
    QStringList words;
    for (const PdfWord &w : pages[0].words)
        words << w.text;
    EXPECT_EQ(words, (QStringList{"Name1", "Town1", "Name2", "Town2", "Name3", "Town3"}));
}

TEST_F(PrintTest, CancelPrintsNothingAndAnEmptyMarkerOffersARun)
{
    afterRun(3);
    pp.jobs.push_back(std::nullopt);
    lprint_Click();
    EXPECT_EQ(pp.dialogs, QList<int>{1});
    // printerclicked is set while the dialog shows and cleared once it is cancelled.
    EXPECT_TRUE(pp.flagInDialog);
    EXPECT_FALSE(LabelRunState::instance().printerclicked);
    EXPECT_TRUE(pp.messages().isEmpty());

    // An empty marker means no run was made. Answering No to the offer opens no dialog and loads
    // no wizard.
    LabelRunState::instance().label_print_marker.clear();
    pp.answer(core::MsgAnswer::No);
    lprint_Click();
    EXPECT_EQ(pp.lastMessage(),
              QStringLiteral("You have not generated the labels yet. Would you like to generate labels now?"));
    EXPECT_EQ(pp.dialogs.size(), 1);
    EXPECT_FALSE(Screens::isLoaded(Labels::formName()));
}

TEST_F(PrintTest, ALayoutGoneSinceTheRunGoesToTheTrap)
{
    // The layout is copied to Mine.rpt, the run is made on it, and then the file is removed, so
    // the run's report path is gone at print time. Two prompts follow, the first naming that path,
    // and no PDF is written.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/programfolder/Avery 5160.rpt"), homeFile(QStringLiteral("Mine.rpt"))));
    afterRun(3, QStringLiteral("Mine"));
    ASSERT_TRUE(QFile::remove(homeFile(QStringLiteral("Mine.rpt"))));
    const QString pdf = homeFile(QStringLiteral("out.pdf"));
    pp.jobs.push_back(job(pdf));
    lprint_Click();
    ASSERT_EQ(pp.messages().size(), 2);
    EXPECT_TRUE(pp.messages().first().contains(homeFile(QStringLiteral("Mine.rpt"))));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(LabelRunState::instance().printerclicked);
}

TEST_F(PrintTest, RangeAndCopiesAreDrawnCollatedAndRepeatable)
{
    afterRun(70); // three pages of 30
    Screens::show(PreviewLbls::formName());
    const QString all1 = homeFile(QStringLiteral("all1.pdf"));
    const QString all2 = homeFile(QStringLiteral("all2.pdf"));
    const QString part = homeFile(QStringLiteral("part.pdf"));
    pp.jobs.push_back(job(all1));
    pp.jobs.push_back(job(all2));
    // Two copies of pages 2 to 3, collated, come out as pages 2, 3, 2, 3.
    pp.jobs.push_back(job(part, 2, 2, 3));
    lprint_Click();
    lprint_Click();
    lprint_Click();
    EXPECT_TRUE(pp.messages().isEmpty()) << pp.messages().join("|").toStdString();
    // Each dialog is offered all three pages, since 70 labels at 30 a sheet make 30, 30 and 10.
    EXPECT_EQ(pp.dialogs, (QList<int>{3, 3, 3}));
    const QStringList all = texts(readPdf(all1));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(texts(readPdf(all2)), all);
    EXPECT_TRUE(all[0].startsWith(QStringLiteral("Name1 Town1 Name2 Town2")));
    // No digit followed by ')' appears, so printed labels carry no preview numbers.
    EXPECT_FALSE(all.join(' ').contains(QRegularExpression(QStringLiteral("\\d\\)"))));
    EXPECT_EQ(texts(readPdf(part)), (QStringList{all[1], all[2], all[1], all[2]}));
}

TEST_F(PrintTest, ThousandContactsFromTheFormatterToPaper)
{
    makeTable(QStringLiteral("Clients"),
              {QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral("City"), QStringLiteral("Zip")});
    {
        QSqlQuery q(db());
        // One transaction covers the thousand inserts. Zero padding to four digits gives names
        // like 'Contact 0001'.
        db().transaction();
        q.prepare(QStringLiteral("INSERT INTO Clients (Name, Street, City, Zip, lqx_status, lqx_RecDate) VALUES "
                                 "(?, ?, ?, ?, 'new', '2024-05-01 10:00:00')"));
        for (int i = 1; i <= 1000; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            q.addBindValue(QStringLiteral("Contact %1").arg(n));
            q.addBindValue(QStringLiteral("%1 Street").arg(i));
            q.addBindValue(QStringLiteral("City%1").arg(i));
            q.addBindValue(QStringLiteral("Z%1").arg(i));
            ASSERT_TRUE(q.exec());
        }
        db().commit();
    }
    // Label Formatter: Name / Street / City,Zip, New "Post" on the 30-per-sheet Letter stock.
    LabelPref *page = composePostFormat();
    // The name is queued for the input prompt that Command7 opens.
    pp.answerInput(QStringLiteral("Post"));
    QTest::mouseClick(page->Command7, Qt::LeftButton);
    settle();
    ASSERT_EQ(scalar("SELECT ltype FROM lbl_save WHERE recdesc = 'Post'").toString(), QStringLiteral("Avery 5160"));

    // Label Wizard: "Post", complete list, OK; the wait window ticks into the preview.
    Screens::show(Labels::formName());
    auto *w = Screens::find<Labels>(Labels::formName());
    const int i = w->Tablelist_c->findText(QStringLiteral("Post"));
    w->Tablelist_c->setCurrentIndex(i);
    // activated is emitted by hand because setCurrentIndex does not send it.
    Q_EMIT w->Tablelist_c->activated(i);
    QTest::mouseClick(w->Check1, Qt::LeftButton);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    ASSERT_TRUE(pp.messages().isEmpty()) << pp.messages().join("|").toStdString();
    auto *preview = Screens::find<PreviewLbls>(PreviewLbls::formName());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(formulaRows().at(999).at(0), QStringLiteral("1000)  Contact 1000"));
    // 1000 labels at 30 a sheet make 33 full sheets and 10 labels on the 34th.
    EXPECT_EQ(preview->pageCount(), 34);

    // Delete Label: label 2 goes.
    QTest::mouseClick(preview->Delete_b, Qt::LeftButton);
    auto *audit = Screens::find<labelaudit_frm>(labelaudit_frm::formName());
    ASSERT_NE(audit, nullptr);
    ASSERT_EQ(audit->preview_li->count(), 1000);
    // Row 1 of the list, the second label (Contact 0002), is clicked at its item's centre, then
    // deleted and submitted.
    QTest::mouseClick(audit->preview_li->viewport(), Qt::LeftButton, {},
                      audit->preview_li->visualItemRect(audit->preview_li->item(1)).center());
    QTest::mouseClick(audit->Delete_b, Qt::LeftButton);
    QTest::mouseClick(audit->Submit_b, Qt::LeftButton);
    EXPECT_EQ(pp.lastMessage(), QStringLiteral("Refreshing data. Please wait..."));
    settle();
    EXPECT_EQ(formulaRows().size(), 999);
    // With Contact 0002 gone, the second row is renumbered as '2)  Contact 0003'.
    EXPECT_EQ(formulaRows().at(1).at(0), QStringLiteral("2)  Contact 0003"));

    // Add Label: "Extra" is label 1000.
    QTest::mouseClick(preview->add_b, Qt::LeftButton);
    auto *more = Screens::find<addlabel_frm>(addlabel_frm::formName());
    ASSERT_NE(more, nullptr);
    QTest::keyClicks(more->line[0], QStringLiteral("Extra"));
    QTest::mouseClick(more->Add_b, Qt::LeftButton);
    settle();
    EXPECT_EQ(formulaRows().size(), 1000);
    // Added after the 999 left, Extra becomes label 1000, so the page count stays at 34.
    EXPECT_EQ(formulaRows().at(999).at(0), QStringLiteral("1000)  Extra"));

    // Labels > Print to a PDF, all pages, then two copies of pages 2 to 3.
    const QString pdf = homeFile(QStringLiteral("post.pdf"));
    const QString part = homeFile(QStringLiteral("part.pdf"));
    pp.jobs.push_back(job(pdf));
    pp.jobs.push_back(job(part, 2, 2, 3));
    lprint_Click();
    // The first print closes the preview, and the second runs without it.
    EXPECT_FALSE(Screens::isLoaded(PreviewLbls::formName()));
    lprint_Click();
    EXPECT_EQ(pp.messages().size(), 2) << pp.messages().join("|").toStdString(); // the two refreshes
    const QList<PdfPage> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 34);
    for (int p = 0; p < 34; ++p) {
        // 612 points is 8.5 inches at 72 points an inch.
        EXPECT_NEAR(pages[p].size.width(), 612, 0.5);
        int labelsOnPage = 0;
        for (const PdfWord &word : pages[p].words)
            labelsOnPage += word.text == QLatin1String("Contact") || word.text == QLatin1String("Extra");
        EXPECT_EQ(labelsOnPage, p < 33 ? 30 : 10) << "page " << p + 1;
    }
    const QList<PdfWord> &first = pages[0].words;
    ASSERT_GE(first.size(), 10);
    EXPECT_EQ(first[0].text + ' ' + first[1].text, QStringLiteral("Contact 0001"));
    // Label 2 sits one pitch to the right of label 1, on its line.
    const auto word = [&first](const QString &t) {
        for (const PdfWord &w : first)
            if (w.text == t)
                return w.box;
        return QRectF();
    };
    // After the delete, label 2 is Contact 0003. 69.85 mm at 72/25.4 points per mm is about 198
    // points.
    EXPECT_NEAR(word(QStringLiteral("0003")).left() - word(QStringLiteral("0001")).left(), 69.85 * kPtPerMm, 1.0);
    EXPECT_NEAR(word(QStringLiteral("0003")).top(), word(QStringLiteral("0001")).top(), 0.5);
    EXPECT_EQ(pages[33].words.last().text, QStringLiteral("Extra"));
    QStringList all = texts(pages);
    // No number followed by ')' survives on paper.
    EXPECT_FALSE(all.join(' ').contains(QRegularExpression(QStringLiteral("\\b\\d+\\)"))));
    EXPECT_EQ(texts(readPdf(part)), (QStringList{all[1], all[2], all[1], all[2]}));
}

} // namespace
