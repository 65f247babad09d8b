/*
 * Checks where the CSV import steps open. The entry window is centred over the main window, and
 * step one opens below the main window's menu bar. Each later step, going forward to step two or
 * back again, takes the geometry the user last gave the step before it. The fixture resets the
 * shared import state and the screen registry, registers the import screens and shows a main
 * window before each test, then unloads every screen afterwards.
 */
#include "core/ui/screens.h"
#include "dbmanager/ui/fieldpicker.h"
#include "import/importstate.h"
#include "import/ui/importmain.h"
#include "import/ui/importstep2.h"
#include "import/ui/importtext.h"
#include "import/ui/register.h"
#include "importtesthelpers.h"
#include "support/mainwindowplace.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace import;
using core::Screens;

namespace {

class ImportWindowPlaces : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        // import_state() hands out state shared across tests, so it is replaced with a fresh value
        // before any screen reads it.
        import_state() = ImportState();
        // The registry is emptied before the import screens are registered, so only this test's
        // registrations are present.
        Screens::reset();
        register_screens();
        main = show_main_window();
    }
    void TearDown() override
    {
        Screens::unloadAll();
        // Unloaded windows may finish going away through queued events; settling before the reset
        // lets those run first.
        settle();
        Screens::reset();
        ImportTest::TearDown();
    }
    static void settle()
    {
        // Three passes let events posted while earlier ones were being handled also run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void click(QAbstractButton *b)
    {
        const bool indicator = b->inherits("QRadioButton") || b->inherits("QCheckBox");
        // Radio buttons and check boxes are clicked near their left edge, where the indicator
        // sits; other buttons are clicked at their centre.
        QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(8, b->height() / 2) : b->rect().center());
        settle();
    }
    QMainWindow *main = nullptr;
};

TEST_F(ImportWindowPlaces, TheStepsOpenOverTheMainWindowWhereTheLastOneWas)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("people.csv"));
    writeFile(csv, QByteArrayLiteral("Ann Lee,ann@x.org\r\n"));

    Screens::show(QStringLiteral("ImportMain"));
    settle();
    auto *entry = Screens::find<ImportMain>(QStringLiteral("ImportMain"));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(centred_over_main_window(entry));
    click(entry->opt_csv);
    prompts.answer(core::MsgAnswer::Yes); // no backup
    click(entry->Command1);

    auto *first = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_TRUE(first && first->isVisible());
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(first->grab().save(out + QStringLiteral("/import_csv1_start.png")));
    }
    // The menu bar's lower edge in screen coordinates; step one's frame must start at or below it.
    const int menuBottom = main->menuBar()->mapToGlobal(QPoint(0, main->menuBar()->height())).y();
    EXPECT_GE(first->frameGeometry().top(), menuBottom);
    // The user moves and enlarges the step; the next one opens there, at that size.
    const QRect chosen(30, 60, 740, 470);
    first->setGeometry(chosen);
    settle();
    prompts.answerPath(csv);
    click(first->open_txt_but);
    click(first->Preview_b);
    // The first previewed field is selected directly, so Add has something to move and Next can go
    // on.
    first->picker->availableList()->topLevelItem(0)->setSelected(true);
    click(first->picker->addButton());
    click(first->next_b);

    auto *second = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
    ASSERT_TRUE(second && second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(second->geometry(), chosen);
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty()) {
        EXPECT_TRUE(second->grab().save(out + QStringLiteral("/import_csv2_enlarged.png")));
    }

    // Back: the first step where the second one was left.
    const QRect moved(10, 80, 700, 450);
    second->setGeometry(moved);
    settle();
    // Back must carry the second step's geometry to the first, the same way Next carried it
    // forward.
    click(second->back_b);
    auto *again = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_TRUE(again && again->isVisible());
    EXPECT_EQ(again->geometry(), moved);
}

} // namespace
