#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/ui/screens.h"
#include "dbmanager/exporttext.h"
#include "dbmanager/ui/fieldpicker.h"
#include "import/importstate.h"
#include "import/ui/importmain.h"
#include "import/ui/importstep2.h"
#include "import/ui/importtext.h"
#include "import/ui/register.h"
#include "importtesthelpers.h"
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

// File > Restore from Backup while an import writes the database: its progress dialog
// lets events through, and the menu item must not pull the file from under it.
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

    std::optional<RestoreMenu> menu;
    QTemporaryDir files;
};

TEST_F(ImportRestoreGuardTest, RestoreFromTheMenuIsRefusedWhileAnImportRuns)
{
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email")});
    menu->backUp();
    constexpr int kRows = 5000;
    QByteArray text;
    for (int i = 0; i < kRows; ++i)
        text += QStringLiteral("lead%1@x.org,Lead %1\r\n").arg(i).toUtf8();
    const QString csv = files.filePath(QStringLiteral("leads.csv"));
    writeFile(csv, text);

    QAction *restore = menu->item();
    ASSERT_NE(restore, nullptr);

    Screens::show(QStringLiteral("ImportMain"));
    settle();
    auto *entry = Screens::find<ImportMain>(QStringLiteral("ImportMain"));
    ASSERT_NE(entry, nullptr);
    entry->opt_csv->setChecked(true);
    entry->table_c->setCurrentText(QStringLiteral("Enquiry"));
    prompts.answer(core::MsgAnswer::Yes); // no backup first
    entry->Command1->click();
    settle();
    auto *s1 = Screens::find<ImportTxt>(QStringLiteral("ImportCSV1"));
    ASSERT_NE(s1, nullptr);
    prompts.answerPath(csv);
    s1->open_txt_but->click();
    s1->Preview_b->click();
    pick(s1->picker, QStringLiteral("lead0@x.org"));
    pick(s1->picker, QStringLiteral("Lead 0"));
    s1->next_b->click();
    settle();
    auto *s2 = Screens::find<ImportStep2>(QStringLiteral("ImportCSV2"));
    ASSERT_NE(s2, nullptr);
    pick(s2->picker, QStringLiteral("Email"));
    pick(s2->picker, QStringLiteral("Name"));
    prompts.clear();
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

} // namespace
