/*
 * Tests the setup page that asks for a backup folder and finishes the setup. Typed text that fails
 * a folder check brings a message, writes no setting and leaves the page loaded. A new folder is
 * created only after a Yes, with data and html subfolders inside it. Finishing writes the
 * settings, makes a mail table for each account, sets the install flag and shows the main window.
 * When making a table fails, the setup stays unfinished; when no account exists, Stage1 is shown
 * instead.
 */
#include "core/settings.h"
#include "core/ui/backup_frm.h"
#include "core/ui/screens.h"
#include "corescreens.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using core::Screens;

class BackupFrmTest : public CoreScreens {
protected:
    // Loads the page through the registry on every call. It uses EXPECT rather than ASSERT because
    // a function that returns a value cannot use gtest's ASSERT, so the pointer returned may be
    // null.
    core::backup_frm *page()
    {
        auto *p = Screens::load<core::backup_frm>(QStringLiteral("backup_frm"));
        EXPECT_NE(p, nullptr);
        return p;
    }
    QTemporaryDir place;
};

TEST_F(BackupFrmTest, FolderChecksRefuseWithTheirMessagesAndWriteNothing)
{
    struct Row {
        const char *typed;
        const char *message;
    };
    // Blank text gives "Invalid Path", and a root alone gives "Please specify a folder". A
    // relative path or a tilde gives "Invalid path", in lower case.
    const Row rows[] = {{"   ", "Invalid Path"},          {"", "Invalid Path"},
                        {"/", "Please specify a folder"}, {" / ", "Please specify a folder"},
                        {"backups/lq", "Invalid path"},   {"~/x", "Invalid path"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        // Cleared for each row, so every row expects exactly its one message.
        prompts.clear();
        auto *p = page();
        p->Folder_t->setText(QString::fromLatin1(row.typed));
        p->next_b->click();
        EXPECT_EQ(prompts.messages(), QStringList{QString::fromLatin1(row.message)});
        EXPECT_TRUE(Screens::isLoaded(QStringLiteral("backup_frm")));
    }
    EXPECT_TRUE(core::setting(QStringLiteral("backup")).isEmpty());
}

TEST_F(BackupFrmTest, ANewTwoLevelFolderIsCreatedOnYesWithDataAndHtml)
{
    const QString folder = QDir(place.path()).filePath(QStringLiteral("outer/inner"));
    auto *p = page();
    // The surrounding spaces are trimmed: both the question and the saved setting show the bare
    // folder.
    p->Folder_t->setText(QStringLiteral("  ") + folder + QStringLiteral(" "));
    // On No, nothing is created, not even the outer level.
    prompts.answer(core::MsgAnswer::No);
    p->next_b->click();
    EXPECT_EQ(prompts.lastMessage(),
              QStringLiteral("Do you want to create a new folder called ") + folder + QStringLiteral(" ?"));
    EXPECT_FALSE(QFileInfo::exists(QDir(place.path()).filePath(QStringLiteral("outer"))));

    prompts.answer(core::MsgAnswer::Yes);
    // An account is added before the second click so the setup can finish.
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"), false);
    p->next_b->click();
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("data"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("html"))).isDir());
    EXPECT_EQ(core::setting(QStringLiteral("backup")), folder);
    EXPECT_EQ(core::setting(QStringLiteral("install_location")), home());
}

TEST_F(BackupFrmTest, ExistingSubfoldersKeepTheirContent)
{
    QDir(place.path()).mkpath(QStringLiteral("data"));
    QFile f(QDir(place.path()).filePath(QStringLiteral("data/old.mdb")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"), false);
    auto *p = page();
    p->Folder_t->setText(place.path());
    p->next_b->click();
    // The folder already exists, so no question is asked. The existing data subfolder and its file
    // are left alone, and only html is added.
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_TRUE(f.exists());
    EXPECT_TRUE(QFileInfo(QDir(place.path()).filePath(QStringLiteral("html"))).isDir());
}

TEST_F(BackupFrmTest, FinishingTheSetupMakesTheMailTablesAndOpensTheMainWindow)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"), false);
    addAccount(QStringLiteral("Support"), QStringLiteral("help@acme.com"), false);
    auto *p = page();
    p->Folder_t->setText(place.path());
    p->next_b->click();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("backup_frm")));
    // The mail table for each account is cloned from model_for_first, so it gets the same columns.
    EXPECT_EQ(platform::sql::columnNames(db(), QStringLiteral("Sales")),
              platform::sql::columnNames(db(), QStringLiteral("model_for_first")));
    EXPECT_FALSE(platform::sql::findTable(db(), QStringLiteral("Support")).isEmpty());
    EXPECT_TRUE(platform::sql::isYes(scalar(QStringLiteral("SELECT install FROM install_tbl"))));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("menuFrm")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("frmSplash")));
}

TEST_F(BackupFrmTest, ATableInTheWayLeavesTheSetupUnfinishedAndNoTableHalfMade)
{
    addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"), false);
    addAccount(QStringLiteral("Support"), QStringLiteral("help@acme.com"), false);
    // SQLite table names ignore case, so this table blocks the creation of Support. Sales, made
    // before it, is gone again: the tables are made all or none.
    sql(QStringLiteral("CREATE TABLE support (x TEXT)"));
    auto *p = page();
    p->Folder_t->setText(place.path());
    p->next_b->click();
    ASSERT_EQ(prompts.messages().size(), 2); // the engine's description, then the number
    EXPECT_TRUE(platform::sql::findTable(db(), QStringLiteral("Sales")).isEmpty());
    EXPECT_FALSE(platform::sql::isYes(scalar(QStringLiteral("SELECT install FROM install_tbl"))));
    EXPECT_EQ(core::setting(QStringLiteral("backup")), place.path()); // written before the tables
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("backup_frm"))); // offered again
}

TEST_F(BackupFrmTest, WithoutAnAccountTheSetupStartsAgain)
{
    // With no account, Stage1 is created once and the install flag stays unset.
    int stage1 = 0;
    fakeForm(QStringLiteral("Stage1"), &stage1);
    auto *p = page();
    p->Folder_t->setText(place.path());
    p->next_b->click();
    EXPECT_EQ(stage1, 1);
    EXPECT_FALSE(platform::sql::isYes(scalar(QStringLiteral("SELECT install FROM install_tbl"))));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
}

TEST_F(BackupFrmTest, BrowseReplacesTheFolderOnlyWhenOneIsPicked)
{
    auto *p = page();
    p->Folder_t->setText(QStringLiteral("/srv/backup/"));
    // An empty answer is a cancelled dialog, which keeps the typed folder. A picked folder
    // replaces it, and the dialog shown is of kind folder.
    prompts.answerPath(QString());
    p->browserforfolders->click();
    EXPECT_EQ(p->Folder_t->text(), QStringLiteral("/srv/backup/"));
    prompts.answerPath(place.path());
    p->browserforfolders->click();
    EXPECT_EQ(p->Folder_t->text(), place.path());
    EXPECT_EQ(prompts.shown().at(0).kind, QStringLiteral("folder"));
}

} // namespace
