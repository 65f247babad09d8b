/*
 * Walks the export wizard screen by screen over a 500-row table, then triggers the restore menu
 * action through actWhileRunning while the export's wait box is visible. SetUp and TearDown reset
 * the screen registry and the shared export state before and after, so no form or flag from one
 * test reaches the next. TearDown also destroys deferred-deleted widgets before the menu goes. The
 * test expects the refusal message, no completed restore, all 500 lines in the file, and no
 * restore block left once the export has ended.
 */
#include "core/restoring/backup.h"
#include "core/ui/screens.h"
#include "dbmanager/exportstate.h"
#include "dbmanager/ui/exportfrm1.h"
#include "dbmanager/ui/exportfrm2.h"
#include "dbmanager/ui/exportfrm3.h"
#include "dbmanager/ui/exportwaitbox.h"
#include "dbmanager/ui/exportwizard.h"
#include "exporttesthelpers.h"
#include "support/restoremenu.h"
#include "support/userduring.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <optional>

using namespace dbmanager;
using core::Screens;

namespace {

// File > Restore from Backup while an export reads the database: its wait box lets
// events through, and the menu item must not pull the file from under it.
class ExportRestoreGuardTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        Screens::reset();
        // The menu is built only after the screens are reset, and it is destroyed in TearDown
        // after them. std::optional makes that order explicit.
        menu.emplace();
        reset_export_state();
        register_export_screens();
    }
    void TearDown() override
    {
        Screens::reset();
        // Widgets scheduled with deleteLater are destroyed now, while the menu and the export
        // state still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        menu.reset();
        reset_export_state();
        TestHome::TearDown();
    }

    std::optional<RestoreMenu> menu;
};

TEST_F(ExportRestoreGuardTest, RestoreFromTheMenuIsRefusedWhileAnExportRuns)
{
    QList<QVariantList> rows;
    // 500 rows give the export enough work for the wait box to let events through during the run.
    for (int i = 0; i < 500; ++i)
        rows.append({QStringLiteral("Lead %1").arg(i), QStringLiteral("City %1").arg(i)});
    makeContactTable(QStringLiteral("Leads"), {QStringLiteral("Name"), QStringLiteral("City")}, rows);
    // A backup is made first, so the restore item has something to restore.
    menu->backUp();
    QAction *restore = menu->item();
    ASSERT_NE(restore, nullptr);

    start_export();
    auto *s1 = Screens::find<export_frm1>(QStringLiteral("export_frm1"));
    ASSERT_NE(s1, nullptr);
    s1->querytype_c->setCurrentText(QStringLiteral("Leads"));
    s1->filetype_c->setCurrentIndex(1); // delimited text
    s1->next_b->click();
    auto *s2 = Screens::find<export_frm2>(QStringLiteral("export_frm2"));
    ASSERT_NE(s2, nullptr);
    for (const QString &name : {QStringLiteral("Name"), QStringLiteral("City")}) {
        const auto found = s2->sourcetbl_l->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // Each field is selected and then added, so the export writes Name then City.
        s2->sourcetbl_l->setCurrentItem(found.first());
        s2->add_b->click();
    }
    s2->next_b->click();
    auto *s3 = Screens::find<export_frm3>(QStringLiteral("export_frm3"));
    ASSERT_NE(s3, nullptr);
    const QString target = homeFile(QStringLiteral("leads.txt"));
    // The path is queued for the save dialog that save_b opens. Replace is chosen afterwards,
    // because the target is picked first.
    prompts.answerPath(target);
    s3->save_b->click();
    s3->replace_o->setChecked(true);
    // Queued prompts are cleared, so only the messages from the export and the restore attempt are
    // compared below.
    prompts.clear();

    // The user picks the menu item while the wait box is up.
    const bool picked = actWhileRunning([s3] { s3->export_b->click(); }, [s3] { return s3->waitBox()->isVisible(); },
                                        [restore] { restore->trigger(); });
    // actWhileRunning clicks Export, waits until the wait box is visible, and then triggers the
    // restore. It returns false if that moment never came.
    ASSERT_TRUE(picked) << "the export never let events through";
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("A table is being exported. Please wait until the export "
                                                             "has ended before restoring a backup.")});
    // No restore ran to its end while the export held the database.
    EXPECT_EQ(menu->ends, 0);
    // The export still finished: one line-ending newline for each of the 500 rows.
    EXPECT_EQ(readBytes(target).count('\n'), 500);
    // Once the export has ended, nothing is left blocking a later restore.
    EXPECT_TRUE(core::restore_blocked().isEmpty());
}

} // namespace
