#include "core/backup.h"
#include "core/database.h"
#include "core/settings.h"
#include "core/ui/backup_frm.h"
#include "core/ui/exit_frm.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "corescreens.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using core::MsgAnswer;
using core::Screens;

class BackupTest : public CoreScreens {
protected:
    void SetUp() override
    {
        CoreScreens::SetUp();
        backupDir = QDir(place.path()).filePath(QStringLiteral("lqbackup"));
        QDir().mkpath(backupDir + QStringLiteral("/data"));
        QDir().mkpath(backupDir + QStringLiteral("/html"));
        core::save_setting(QStringLiteral("backup"), backupDir);
        addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('first'), ('second')"));
        QDir(home()).mkpath(QStringLiteral("forms/templates/Template1"));
        QDir(home()).mkpath(QStringLiteral("forms/forms"));
        QFile page(homeFile(QStringLiteral("forms/templates/Template1/idea1_chg.htm")));
        page.open(QIODevice::WriteOnly);
        page.write("<html></html>");
        QFile loose(homeFile(QStringLiteral("forms/loose.txt")));
        loose.open(QIODevice::WriteOnly);
    }
    QString dataFile() const { return backupDir + QStringLiteral("/data/LumenquillWizard.mdb"); }
    static QStringList subjects(const QString &path)
    {
        QStringList out;
        {
            QSqlDatabase db = platform::sql::openSqlite(path, QStringLiteral("check"));
            QSqlQuery q = platform::sql::exec(db, QStringLiteral("SELECT lqx_subject FROM Sales ORDER BY message_id"));
            while (q.next())
                out.append(q.value(0).toString());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return out;
    }
    QTemporaryDir place;
    QString backupDir;
};

TEST_F(BackupTest, ExitBackupProposesTheDataFolderAndTheCopyHasTheSameRows)
{
    EXPECT_EQ(core::proposed_backup_file(), dataFile());
    prompts.answerPath(dataFile());
    core::backup_on_exit();
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.shown().at(0).kind, QStringLiteral("save-proposed"));
    EXPECT_EQ(prompts.shown().at(0).text, dataFile());
    EXPECT_EQ(subjects(dataFile()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // The page templates and saved forms come along, each subfolder with its tree.
    EXPECT_TRUE(QFile::exists(backupDir + QStringLiteral("/html/templates/Template1/idea1_chg.htm")));
    EXPECT_TRUE(QFileInfo(backupDir + QStringLiteral("/html/forms")).isDir());
    EXPECT_FALSE(QFile::exists(backupDir + QStringLiteral("/html/loose.txt"))); // files directly in forms stay
}

TEST_F(BackupTest, WithoutTheDataFolderOnlyTheNameIsProposed)
{
    QDir(backupDir + QStringLiteral("/data")).removeRecursively();
    EXPECT_EQ(core::proposed_backup_file(), QStringLiteral("LumenquillWizard.mdb"));
}

TEST_F(BackupTest, AnExistingFileIsOverwrittenOnlyAfterYes)
{
    QFile old(dataFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::No); // the dialog comes again
    prompts.answerPath(QString()); // and is cancelled: no copy
    core::backup_on_exit();
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("File already exists! Overwrite?")});
    QFile f(dataFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    f.close();

    prompts.clear();
    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::Yes);
    core::backup_on_exit();
    EXPECT_EQ(subjects(dataFile()).size(), 2);
}

TEST_F(BackupTest, AMissingHtmlFolderIsOfferedAfterTheDatabaseCopy)
{
    QDir(backupDir + QStringLiteral("/html")).removeRecursively();
    const QString html = backupDir + QStringLiteral("/html/");
    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::Ok);
    prompts.answer(MsgAnswer::No);
    core::backup_on_exit();
    EXPECT_EQ(
        prompts.messages(),
        (QStringList{QStringLiteral("Folder ") + html + QStringLiteral(" does not exists! Unable to take backup!"),
                     QStringLiteral("Do you want to create a new folder called ") + html + QStringLiteral(" ?")}));
    EXPECT_TRUE(QFile::exists(dataFile()));
    EXPECT_FALSE(QFileInfo::exists(html));

    prompts.clear();
    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::Yes); // overwrite
    prompts.answer(MsgAnswer::Ok);
    prompts.answer(MsgAnswer::Yes); // create html
    core::backup_on_exit();
    EXPECT_TRUE(QFileInfo(html + QStringLiteral("templates")).isDir());
}

TEST_F(BackupTest, TheExitWindowBacksUpOnceAndEndsTheProgram)
{
    auto *exit = Screens::load<core::Exit_frm>(QStringLiteral("Exit_frm"));
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->Timer1->interval(), 1000);
    prompts.answerPath(QString()); // cancelled: no copy, still the end
    exit->Timer1_Timer();
    exit->Timer1_Timer();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(exit->Timer1->isActive());
    EXPECT_FALSE(QFile::exists(dataFile()));
}

TEST_F(BackupTest, RestoreReplacesTheDataAfterTheQuestions)
{
    prompts.answerPath(dataFile());
    core::backup_on_exit();
    sql(QStringLiteral("DELETE FROM Sales"));
    prompts.clear();

    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::No);
    window->rst_bkp_Click();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Are you sure to restore this database?"));
    EXPECT_EQ(prompts.titles().last(), QStringLiteral("Confirm Restore"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Sales")).toInt(), 0);
    EXPECT_EQ(ends, 0);

    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::Yes);
    window->rst_bkp_Click();
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Database will be restored once you restart the application. "
                                                    "Click here to close the application."));
    EXPECT_EQ(ends, 1);
    core::close_database();
    EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(BackupTest, RestoreRefusesTheLiveDatabaseAMissingFileAndForeignFiles)
{
    QFile text(QDir(place.path()).filePath(QStringLiteral("notes.mdb")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just some text, not a database");
    text.close();
    const QString foreign = QDir(place.path()).filePath(QStringLiteral("other.mdb"));
    {
        QSqlDatabase other = platform::sql::openSqlite(foreign, QStringLiteral("other"));
        platform::sql::exec(other, QStringLiteral("CREATE TABLE email_tbl (id INTEGER)"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    const QStringList choices = {core::database_path(), homeFile(QStringLiteral("./mailapp.mdb")),
                                 QDir(place.path()).filePath(QStringLiteral("missing.mdb")), text.fileName(), foreign};
    for (const QString &choice : choices) {
        SCOPED_TRACE(choice.toStdString());
        prompts.answerPath(choice);
        window->rst_bkp_Click();
        EXPECT_FALSE(prompts.pending());
    }
    EXPECT_EQ(prompts.messages().size(), 5);
    EXPECT_EQ(prompts.messages().at(2), QStringLiteral("File not found"));
    EXPECT_FALSE(prompts.messages().contains(QStringLiteral("Are you sure to restore this database?")));
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Sales")).toInt(), 2);

    prompts.answerPath(QString()); // cancel: nothing at all
    window->rst_bkp_Click();
    EXPECT_EQ(prompts.messages().size(), 5);
}

} // namespace
