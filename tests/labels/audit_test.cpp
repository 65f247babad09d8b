/*
 * Drives the label audit dialog and the add-label dialog through the label preview, using
 * simulated clicks and keys, and checks both the lists shown and the rows stored in formula_tbl.
 * Each test seeds formula_tbl with numbered labels and opens the preview screen. It opens the
 * audit dialog from the preview's Delete button, marks rows, and then deletes, submits or cancels.
 * A submit should rewrite the table in one step and refresh the preview. A failed submit should
 * leave every row as it was.
 */
#include "core/ui/screens.h"
#include "labels/labelrun.h"
#include "labels/ui/labelaudit.h"
#include "labels/ui/preview.h"
#include "labelsfixture.h"
#include "support/mainwindowplace.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using core::Screens;
using namespace labels;

namespace {

// Fixture helpers seed rows, open screens by form name, and read back both the widgets and the
// table.
class AuditTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        // Every test here works on a preview that is already running. That is why stored first
        // lines read as "n)  text" until the preview is closed.
        startPostRun();
    }
    // Inserts n labels as "L<i>", "Street<i>", "Town". Row 2 has an empty third line so the line-3
    // view shows a gap, for example "Town", "", "Town" for n = 3.
    void labels(int n)
    {
        for (int i = 1; i <= n; ++i)
            sql("INSERT INTO formula_tbl VALUES (?, ?, ?, '', '', '', '', '')",
                {QStringLiteral("L%1").arg(i), QStringLiteral("Street%1").arg(i), i == 2 ? "" : "Town"});
    }
    // Collects the first column of each stored row, in the order formulaRows gives.
    QStringList firstLines() const
    {
        QStringList out;
        for (const QStringList &row : formulaRows())
            out << row.at(0);
        return out;
    }
    static QStringList entries(const QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // Shows the preview form, loading it if needed, and returns the instance registered under its
    // form name.
    PreviewLbls *preview()
    {
        Screens::show(PreviewLbls::formName());
        return Screens::find<PreviewLbls>(PreviewLbls::formName());
    }
    // The preview's Delete button opens the audit dialog. The result is null if no audit form got
    // registered, so callers assert on it.
    labelaudit_frm *openAudit()
    {
        QTest::mouseClick(preview()->Delete_b, Qt::LeftButton);
        return Screens::find<labelaudit_frm>(labelaudit_frm::formName());
    }
    // QComboBox::setCurrentIndex does not emit activated, which only a user pick fires. Emitting
    // it by hand makes the dialog relist the chosen line.
    static void key(labelaudit_frm *a, int index)
    {
        a->kfield_c->setCurrentIndex(index);
        Q_EMIT a->kfield_c->activated(index);
    }
    // Ctrl-clicks the centre of each row so that earlier marks stay selected. An empty list marks
    // nothing.
    static void mark(labelaudit_frm *a, const QList<int> &rows)
    {
        for (int r : rows)
            QTest::mouseClick(a->preview_li->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              a->preview_li->visualItemRect(a->preview_li->item(r)).center());
    }
};

TEST_F(AuditTest, OpeningListsLabelsAndTheirLines)
{
    labels(3);
    auto *a = openAudit();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isModal());
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Label Audit"));
    // Index 0 lists "Label n" entries, and indexes 1 to 8 pick one of the eight label lines.
    EXPECT_EQ(a->kfield_c->count(), 9);
    EXPECT_EQ(a->kfield_c->itemText(8), QStringLiteral("Label line 8"));
    EXPECT_EQ(entries(a->preview_li), (QStringList{"Label 1", "Label 2", "Label 3"}));
    EXPECT_EQ(entries(a->lineno_li), (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(a->preview_li->selectedItems().isEmpty());
    key(a, 1);
    EXPECT_EQ(entries(a->preview_li), (QStringList{"1)  L1", "2)  L2", "3)  L3"}));
    key(a, 3);
    EXPECT_EQ(entries(a->preview_li), (QStringList{"Town", "", "Town"}));

    // Select All, Reverse, Deselect All.
    QTest::mouseClick(a->Select_b, Qt::LeftButton);
    EXPECT_EQ(a->preview_li->selectedItems().size(), 3);
    a->preview_li->item(1)->setSelected(false);
    // With all three selected and row 1 cleared, Reverse must leave only row 1 selected.
    QTest::mouseClick(a->Reverse_b, Qt::LeftButton);
    ASSERT_EQ(a->preview_li->selectedItems().size(), 1);
    EXPECT_EQ(a->preview_li->row(a->preview_li->selectedItems().first()), 1);
    QTest::mouseClick(a->dselect_b, Qt::LeftButton);
    EXPECT_TRUE(a->preview_li->selectedItems().isEmpty());
}

TEST_F(AuditTest, DeleteAndSubmitCases)
{
    // One row of the table-driven test. listAfter also gives the expected line numbers once "Label
    // " is stripped from it.
    struct Case {
        const char *name;
        QList<int> marked;     // rows of the list marked before Delete
        QStringList listAfter; // "Label n" entries after Delete
        QString message;       // after Delete
        QStringList stored;    // formula1 after Submit
    };
    const QList<Case> cases = {
        {"labels 2 and 4", {1, 3}, {"Label 1", "Label 3", "Label 5"}, {}, {"1)  L1", "2)  L3", "3)  L5"}},
        {"all marked", {0, 1, 2, 3, 4}, {"Label 5"}, "Cannot delete all records.", {"1)  L5"}},
        {"nothing removed",
         {},
         {"Label 1", "Label 2", "Label 3", "Label 4", "Label 5"},
         {},
         {"1)  L1", "2)  L2", "3)  L3", "4)  L4", "5)  L5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh five-row table, so the cases do not depend on each other.
        sql("DELETE FROM formula_tbl");
        labels(5);
        prompts.clear();
        auto *a = openAudit();
        ASSERT_NE(a, nullptr);
        mark(a, c.marked);
        QTest::mouseClick(a->Delete_b, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), c.message);
        key(a, 1); // a relisting keeps the lists in step
        key(a, 0);
        EXPECT_EQ(entries(a->preview_li), c.listAfter);
        QStringList numbers = c.listAfter;
        numbers.replaceInStrings(QStringLiteral("Label "), QString());
        EXPECT_EQ(entries(a->lineno_li), numbers);
        // Delete only changes the dialog's lists, and the table still holds five rows until
        // Submit.
        EXPECT_EQ(firstLines().size(), 5); // nothing written before Submit
        QTest::mouseClick(a->Submit_b, Qt::LeftButton);
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Refreshing data. Please wait..."));
        // Submit renumbers the survivors from 1. For example, L3 becomes "2)  L3" once label 2 is
        // gone.
        EXPECT_EQ(firstLines(), c.stored);
        settle();
        EXPECT_FALSE(Screens::isLoaded(labelaudit_frm::formName()));
        // Unloading the preview makes the next case open a fresh one.
        Screens::unload(PreviewLbls::formName());
    }
}

TEST_F(AuditTest, CancelOrEscapeWritesNothing)
{
    labels(3);
    // Runs once clicking Cancel and once pressing Escape. Neither path may prompt or store
    // anything.
    for (bool escape : {false, true}) {
        auto *a = openAudit();
        ASSERT_NE(a, nullptr);
        mark(a, {0});
        QTest::mouseClick(a->Delete_b, Qt::LeftButton);
        if (escape)
            QTest::keyClick(a, Qt::Key_Escape);
        else
            QTest::mouseClick(a->Cancel_b, Qt::LeftButton);
        settle();
        EXPECT_FALSE(Screens::isLoaded(labelaudit_frm::formName()));
        EXPECT_EQ(firstLines(), (QStringList{"1)  L1", "2)  L2", "3)  L3"}));
    }
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(AuditTest, ASubmitThatFailsHalfwayLeavesEveryLabel)
{
    labels(5);
    auto *a = openAudit();
    ASSERT_NE(a, nullptr);
    mark(a, {0, 1, 2});
    QTest::mouseClick(a->Delete_b, Qt::LeftButton);
    // The BEFORE DELETE trigger sees counts 5, 4 and then 3. So the first two deletes pass and the
    // third aborts halfway through the submit.
    sql("CREATE TRIGGER third BEFORE DELETE ON formula_tbl WHEN (SELECT COUNT(*) FROM formula_tbl) = 3 "
        "BEGIN SELECT RAISE(ABORT, 'third delete refused'); END");
    const QStringList before = firstLines();
    QTest::mouseClick(a->Submit_b, Qt::LeftButton);
    // Two prompts are expected, and the first one carries the database error.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages().first().contains(QLatin1String("third delete refused")));
    // Since no row changed, the two earlier deletes were not kept.
    EXPECT_EQ(firstLines(), before);
    settle();
    // After a failure the dialog stays on screen.
    EXPECT_TRUE(Screens::isVisible(labelaudit_frm::formName()));
}

TEST_F(AuditTest, SubmitNumbersRowsThatHadNoNumbers)
{
    labels(3);
    auto *p = preview();
    auto *a = openAudit();
    // A row written meanwhile without a number, and one whose text only looks numbered.
    sql("UPDATE formula_tbl SET formula1 = 'Acme (UK)' WHERE rowid = 2");
    // "7) x" has one space after the bracket, so it does not count as numbered and gets its own
    // prefix.
    sql("UPDATE formula_tbl SET formula1 = '7) x' WHERE rowid = 3");
    QTest::mouseClick(a->Submit_b, Qt::LeftButton);
    EXPECT_EQ(firstLines(), (QStringList{"1)  L1", "2)  Acme (UK)", "3)  7) x"}));
    close_label_preview();
    // Closing the preview strips the prefixes again and leaves the text as written.
    EXPECT_EQ(firstLines(), (QStringList{"L1", "Acme (UK)", "7) x"}));
    Q_UNUSED(p);
}

TEST_F(AuditTest, TheRefreshShowsTheCorrectedSet)
{
    labels(31);
    auto *p = preview();
    // Thirty-one labels take two preview pages, and removing one must bring the refreshed preview
    // down to a single page.
    EXPECT_EQ(p->pageCount(), 2);
    auto *a = openAudit();
    mark(a, {30});
    QTest::mouseClick(a->Delete_b, Qt::LeftButton);
    QTest::mouseClick(a->Submit_b, Qt::LeftButton);
    EXPECT_EQ(p->pageCount(), 1);
}

TEST_F(AuditTest, AddCases)
{
    struct Case {
        const char *name;
        QStringList typed;
        QStringList stored;
    };
    const QList<Case> cases = {
        {"trimmed, apostrophe kept",
         {"  O'Neil  ", "1 Rd", "", "", "", "", "", " last"},
         {"3)  O'Neil", "1 Rd", "", "", "", "", "", "last"}},
        {"all empty", {"", "", "", "", "", "", "", ""}, {"3)  ", "", "", "", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM formula_tbl");
        labels(2);
        // Rows without numbers keep them off: only the new label is numbered.
        prompts.clear();
        auto *p = preview();
        // The row is changed after the preview opens. This leaves row 1 unnumbered while row 2
        // stays "2)  L2".
        sql("UPDATE formula_tbl SET formula1 = 'plain' WHERE rowid = 1");
        QTest::mouseClick(p->add_b, Qt::LeftButton);
        auto *add = Screens::find<addlabel_frm>(addlabel_frm::formName());
        ASSERT_NE(add, nullptr);
        EXPECT_TRUE(add->isModal());
        for (int k = 0; k < 8; ++k)
            QTest::keyClicks(add->line[k], c.typed[k]);
        // Return in the last field triggers Add because it is the default button.
        QTest::keyClick(add->line[7], Qt::Key_Return); // Add is the default button
        EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Refreshing data. Please wait..."));
        const QList<QStringList> rows = formulaRows();
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[2], c.stored);
        EXPECT_EQ(rows[0][0], QStringLiteral("plain"));
        EXPECT_EQ(rows[1][0], QStringLiteral("2)  L2"));
        settle();
        EXPECT_FALSE(Screens::isLoaded(addlabel_frm::formName()));
        Screens::unload(PreviewLbls::formName());
    }
    // Cancel writes nothing.
    preview();
    QTest::mouseClick(Screens::find<PreviewLbls>(PreviewLbls::formName())->add_b, Qt::LeftButton);
    auto *add = Screens::find<addlabel_frm>(addlabel_frm::formName());
    QTest::keyClicks(add->line[0], QStringLiteral("Nobody"));
    prompts.clear();
    QTest::keyClick(add, Qt::Key_Escape);
    EXPECT_EQ(formulaRows().size(), 3);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(AuditTest, ScreenshotForReview)
{
    const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR");
    // Runs only when a folder for screenshots is given.
    if (dir.isEmpty())
        GTEST_SKIP() << "set LQ_SCREENSHOT_DIR to look at the windows";
    labels(12);
    auto *a = openAudit();
    key(a, 1);
    mark(a, {1, 4});
    // The short wait lets the windows paint before they are grabbed.
    QTest::qWait(200);
    EXPECT_TRUE(a->grab().save(QDir(dir).filePath("labelaudit_frm.png")));
    // Closes the audit dialog so that the preview's Add button can be used next.
    a->reject();
    QTest::mouseClick(Screens::find<PreviewLbls>(PreviewLbls::formName())->add_b, Qt::LeftButton);
    auto *add = Screens::find<addlabel_frm>(addlabel_frm::formName());
    QTest::keyClicks(add->line[0], QStringLiteral("Extra"));
    QTest::qWait(200);
    EXPECT_TRUE(add->grab().save(QDir(dir).filePath("addlabel_frm.png")));
}

TEST_F(AuditTest, TheListOpensRoomyOverTheMainWindowAndGrows)
{
    show_main_window();
    labels(12);
    auto *a = openAudit();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
    EXPECT_TRUE(centred_over_main_window(a));
    // Room for the labels' lines from the start.
    EXPECT_GE(a->preview_li->height(), 250);
    const QSize start = a->preview_li->size();
    a->resize(a->width() + 200, a->height() + 120);
    QCoreApplication::processEvents();
    // The list must take up all of the extra width and height, 200 and 120 pixels, given to the
    // dialog.
    EXPECT_EQ(a->preview_li->width(), start.width() + 200);
    EXPECT_EQ(a->preview_li->height(), start.height() + 120);
    if (const QString dir = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(a->grab().save(QDir(dir).filePath("labelaudit_large.png")));
    }
}

} // namespace
