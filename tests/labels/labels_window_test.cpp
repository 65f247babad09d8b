/*
 * Drives the Labels window through Screens: listing saved formats and mail dates, filling the
 * filter boxes, refusing runs in a fixed order of checks, and sending a run either to a label
 * printer or to the sheet preview and printing. The fixture resets the shared LabelRunState,
 * uninstalls any printer, fixes the clock and creates a Clients table. `prompts` records every
 * message and supplies queued answers for inputs and print-dialog paths. Most tests then inspect
 * formula_tbl rows, LabelRunState and whether the window is still loaded after settle.
 */
#include "core/help.h"
#include "core/ui/screens.h"
#include "labels/labelprinter.h"
#include "labels/labelrun.h"
#include "labels/ui/add.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"
#include "labels/ui/preview.h"
#include "labelsfixture.h"
#include "platform/clock.h"
#include "platform/sqldb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using core::Screens;
namespace sql = platform::sql;
using namespace labels;

namespace {

class LabelsWindowTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        // Tests read this singleton after a run, so values from an earlier test must not leak in.
        LabelRunState::instance() = {};
        // With no printer installed, a Dymo run reports the printer missing unless a test installs
        // one.
        LabelPrinter::install(nullptr);
        // The fixed clock makes the To date default to 20 May 2024.
        platform::Clock::setFixed(QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
        makeTable(QStringLiteral("Clients"),
                  {QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral("City"), QStringLiteral("Zip")});
    }
    void TearDown() override
    {
        LabelPrinter::install(nullptr);
        LabelsTest::TearDown();
    }
    Labels *open()
    {
        Screens::show(Labels::formName());
        auto *w = Screens::find<Labels>(Labels::formName());
        EXPECT_NE(w, nullptr);
        return w;
    }
    void choose(Labels *w, const QString &format)
    {
        const int i = w->Tablelist_c->findText(format);
        // Index 0 is the "Select Label format" placeholder, so a real format must be found above
        // it.
        ASSERT_GT(i, 0);
        w->Tablelist_c->setCurrentIndex(i);
        // setCurrentIndex alone does not emit activated, which is the signal that fills the
        // filters.
        Q_EMIT w->Tablelist_c->activated(i);
    }
    void contacts(int n)
    {
        // Rows are numbered from 1. Each is marked new and received on 1 May 2024, before the
        // fixed clock date.
        for (int i = 1; i <= n; ++i)
            addRow(QStringLiteral("Clients"), {{"Name", QStringLiteral("Name%1").arg(i)},
                                               {"Street", QStringLiteral("Street%1").arg(i)},
                                               {"City", QStringLiteral("City%1").arg(i)},
                                               {"Zip", QStringLiteral("Zip%1").arg(i)},
                                               {"lqx_status", "new"},
                                               {"lqx_RecDate", "2024-05-01 10:00:00"}});
    }
    static bool previewOpen() { return Screens::isLoaded(PreviewLbls::formName()); }
};

TEST_F(LabelsWindowTest, WithoutFormatsTheWindowSaysSoAndCloses)
{
    auto *w = open();
    EXPECT_FALSE(w->formatsFound());
    // Activation is where a window with no formats prompts and closes. settle lets the deferred
    // close take effect.
    w->Form_Activate();
    EXPECT_EQ(prompts.messages(), QStringList{"Configure Label format before generating labels"});
    settle();
    EXPECT_FALSE(Screens::isLoaded(Labels::formName()));
}

TEST_F(LabelsWindowTest, LoadListsFormatsAndDatesAndChoosingFillsTheFilters)
{
    // The From date is the earliest mail of the accounts' mail tables.
    sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("inbox1"));
    sql("INSERT INTO email_tbl (query, email, table_name) VALUES ('q', 'a@example.com', 'inbox1')");
    // The earlier of these two mails, 2 March, becomes the From date.
    sql("INSERT INTO inbox1 (lqx_recdate) VALUES ('2024-03-02 08:00:00'), ('2024-04-01 08:00:00')");
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    makeTable(QStringLiteral("Firms"), {QStringLiteral("Company")});
    saveFormat(QStringLiteral("Firm"), QStringLiteral("Firms"), QStringLiteral("Avery 5160"), {"Company"});
    auto *w = open();
    // Three entries: the placeholder and the two saved formats.
    EXPECT_EQ(w->Tablelist_c->count(), 3);
    EXPECT_EQ(w->Tablelist_c->itemText(0), QStringLiteral("Select Label format"));
    // tablelist_ch runs parallel to Tablelist_c, so index 2 holds the table of the second format.
    EXPECT_EQ(w->tablelist_ch->itemText(2), QStringLiteral("Firms"));
    EXPECT_EQ(w->DTP1->date(), QDate(2024, 3, 2));
    EXPECT_EQ(w->DTP3->date(), QDate(2024, 5, 20));
    EXPECT_EQ(w->field_c[2]->currentText(), QStringLiteral("Filter 3"));

    choose(w, QStringLiteral("Post"));
    // Five entries: a placeholder plus the four Clients columns.
    EXPECT_EQ(w->field_c[1]->count(), 5);
    w->field_c[1]->setCurrentIndex(3);
    // Choosing another format refills every filter and resets it to the placeholder, discarding
    // the index set above.
    choose(w, QStringLiteral("Firm"));
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(w->field_c[k]->count(), 2);
        EXPECT_EQ(w->field_c[k]->itemText(1), QStringLiteral("Company"));
        EXPECT_EQ(w->field_c[k]->currentIndex(), 0);
    }
    w->Tablelist_c->setFocus();
    // A typed key leaves the format list at the placeholder and does not refill the filters, which
    // still hold Firm's two entries.
    QTest::keyClick(w->Tablelist_c, Qt::Key_P);
    EXPECT_EQ(w->Tablelist_c->currentIndex(), 0);
    EXPECT_EQ(w->field_c[0]->count(), 2);

    // Details refuses without a chosen format and opens only once one is chosen.
    QTest::mouseClick(w->Details, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select a format to view details."));
    EXPECT_FALSE(Screens::isLoaded(Details_frm::formName()));
    choose(w, QStringLiteral("Firm"));
    QTest::mouseClick(w->Details, Qt::LeftButton);
    auto *details = Screens::find<Details_frm>(Details_frm::formName());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->field[0]->text(), QStringLiteral("Company"));
}

TEST_F(LabelsWindowTest, ChecksRefuseInOrderWithTheirFocus)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    auto *w = open();
    // No format is chosen, so the table check fires first even though the dates are valid.
    w->DTP1->setDate(QDate(2024, 5, 20));
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please select table name"));
    // The check allows for no focus widget at all, as well as focus on the format list.
    EXPECT_TRUE(w->Tablelist_c->hasFocus() || QApplication::focusWidget() == nullptr ||
                w->focusWidget() == w->Tablelist_c);

    choose(w, QStringLiteral("Post"));
    // A From date one day after the fixed clock date is refused when Check1 is on.
    w->DTP1->setDate(QDate(2024, 5, 21));
    w->Check1->setChecked(true);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Improper from date"));

    w->DTP1->setDate(QDate(2024, 5, 20));
    w->Check1->setChecked(false);
    w->field_c[0]->setCurrentIndex(1);
    w->val_t[0]->setText(QStringLiteral("A"));
    w->field_c[1]->setCurrentIndex(2);
    // A value of only spaces counts as empty, and focus moves to that value box.
    w->val_t[1]->setText(QStringLiteral("  "));
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Please enter value"));
    EXPECT_EQ(w->focusWidget(), w->val_t[1]);

    // Resetting the filter to its placeholder drops the need for a value.
    w->field_c[1]->setCurrentIndex(0);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("Please specify the mail-receipt period.")));
    // Four runs give four messages, one per check, and none of them writes formula rows.
    EXPECT_EQ(prompts.messages().size(), 4);
    EXPECT_TRUE(formulaRows().isEmpty());
}

TEST_F(LabelsWindowTest, AFormatDeletedMeanwhileSendsTheUserToThePreferences)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    auto *w = open();
    choose(w, QStringLiteral("Post"));
    w->Check1->setChecked(true);
    // The format vanishes after it was chosen, so the run must find it missing rather than trust
    // the list.
    sql("DELETE FROM lbl_save");
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(), QStringList{"Please configure Label preference"});
    EXPECT_TRUE(Screens::isLoaded(LabelPref::formName()));
    // Reactivating the window neither closes it nor prompts again, because formats are still
    // listed.
    w->Form_Activate();
    settle();
    EXPECT_TRUE(Screens::isLoaded(Labels::formName()));
    EXPECT_EQ(prompts.messages().size(), 1);
}

TEST_F(LabelsWindowTest, NoRecordsKeepsTheWindowAndEmptiesTheLabels)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    // A leftover formula row must be cleared even when the query finds nothing.
    sql("INSERT INTO formula_tbl VALUES ('old','','','','','','','')");
    auto *w = open();
    choose(w, QStringLiteral("Post"));
    // The From date of 10 May puts the single contact, received 1 May, outside the period.
    w->DTP1->setDate(QDate(2024, 5, 10));
    contacts(1); // received 1 May, before the period
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(), QStringList{"No records for this query"});
    EXPECT_TRUE(formulaRows().isEmpty());
    EXPECT_FALSE(LabelRunState::instance().print_enabled);
    settle();
    EXPECT_TRUE(Screens::isVisible(Labels::formName()));
}

TEST_F(LabelsWindowTest, LabelPrinterRunPrintsEveryLabelOrSaysItIsMissing)
{
    // The third field joins two columns, so each label ends with one line holding the city and the
    // zip.
    saveFormat(QStringLiteral("Roll"), QStringLiteral("Clients"), QStringLiteral("DYMO 30252"),
               {"Name", "Street", "City,Zip"});
    contacts(3);
    auto *w = open();
    choose(w, QStringLiteral("Roll"));
    w->Check1->setChecked(true);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(), QStringList{"Dymo has not been installed in your system"});
    // The three formula rows are written before the missing printer is found, and no print marker
    // is set.
    EXPECT_EQ(formulaRows().size(), 3);
    EXPECT_EQ(LabelRunState::instance().label_print_marker, QString());
    settle();
    EXPECT_TRUE(Screens::isVisible(Labels::formName()));

    // The label file is named by the type text, found without regard to case.
    QFile::copy(homeFile(QStringLiteral("Dymo 30252")), homeFile(QStringLiteral("DYMO 30252")));
    const QString pdf = homeFile(QStringLiteral("roll.pdf"));
    PdfLabelPrinter printer(pdf);
    // With a printer installed, the same run prints and then closes the window.
    LabelPrinter::install(&printer);
    prompts.clear();
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
    const QList<PdfPage> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 3);
    // "City,Zip" prints as "City3 Zip3" on the last of the three pages.
    EXPECT_EQ(pages[2].text(), QStringLiteral("Name3 Street3 City3 Zip3"));
    EXPECT_FALSE(LabelRunState::instance().print_enabled);
    settle();
    EXPECT_FALSE(Screens::isLoaded(Labels::formName()));
}

TEST_F(LabelsWindowTest, TheMachinesLabelPrinterIsThePrintDialogAPdfFileIncluded)
{
    saveFormat(QStringLiteral("Roll"), QStringLiteral("Clients"), QStringLiteral("Dymo 30252"),
               {"Name", "Street", "City,Zip"});
    contacts(2);
    install_system_label_printer();
    // The guard restores the printer check and uninstalls the printer even when an assertion ends
    // the test early.
    const auto restore = qScopeGuard([] {
        set_printer_check({});
        LabelPrinter::install(nullptr);
    });
    auto *w = open();
    choose(w, QStringLiteral("Roll"));
    w->Check1->setChecked(true);
    // A failing printer check gives the same missing-printer message as having no printer at all.
    set_printer_check([] { return false; });
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_EQ(prompts.messages(), QStringList{"Dymo has not been installed in your system"});

    set_printer_check({});
    prompts.clear();
    const QString pdf = homeFile(QStringLiteral("roll.pdf"));
    prompts.answerPath(pdf); // the print dialog's file
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
    const QList<PdfPage> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1].text(), QStringLiteral("Name2 Street2 City2 Zip2"));
}

TEST_F(LabelsWindowTest, ASheetTypeWithoutLayoutIsNamedAndNothingIsShown)
{
    saveFormat(QStringLiteral("Odd"), QStringLiteral("Clients"), QStringLiteral("Avery 9999"), {"Name"});
    contacts(2);
    auto *w = open();
    choose(w, QStringLiteral("Odd"));
    w->Check1->setChecked(true);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    // The first of the two messages names the missing .rpt layout under the home directory. No
    // preview opens, and the window stays visible.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().first().contains(homeFile(QStringLiteral("Avery 9999.rpt"))));
    EXPECT_FALSE(previewOpen());
    EXPECT_FALSE(LabelRunState::instance().print_enabled);
    settle();
    EXPECT_TRUE(Screens::isVisible(Labels::formName()));
}

TEST_F(LabelsWindowTest, FromTheFormatterToLabelsOnASheet)
{
    // Label Formatter: Name / Street / City,Zip, New "Post" on 5160.
    LabelPref *page = composePostFormat();
    // The queued answer names the format for the formatter's save prompt.
    prompts.answerInput(QStringLiteral("Post"));
    QTest::mouseClick(page->Command7, Qt::LeftButton);
    settle();
    // lbl_save stores the sheet type and the combined third field exactly as composed.
    ASSERT_EQ(scalar("SELECT ltype || '|' || field3 FROM lbl_save WHERE recdesc = 'Post'").toString(),
              QStringLiteral("Avery 5160|City,Zip"));

    contacts(35);
    auto *w = open();
    choose(w, QStringLiteral("Post"));
    QTest::mouseClick(w->Check1, Qt::LeftButton);
    // Return reaches OK only because it is the default button.
    QTest::keyClick(w, Qt::Key_Return); // OK is the default button
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join("|").toStdString();
    const LabelRunState &s = LabelRunState::instance();
    // A sheet run records its layout, marker and format name, and enables printing.
    EXPECT_EQ(s.label_report_path, homeFile(QStringLiteral("Avery 5160.rpt")));
    EXPECT_EQ(s.label_print_marker, QStringLiteral("strselectionl"));
    EXPECT_EQ(s.label_format_name, QStringLiteral("Post"));
    EXPECT_TRUE(s.print_enabled);
    settle();
    EXPECT_FALSE(Screens::isLoaded(Labels::formName()));

    ASSERT_TRUE(previewOpen());
    // Formula rows carry a running number, so the 35th row, at index 34, starts "35)".
    EXPECT_EQ(formulaRows().at(34).at(0), QStringLiteral("35)  Name35"));
    close_label_preview();
    const QString pdf = homeFile(QStringLiteral("sheet.pdf"));
    prompts.answerPath(pdf);
    // 35 labels at 30 per Letter-width page (612 pt) give two pages: the first full, the second
    // starting at label 31.
    ASSERT_TRUE(print_label_sheets());
    const QList<PdfPage> pages = readPdf(pdf);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_NEAR(pages[0].size.width(), 612, 0.5);
    QStringList expected;
    for (int i = 1; i <= 30; ++i)
        expected << QStringLiteral("Name%1 Street%1 City%1 Zip%1").arg(i);
    EXPECT_EQ(pages[0].text(), expected.join(QLatin1Char(' ')));
    EXPECT_TRUE(pages[1].text().startsWith(QStringLiteral("Name31 Street31 City31 Zip31")));
}

} // namespace

namespace {

TEST_F(LabelsWindowTest, PrinterBranchCancelledPrintsNothingAndShowsThePreview)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    contacts(2);
    // printerclicked sends the run to the print dialog instead of leaving printing to the preview.
    LabelRunState::instance().printerclicked = true;
    auto *w = open();
    choose(w, QStringLiteral("Post"));
    w->Check1->setChecked(true);
    // An empty path stands for Cancel. The answer must be consumed, the preview shown, and the
    // window hidden but still loaded.
    prompts.answerPath(QString()); // the print dialog's Cancel
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_FALSE(prompts.pending());
    EXPECT_TRUE(previewOpen());
    EXPECT_FALSE(LabelRunState::instance().print_enabled);
    EXPECT_TRUE(Screens::isLoaded(Labels::formName()));
    EXPECT_FALSE(Screens::isVisible(Labels::formName()));
}

TEST_F(LabelsWindowTest, F1AnywhereOpensHelpTwelve)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    QStringList pages;
    core::set_help_viewer([&pages](const QString &page) { pages << page; });
    auto *w = open();
    w->activateWindow();
    // The key event must reach an active window for the shortcut to be seen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->val_t[2]->setFocus();
    QTest::keyClick(w->val_t[2], Qt::Key_F1);
    // The viewer hook is cleared before the assertions, since a failed ASSERT would skip any later
    // reset.
    core::set_help_viewer({});
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first(), core::help_page(12));
}

} // namespace
