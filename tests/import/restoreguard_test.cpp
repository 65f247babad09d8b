#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "dbmanager/exporttext.h"
#include "dbmanager/ui/fieldpicker.h"
#include "import/importstate.h"
#include "import/ui/importmain.h"
#include "import/ui/importstep2.h"
#include "import/ui/importtext.h"
#include "import/ui/register.h"
#include "importtesthelpers.h"
#include "platform/sqldb.h"
#include "support/databaseholder.h"
#include "support/restoremenu.h"
#include "support/userduring.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <optional>

using namespace import;
using core::Screens;

namespace {

// Work from the main window while an import writes the database: its progress dialog
// lets events through, and neither File > Restore from Backup nor the automatic fetch may
// run under it.
class ImportRestoreGuardTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        Screens::reset();
        menu.emplace();
        import_state() = ImportState();
        register_screens();
    }
    void TearDown() override
    {
        Screens::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        menu.reset();
        ImportTest::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void pick(dbmanager::FieldPicker *picker, const QString &name)
    {
        QTreeWidget *list = picker->availableList();
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == name) {
                list->topLevelItem(i)->setSelected(true);
                break;
            }
        }
        picker->addButton()->click();
    }

    void makeEnquiry() const
    {
        makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    }
    // kRows leads in a CSV file, taken through the wizard into the table Enquiry up to
    // Finish, which is left to the test; nullptr (the test failed) when a step is missing.
    ImportStep2 *csvImportAtFinish()
    {
        QByteArray text;
        for (int i = 0; i < kRows; ++i)
            text += QStringLiteral("lead%1@x.org,Lead %1\r\n").arg(i).toUtf8();
        const QString csv = files.filePath(QStringLiteral("leads.csv"));
        writeFile(csv, text);

        Screens::show(QStringLiteral("ImportMain"));
        settle();
        auto *entry = Screens::find<ImportMain>(QStringLiteral("ImportMain"));
        EXPECT_NE(entry, nullptr);
        if (!entry)
            return nullptr;
        entry->opt_csv->setChecked(true);
        entry->table_c->setCurrentText(QStringLiteral("Enquiry"));
        prompts.answer(core::MsgAnswer::Yes); // no backup first
        entry->Command1->click();
        settle();
        auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
        EXPECT_NE(s1, nullptr);
        if (!s1)
            return nullptr;
        prompts.answerPath(csv);
        s1->open_txt_but->click();
        s1->Preview_b->click();
        pick(s1->picker, QStringLiteral("lead0@x.org"));
        pick(s1->picker, QStringLiteral("Lead 0"));
        s1->next_b->click();
        settle();
        auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
        EXPECT_NE(s2, nullptr);
        if (!s2)
            return nullptr;
        pick(s2->picker, QStringLiteral("Email"));
        pick(s2->picker, QStringLiteral("Name"));
        prompts.clear();
        return s2;
    }

    static constexpr int kRows = 5000;
    std::optional<RestoreMenu> menu;
    QTemporaryDir files;
};

TEST_F(ImportRestoreGuardTest, RestoreFromTheMenuIsRefusedWhileAnImportRuns)
{
    makeEnquiry();
    menu->backUp();
    QAction *restore = menu->item();
    ASSERT_NE(restore, nullptr);
    ImportStep2 *s2 = csvImportAtFinish();
    ASSERT_NE(s2, nullptr);
    // Another program writes to the database for a second: the import waits for it, takes
    // longer than its progress dialog's delay, and the dialog comes up.
    DatabaseHolder other;
    ASSERT_TRUE(other.hold(core::database_path(), 1));

    // The user picks the menu item while the progress dialog is up.
    const bool picked = actWhileRunning([s2] { s2->finish_b->click(); },
                                        [s2] {
                                            const auto *progress =
                                                s2->findChild<QProgressDialog *>(QStringLiteral("import_progress"));
                                            return progress && progress->isVisible();
                                        },
                                        [restore] { restore->trigger(); });
    ASSERT_TRUE(picked) << "the import never let events through";
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Contacts are being imported. Please wait until the "
                                                             "import has ended before restoring a backup.")});
    EXPECT_EQ(menu->ends, 0);
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Email")}).size(), kRows);
    EXPECT_TRUE(core::restore_blocked().isEmpty());
}

// The main window's automatic fetch comes due while an import writes its rows. Run there,
// it would write into the database inside the import's transaction and answer enquiries for
// rows the import may still roll back: it waits for the import's end, then comes at a tick of
// its own.
TEST_F(ImportRestoreGuardTest, TheAutomaticFetchWaitsUntilTheImportHasEnded)
{
    makeEnquiry();
    core::menuFrm *window = menu->window();
    ASSERT_NE(window, nullptr);
    // The inbox window, whose load fetches: it tells where the fetch ran.
    int inboxes = 0;
    int inboxesInsideImport = 0;
    Screens::registerForm(
        QStringLiteral("mailfrm"),
        [&] {
            ++inboxes;
            if (platform::sql::inTransaction(core::db_conn()))
                ++inboxesInsideImport;
            return new QWidget;
        },
        Screens::Kind::Window);
    sql(QStringLiteral("UPDATE autofetch SET minutes = 1")); // due at every tick
    ImportStep2 *s2 = csvImportAtFinish();
    ASSERT_NE(s2, nullptr);
    // Another program writes to the database for a second: the import takes longer than its
    // progress dialog's delay, and the dialog comes up.
    DatabaseHolder other;
    ASSERT_TRUE(other.hold(core::database_path(), 1));

    // The timer ticks once the import's transaction is open.
    std::optional<core::AutoFetch::Tick> tickInside;
    const bool ticked =
        actWhileRunning([s2] { s2->finish_b->click(); }, [] { return platform::sql::inTransaction(core::db_conn()); },
                        [&] { tickInside = window->autoFetch().tick(); });
    ASSERT_TRUE(ticked) << "the import never let the timer tick";
    EXPECT_EQ(tickInside, core::AutoFetch::Tick::Busy);
    EXPECT_EQ(inboxesInsideImport, 0) << "the fetch ran inside the import";
    EXPECT_EQ(inboxes, 0);
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Email")}).size(), kRows);

    // The first tick after the import fetches.
    EXPECT_FALSE(platform::sql::inTransaction(core::db_conn()));
    EXPECT_EQ(window->autoFetch().tick(), core::AutoFetch::Tick::Fetched);
    EXPECT_EQ(inboxes, 1);
    EXPECT_EQ(inboxesInsideImport, 0);
}

} // namespace
