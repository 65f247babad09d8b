#include "core/appflags.h"
#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/backup_frm.h"
#include "core/ui/exit_frm.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "corescreens.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/screenwait.h"
#include "platform/sqldb.h"
#include "support/badsectormount.h"
#include "support/childcase.h"
#include "support/damagedpage.h"
#include "support/databaseholder.h"
#include "support/killatwrite.h"
#include "support/smallmount.h"
#include "support/unreadablepages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <optional>

#include <cstdio>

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
    // The menu's restore over a replaced database one of whose pages (the log's, logPage)
    // could not be read: told, and everything else carried into the restored one.
    void expectThePageToldAndTheRestCarried(const LeafPage &logPage)
    {
        const QStringList told = prompts.messages();
        ASSERT_EQ(told.size(), 3) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(told[1].contains(QStringLiteral("\n- 1 of the replaced database's pages could not be read from "
                                                    "the disk: what they held is left out of its copy and not "
                                                    "carried over.\n")))
            << told[1].toStdString();
        EXPECT_TRUE(
            told[1].contains(QStringLiteral("Log of sent mails: up to %1 entries could not be read").arg(logPage.rows)))
            << told[1].toStdString();
        EXPECT_EQ(told[2], QStringLiteral("Database will be restored once you restart the application. Click here to "
                                          "close the application."));
        ASSERT_TRUE(core::open_database());
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 400 - logPage.rows);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 3);
        EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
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
        (QStringList{QStringLiteral("Folder ") + html + QStringLiteral(" does not exist! Unable to take backup!"),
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

// The exit window's tick comes while other work holds a transaction and hands events on (a
// fetch's walk, an import): the backup waits for the work's end, then copies what it committed.
TEST_F(BackupTest, TheExitBackupWaitsForWorkThatHandlesEvents)
{
    for (const bool intake : {false, true}) {
        SCOPED_TRACE(intake ? "a fetch" : "an import's transaction");
        QFile::remove(dataFile());
        prompts.clear();
        ends = 0;
        auto *exit = Screens::load<core::Exit_frm>(QStringLiteral("Exit_frm"));
        ASSERT_NE(exit, nullptr);
        exit->Timer1->setInterval(20);
        exit->Timer1->start();
        int ticks = 0;
        QObject::connect(exit->Timer1, &QTimer::timeout, [&ticks] { ++ticks; });
        prompts.answerPath(dataFile());
        {
            std::optional<core::IntakeRun> fetching;
            if (intake)
                fetching.emplace();
            platform::sql::Transaction tx(db());
            sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('during the work')"));
            QElapsedTimer work;
            work.start();
            while (ticks < 5 && ends == 0 && work.elapsed() < 30000) {
                QThread::msleep(5); // a step of the work
                platform::ScreenWait::handlePending();
            }
            EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
            ASSERT_EQ(ends, 0) << "the backup ran and the program ended inside the work";
            ASSERT_GE(ticks, 5) << "the exit window's timer never ticked inside the work";
            EXPECT_FALSE(QFile::exists(dataFile()));
            tx.commit();
        }
        EXPECT_TRUE(QTest::qWaitFor([this] { return ends > 0; }, 30000)) << "no backup and end after the work";
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(QFile::exists(dataFile()));
        EXPECT_EQ(subjects(dataFile()),
                  (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("during the work")}));
        sql(QStringLiteral("DELETE FROM Sales WHERE lqx_subject = 'during the work'"));
        Screens::unload(QStringLiteral("Exit_frm"));
    }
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
    // The question says what a restore keeps, and where the current database goes.
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("Are you sure to restore this database?\n\n")));
    EXPECT_TRUE(prompts.lastMessage().contains(
        QStringLiteral("mails already sent, unsubscribe requests and the entry numbers given out")));
    EXPECT_TRUE(prompts.lastMessage().contains(QDir::toNativeSeparators(backupDir + QStringLiteral("/data"))));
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

TEST_F(BackupTest, RestoreKeepsWhatHappenedOutsideSinceTheBackupAndTheReplacedFile)
{
    sql(QStringLiteral("INSERT INTO unsub_detail (unsub_keyword, lasttoken) VALUES ('UNSUBSCRIBE', 302)"));
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('ann@x.com', '10300'), "
                       "('bob@x.com', '10301')"));
    sql(QStringLiteral("INSERT INTO match_tbl (ac_name) VALUES ('Sales')"));
    sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, matchid) VALUES ('ann@x.com', 'Before', 1)"));
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('old@x.com')"));
    prompts.answerPath(dataFile());
    core::backup_on_exit();

    // Since the backup: a mailing went out, one recipient unsubscribed, numbers were given.
    sql(QStringLiteral("INSERT INTO match_tbl (ac_name) VALUES ('Sales')"));
    sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, matchid) VALUES ('bob@x.com', 'After', 2)"));
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('Bob@X.com ')"));
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('cid@x.com', '10302')"));
    sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = 303"));
    sql(QStringLiteral("DELETE FROM Sales"));

    const QString kept = core::restore_database(dataFile());
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(dataFile()).absolutePath());
    EXPECT_TRUE(QFileInfo(kept).fileName().startsWith(QStringLiteral("mailapp-replaced-")));
    EXPECT_EQ(subjects(kept), QStringList()); // the replaced data as it was
    EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    ASSERT_TRUE(core::open_database());
    auto column = [&](const QString &statement) {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), statement);
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_subject FROM sentitems_tbl ORDER BY sentid")),
              (QStringList{QStringLiteral("Before"), QStringLiteral("After")}));
    EXPECT_EQ(column(QStringLiteral("SELECT matchid FROM match_tbl ORDER BY matchid")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(column(QStringLiteral("SELECT lower(trim(email)) FROM unsubscribe_tbl ORDER BY 1")),
              (QStringList{QStringLiteral("bob@x.com"), QStringLiteral("old@x.com")}));
    EXPECT_EQ(column(QStringLiteral("SELECT entryno FROM unsub_entryno ORDER BY entryno")),
              (QStringList{QStringLiteral("10300"), QStringLiteral("10301"), QStringLiteral("10302")}));
    // The next number is a new one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toInt(), 303);

    // Restoring the same backup again changes none of it and keeps a second copy.
    const QString second = core::restore_database(dataFile());
    EXPECT_NE(second, kept);
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toInt(), 3);
}

// Mails sent since the backup may have promised that a reply unsubscribes: a backup
// from before requests were switched on must not switch them off again.
TEST_F(BackupTest, RestoreKeepsUnsubscribeRequestsHonouredWhenTheyWereSwitchedOnSinceTheBackup)
{
    sql(QStringLiteral(
        "INSERT INTO unsub_detail (unsub_keyword, enable_unsub, lasttoken) VALUES ('UNSUBSCRIBE', 0, 10)"));
    prompts.answerPath(dataFile());
    core::backup_on_exit();
    sql(QStringLiteral("UPDATE unsub_detail SET enable_unsub = -1, unsub_keyword = 'STOP'"));

    ASSERT_FALSE(core::restore_database(dataFile()).isEmpty());
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT enable_unsub FROM unsub_detail")).toInt(), -1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT unsub_keyword FROM unsub_detail")).toString(), QStringLiteral("STOP"));

    // Switched off since the backup: the backup's own setting stands.
    sql(QStringLiteral("UPDATE unsub_detail SET enable_unsub = 0"));
    ASSERT_FALSE(core::restore_database(dataFile()).isEmpty());
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT enable_unsub FROM unsub_detail")).toInt(), 0);
}

// The start offers a restore when the database fails its check: the file it replaces
// has a bad page, written over as a crash does. Every fact from outside that can
// still be read comes over, each table on its own, and the user is told what did not.
TEST_F(BackupTest, RestoreOverABadPageCarriesEveryReadableFactAndTellsWhatWasLost)
{
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    sql(QStringLiteral("INSERT INTO unsub_detail (unsub_keyword, lasttoken) VALUES ('UNSUBSCRIBE', 300)"));
    prompts.answerPath(dataFile());
    core::backup_on_exit();
    // Since the backup: 400 mails logged, one address unsubscribed, three numbers given.
    {
        platform::sql::Transaction tx(db());
        for (int i = 1; i <= 400; ++i)
            sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_body, matchid) VALUES (?, "
                               "'After', ?, 0)"),
                {QStringLiteral("r%1@x.com").arg(i), QStringLiteral("Dear reader, ").repeated(8)});
        tx.commit();
    }
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('late@x.com')"));
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('a@x.com', '10300'), ('b@x.com', "
                       "'10301'), ('c@x.com', '10302')"));
    sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = 303"));
    const LeafPage logPage = leafHoldingRow(db(), QStringLiteral("sentitems_tbl"), 200);
    ASSERT_GT(logPage.rowsBefore, 0);
    ASSERT_LT(logPage.rowsBefore + logPage.rows, 400); // a page in the middle of the log
    const qint64 pageSize = pageSizeOf(db());
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    core::close_database();
    const QString before = QDir(place.path()).filePath(QStringLiteral("before.mdb"));
    ASSERT_TRUE(QFile::copy(core::database_path(), before));

    struct Case {
        const char *what;
        qint64 page;
        int logEntries;     // in the restored log
        QString notCarried; // the line the user is told; "" when everything came
    };
    const Case cases[] = {
        {"a page of the log of sent mails", logPage.page, 400 - logPage.rows,
         QStringLiteral("Log of sent mails: up to %1 entries could not be read; the audit does not show those "
                        "mails.")
             .arg(logPage.rows)},
        {"a contact table", rootPageOf(db(), QStringLiteral("Sales")), 400, QString()},
        // The counter takes a step for every number given out since the backup.
        {"the entry-number counter", rootPageOf(db(), QStringLiteral("unsub_detail")), 400, QString()},
    };
    core::close_database();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(core::database_path());
        ASSERT_TRUE(QFile::copy(before, core::database_path()));
        ASSERT_TRUE(damagePage(core::database_path(), c.page, pageSize));
        prompts.clear();
        prompts.answerPath(dataFile());
        prompts.answer(MsgAnswer::Yes);
        window->rst_bkp_Click();
        const QStringList told = prompts.messages();
        ASSERT_FALSE(told.isEmpty());
        EXPECT_EQ(told.last(), QStringLiteral("Database will be restored once you restart the application. Click "
                                              "here to close the application."));
        if (c.notCarried.isEmpty()) {
            EXPECT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(told.size(), 3);
            EXPECT_TRUE(told[1].contains(QStringLiteral("\n- ") + c.notCarried + QLatin1Char('\n')))
                << told[1].toStdString();
            EXPECT_TRUE(
                told[1].contains(QDir::toNativeSeparators(backupDir + QStringLiteral("/data/mailapp-replaced-"))));
        }
        ASSERT_TRUE(core::open_database());
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), c.logEntries);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = 'late@x.com'")).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toInt(), 3);
        EXPECT_EQ(scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toInt(), 303);
        EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        core::close_database();
    }
}

// Another process killed in the middle of a big commit leaves a hot journal beside
// the database. The restore settles it into the file it belongs to first: the copy
// kept is whole, and the restored file is never overwritten with the old one's pages.
TEST_F(BackupTest, RestoreOverAFileWhoseWriterWasKilledMidCommitKeepsBothWhole)
{
    prompts.answerPath(dataFile());
    core::backup_on_exit();
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('kept@x.com')"));

    // Far more than the page cache holds: pages reach the file before the commit.
    const QString writer =
        QStringLiteral("import os, sqlite3, sys\n"
                       "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                       "c.execute('PRAGMA cache_size=10')\n"
                       "c.execute('BEGIN')\n"
                       "c.execute(\"INSERT INTO unsubscribe_tbl (email) VALUES ('never@x.com')\")\n"
                       "for i in range(4000):\n"
                       "    c.execute('INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_body) VALUES (?, ?, ?)',\n"
                       "              ('x%d@x.com' % i, 'never', 'b' * 600))\n"
                       "os.kill(os.getpid(), 9)\n");
    QProcess child;
    child.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), writer, core::database_path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(QFile::exists(core::database_path() + QStringLiteral("-journal"))) << "no journal was left";

    const QString kept = core::restore_database(dataFile());
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_FALSE(QFile::exists(core::database_path() + QStringLiteral("-journal")));
    EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // What was committed came over; what the killed writer never committed did not.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = 'kept@x.com'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = 'never@x.com'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_subject = 'never'")).toInt(), 0);
    {
        // The copy kept is the replaced database as last committed.
        QSqlDatabase copy = platform::sql::openSqlite(kept, QStringLiteral("kept_check"));
        QSqlQuery check = platform::sql::exec(copy, QStringLiteral("PRAGMA integrity_check"));
        EXPECT_TRUE(check.next() && check.value(0).toString() == QLatin1String("ok"));
        check.finish();
        EXPECT_EQ(platform::sql::count(copy, QStringLiteral("SELECT count(*) FROM sentitems_tbl")), 0);
        EXPECT_EQ(platform::sql::count(copy, QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")), 1);
        copy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("kept_check"));
}

TEST_F(BackupTest, RestoreWaitsForWorkThatStillWritesTheDatabase)
{
    prompts.answerPath(dataFile());
    core::backup_on_exit();
    prompts.clear();
    static bool busy = false;
    static bool added = false;
    if (!added) {
        added = true;
        core::add_restore_blocker([] { return busy ? QStringLiteral("Busy sending.") : QString(); });
    }
    busy = true;
    sql(QStringLiteral("DELETE FROM Sales"));
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    window->rst_bkp_Click(); // told at once: no file is asked for
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Busy sending.")});
    EXPECT_THROW(core::restore_database(dataFile()), platform::LqError);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Sales")).toInt(), 0);
    EXPECT_EQ(ends, 0);
    busy = false;
    EXPECT_TRUE(core::restore_blocked().isEmpty());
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

// Statements run on a backup file as an outside program would have written them.
void alterFile(const QString &path, const QStringList &statements)
{
    {
        QSqlDatabase other = platform::sql::openSqlite(path, QStringLiteral("alter"));
        for (const QString &statement : statements)
            platform::sql::exec(other, statement);
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alter"));
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A backup written by someone else carries triggers that empty the tables a restore
// carries into, a view and a table of its own: none of them runs or survives, and every
// fact from outside since the backup is there.
TEST_F(BackupTest, ABackupsTriggersViewsAndOwnTablesNeverRunNorSurvive)
{
    sql(QStringLiteral("INSERT INTO unsub_detail (unsub_keyword, lasttoken) VALUES ('UNSUBSCRIBE', 10301)"));
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('old@x.com')"));
    core::copy_database_to(dataFile());
    alterFile(dataFile(),
              {QStringLiteral("CREATE TRIGGER wipe_unsub AFTER INSERT ON unsubscribe_tbl BEGIN DELETE FROM "
                              "unsubscribe_tbl; END"),
               QStringLiteral("CREATE TRIGGER wipe_log AFTER INSERT ON sentitems_tbl BEGIN DELETE FROM "
                              "sentitems_tbl; END"),
               QStringLiteral("CREATE TRIGGER wipe_numbers AFTER INSERT ON unsub_entryno BEGIN DELETE FROM "
                              "unsub_entryno; END"),
               QStringLiteral("CREATE TRIGGER wipe_sales AFTER INSERT ON Sales BEGIN DELETE FROM Sales; END"),
               QStringLiteral("CREATE VIEW lq_everything AS SELECT * FROM unsubscribe_tbl"),
               QStringLiteral("CREATE TABLE lq_outsider (x TEXT)"),
               QStringLiteral("INSERT INTO lq_outsider VALUES ('kept?')")});
    // Since the backup: three unsubscribes, two mails logged, two entry numbers given.
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('a@x.com'), ('b@x.com'), ('c@x.com')"));
    sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject) VALUES ('a@x.com', 'One'), "
                       "('b@x.com', 'Two')"));
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('a@x.com', '10300'), "
                       "('b@x.com', '10301')"));

    ASSERT_FALSE(core::restore_database(dataFile()).isEmpty());
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view') OR "
                                    "name = 'lq_outsider'"))
                  .toInt(),
              0);
    // The program's own tables are as it makes them.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                    "'unsubscribe_tbl_email_key'"))
                  .toInt(),
              1);
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 3);
}

// Contact and mail tables are made as the program makes them, from its templates with
// the fields the user added, never from the backup's own definition of them.
TEST_F(BackupTest, AccountAndContactTablesAreMadeFromTheProgramsTemplates)
{
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
    platform::sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Leads"));
    platform::sql::addTextColumn(db(), QStringLiteral("Leads"), QStringLiteral("Phone"));
    sql(QStringLiteral("INSERT INTO Leads (lqx_email, Phone) VALUES ('ann@x.com', '555')"));
    core::copy_database_to(dataFile());
    // Redefined outside: no letter case ignored, no counter.
    alterFile(dataFile(), {QStringLiteral("DROP TABLE Leads"),
                           QStringLiteral("CREATE TABLE Leads (message_id INTEGER, lqx_email TEXT, Phone TEXT, "
                                          "\"odd \"\"name\" TEXT)"),
                           QStringLiteral("INSERT INTO Leads VALUES (7, 'ann@x.com', '555', 'x')")});

    ASSERT_FALSE(core::restore_database(dataFile()).isEmpty());
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Phone FROM Leads WHERE lqx_email = 'ANN@X.COM'")).toString(),
              QStringLiteral("555"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT \"odd \"\"name\" FROM Leads")).toString(), QStringLiteral("x"));
    sql(QStringLiteral("INSERT INTO Leads (lqx_email) VALUES ('bob@x.com')"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT message_id FROM Leads WHERE lqx_email = 'bob@x.com'")).toInt(), 8);
    EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// A backup whose account names its mail table by the account's query alone (an older or
// hand-made file, no table_name): the table and its mails come over, and the account finds it.
TEST_F(BackupTest, AnAccountThatNamesItsMailTableByItsQueryAloneKeepsItsMails)
{
    core::copy_database_to(dataFile());
    for (const QString &empty : {QStringLiteral("''"), QStringLiteral("NULL")}) {
        SCOPED_TRACE(empty.toStdString());
        alterFile(dataFile(), {QStringLiteral("UPDATE email_tbl SET table_name = %1").arg(empty)});
        ASSERT_FALSE(core::restore_database(dataFile()).isEmpty());
        ASSERT_TRUE(core::open_database());
        EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        EXPECT_EQ(scalar(QStringLiteral("SELECT table_name FROM email_tbl")).toString(), QStringLiteral("Sales"));
    }
}

// Files that lack what the program needs are refused with a plain reason before
// anything is changed: no copy kept, the database as it was.
TEST_F(BackupTest, AFileWithoutWhatTheProgramNeedsIsRefusedAndNothingChanges)
{
    struct Case {
        const char *what;
        QStringList statements; // run on a full backup; none: all but install_tbl and email_tbl dropped
        const char *reason;
    };
    const QList<Case> cases = {
        {"only the two tables the old check looked for", {}, "it has no table"},
        {"a view where a table should be",
         {QStringLiteral("DROP TABLE sentitems_tbl"),
          QStringLiteral("CREATE VIEW sentitems_tbl AS SELECT 1 AS sentid")},
         "its sentitems_tbl is not a table"},
        {"a virtual table where a table should be",
         {QStringLiteral("DROP TABLE unsub_entryno"),
          QStringLiteral("CREATE VIRTUAL TABLE unsub_entryno USING fts4(email, entryno)")},
         "its unsub_entryno is not a table"},
        {"no installation record", {QStringLiteral("DELETE FROM install_tbl")}, "no record of its installation"},
        {"an account naming a table of the program",
         {QStringLiteral("UPDATE email_tbl SET table_name = 'install_tbl'")},
         "names the program's own table install_tbl"},
        // Tables with the program's names but not its columns: the program could not read them.
        {"the installation record under another column",
         {QStringLiteral("ALTER TABLE install_tbl RENAME COLUMN install TO installed")},
         "its table install_tbl has no column install"},
        {"the accounts without their table names",
         {QStringLiteral("ALTER TABLE email_tbl RENAME COLUMN query TO account")},
         "its table email_tbl has no column query"},
        {"an account's mail table without its subjects",
         {QStringLiteral("ALTER TABLE Sales RENAME COLUMN lqx_subject TO subject")},
         "its table Sales has no column lqx_subject"},
        // Counters are checked as rows are.
        {"a counter at the end of the numbers",
         {QStringLiteral("INSERT INTO sentitems_tbl (lqx_to) VALUES ('a@x.com')"),
          QStringLiteral("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'sentitems_tbl'")},
         "its table sentitems_tbl is numbered up to the end of the numbers"},
        {"a counter that is no number",
         {QStringLiteral("INSERT INTO sentitems_tbl (lqx_to) VALUES ('a@x.com')"),
          QStringLiteral("UPDATE sqlite_sequence SET seq = 'many' WHERE name = 'sentitems_tbl'")},
         "its counter of the table sentitems_tbl is no number"},
        // Only a file without counters has none: counters that cannot be read are no such file.
        {"counters that cannot be read",
         {QStringLiteral("PRAGMA writable_schema = ON"),
          QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE TABLE sqlite_sequence(name,last)' WHERE name = "
                         "'sqlite_sequence'")},
         "The chosen backup could not be read."},
    };
    const QString live = [] {
        QFile f(core::database_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : QString();
    }();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dataFile());
        core::copy_database_to(dataFile());
        QStringList statements = c.statements;
        if (statements.isEmpty()) {
            QSqlDatabase backup = platform::sql::openSqlite(dataFile(), QStringLiteral("list"));
            QSqlQuery q = platform::sql::exec(backup, QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                                                     "'table' AND name NOT IN ('install_tbl', "
                                                                     "'email_tbl', 'sqlite_sequence')"));
            while (q.next())
                statements << QStringLiteral("DROP TABLE \"%1\"").arg(q.value(0).toString());
            q.finish();
            backup.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("list"));
        alterFile(dataFile(), statements);
        const QStringList before = filesIn(backupDir + QStringLiteral("/data"));
        const QStringList homeBefore = filesIn(home());
        try {
            core::restore_database(dataFile());
            ADD_FAILURE() << "restored";
        } catch (const platform::LqError &e) {
            EXPECT_TRUE(e.description().contains(QLatin1String(c.reason))) << e.description().toStdString();
            EXPECT_TRUE(e.description().endsWith(QStringLiteral("Nothing was changed.")))
                << e.description().toStdString();
        }
        EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")), before);
        EXPECT_EQ(filesIn(home()), homeBefore); // nothing left beside the database
        EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }
    core::close_database();
    QFile f(core::database_path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readAll().toHex()), live);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another program in the middle of writing the database: the restore waits the usual
// bound, then says so, and the file the other program writes stays where it is.
TEST_F(BackupTest, ADatabaseAnotherProgramWritesIsNeverRestoredOver)
{
    core::copy_database_to(dataFile());
    sql(QStringLiteral("DELETE FROM Sales"));
    core::close_database();
    const QByteArray live = bytesOf(core::database_path());
    const QStringList before = filesIn(backupDir + QStringLiteral("/data"));
    const QStringList homeBefore = filesIn(home());
    DatabaseHolder holder;
    ASSERT_TRUE(holder.hold(core::database_path(), 0));
    try {
        core::restore_database(dataFile());
        ADD_FAILURE() << "restored over a held database";
    } catch (const platform::LqError &e) {
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("The database is in use by another program")))
            << e.description().toStdString();
        EXPECT_TRUE(e.description().endsWith(QStringLiteral("Nothing was changed.")));
    }
    EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")), before);
    EXPECT_EQ(filesIn(home()), homeBefore);
    holder.kill();
    EXPECT_EQ(bytesOf(core::database_path()), live);
    EXPECT_EQ(subjects(core::database_path()), QStringList());
}

// A restore that fails once the replaced file is kept leaves the folders as it found
// them, however often it is tried, and says why without SQL.
TEST_F(BackupTest, AFailedRestoreLeavesTheFoldersAsItFoundThemAndSaysWhyPlainly)
{
    core::copy_database_to(dataFile());
    // The replaced file's audit table cannot be matched by its key.
    sql(QStringLiteral("DROP TABLE match_tbl"));
    sql(QStringLiteral("CREATE TABLE match_tbl (ac_name TEXT)"));
    sql(QStringLiteral("INSERT INTO match_tbl VALUES ('Sales')"));
    core::close_database();
    const QByteArray live = bytesOf(core::database_path());
    const QStringList before = filesIn(backupDir + QStringLiteral("/data"));
    const QStringList homeBefore = filesIn(home());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            core::restore_database(dataFile());
            ADD_FAILURE() << "restored";
        } catch (const platform::LqError &e) {
            EXPECT_EQ(e.description(), QStringLiteral("The backup could not be restored: carrying over what "
                                                      "happened since the backup failed. Nothing was changed."));
        }
        EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")), before);
        EXPECT_EQ(filesIn(home()), homeBefore);
        EXPECT_EQ(bytesOf(core::database_path()), live);
    }
}

// A page of the replaced database that the disk cannot read (a read error, as a bad
// sector gives): the copy kept of it leaves that page out, everything else comes over,
// and the user is told. Its other pages and the backup read as usual.
TEST_F(BackupTest, APageTheDiskCannotReadIsLeftOutAndEverythingElseCarried)
{
    core::copy_database_to(dataFile());
    const LeafPage logPage = logAndUnsubscribesSinceTheBackup(db());
    ASSERT_GT(logPage.rowsBefore, 0);
    const qint64 pageSize = pageSizeOf(db());
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    core::close_database();
    {
        UnreadablePages bad(core::database_path(), logPage.page, logPage.page, pageSize);
        prompts.answerPath(dataFile());
        prompts.answer(MsgAnswer::Yes);
        window->rst_bkp_Click();
        EXPECT_GT(bad.failedReads(), 0);
    }
    expectThePageToldAndTheRestCarried(logPage);
    if (HasFatalFailure())
        return;
    // The kept copy holds every page that could be read.
    const QStringList kept =
        QDir(backupDir + QStringLiteral("/data")).entryList({QStringLiteral("mailapp-replaced-*.mdb")});
    ASSERT_EQ(kept.size(), 1);
}

// The same with the program folder on a disk that answers EIO for that page to any
// reader, not only to SQLite: nothing in the restore reads the replaced file whole.
TEST_F(BackupTest, APageTheDiskItselfCannotReadIsLeftOutOfTheKeptCopyAndEverythingElseCarried)
{
    core::copy_database_to(dataFile());
    const LeafPage logPage = logAndUnsubscribesSinceTheBackup(db());
    ASSERT_GT(logPage.rowsBefore, 0);
    const qint64 pageSize = pageSizeOf(db());
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    core::close_database();
    const QByteArray before = bytesOf(core::database_path());
    {
        BadSectorMount disk(home(), QStringLiteral("mailapp.mdb"), (logPage.page - 1) * pageSize,
                            logPage.page * pageSize);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        // The disk fails that page to a plain read too.
        QFile raw(core::database_path());
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_NE(raw.readAll().size(), before.size());
        raw.close();
        const int failedBefore = disk.failedReads();
        ASSERT_GT(failedBefore, 0);

        prompts.answerPath(dataFile());
        prompts.answer(MsgAnswer::Yes);
        window->rst_bkp_Click();
        EXPECT_GT(disk.failedReads(), failedBefore);
        expectThePageToldAndTheRestCarried(logPage);
        core::close_database();
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
    }
    // The kept copy holds every page the disk could read, and zeros for the one it could not.
    const QStringList kept =
        QDir(backupDir + QStringLiteral("/data")).entryList({QStringLiteral("mailapp-replaced-*.mdb")});
    ASSERT_EQ(kept.size(), 1);
    const QByteArray copy = bytesOf(backupDir + QStringLiteral("/data/") + kept.front());
    ASSERT_EQ(copy.size(), before.size());
    for (qint64 page = 1; page <= before.size() / pageSize; ++page) {
        SCOPED_TRACE(page);
        const QByteArray held = copy.mid((page - 1) * pageSize, pageSize);
        EXPECT_EQ(held,
                  page == logPage.page ? QByteArray(pageSize, '\0') : before.mid((page - 1) * pageSize, pageSize));
    }
}

// The disk fails the file's first page, its header: opening it fails before any page of a
// table is read. Nothing can be carried, which is told, and the backup is still restored.
TEST_F(BackupTest, AHeaderPageTheDiskCannotReadLeavesNothingToCarryAndTheBackupIsRestored)
{
    core::copy_database_to(dataFile());
    sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('a@x.com')"));
    sql(QStringLiteral("DELETE FROM Sales"));
    const qint64 pageSize = pageSizeOf(db());
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    core::close_database();
    const QByteArray before = bytesOf(core::database_path());
    {
        BadSectorMount disk(home(), QStringLiteral("mailapp.mdb"), 0, pageSize);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        prompts.answerPath(dataFile());
        prompts.answer(MsgAnswer::Yes);
        window->rst_bkp_Click();
        EXPECT_GT(disk.failedReads(), 0);
        const QStringList told = prompts.messages();
        ASSERT_EQ(told.size(), 3) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(told[1].contains(QStringLiteral("\n- 1 of the replaced database's pages could not be read from "
                                                    "the disk")))
            << told[1].toStdString();
        EXPECT_TRUE(told[1].contains(QStringLiteral("\n- Nothing could be read from the replaced database: mails "
                                                    "sent, unsubscribe requests and entry numbers given out since "
                                                    "the backup are not carried over.")))
            << told[1].toStdString();
        EXPECT_EQ(told[2], QStringLiteral("Database will be restored once you restart the application. Click here to "
                                          "close the application."));
        EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        core::close_database();
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
    }
    const QStringList kept =
        QDir(backupDir + QStringLiteral("/data")).entryList({QStringLiteral("mailapp-replaced-*.mdb")});
    ASSERT_EQ(kept.size(), 1);
    const QByteArray copy = bytesOf(backupDir + QStringLiteral("/data/") + kept.front());
    ASSERT_EQ(copy.size(), before.size());
    EXPECT_EQ(copy.left(pageSize), QByteArray(pageSize, '\0'));
    EXPECT_EQ(copy.mid(pageSize), before.mid(pageSize));
}

// A damaged backup chosen in the menu is told as such, before any question, in plain words.
TEST_F(BackupTest, ADamagedBackupChosenInTheMenuIsToldAsSuch)
{
    for (int i = 0; i < 300; ++i)
        sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject) VALUES (?, 'A mail')"),
            {QStringLiteral("r%1@x.com").arg(i)});
    core::copy_database_to(dataFile());
    const qint64 page = leafHoldingRow(db(), QStringLiteral("sentitems_tbl"), 150).page;
    ASSERT_NE(page, 0);
    ASSERT_TRUE(damagePage(dataFile(), page, pageSizeOf(db())));
    sql(QStringLiteral("DELETE FROM Sales"));
    const QStringList before = filesIn(backupDir + QStringLiteral("/data"));

    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    prompts.answerPath(dataFile());
    prompts.answer(MsgAnswer::Yes);
    window->rst_bkp_Click();
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_EQ(prompts.messages().front(),
              QStringLiteral("The chosen backup is damaged and cannot be restored. Please choose another backup."));
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
}

// A backup on a disk that fails a page of it, its header or a page of a table, is a
// damaged backup, told as such whoever reads it, and nothing is changed.
TEST_F(BackupTest, ABackupWhosePageTheDiskCannotReadIsToldAsDamaged)
{
    for (int i = 0; i < 300; ++i)
        sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject) VALUES (?, 'A mail')"),
            {QStringLiteral("r%1@x.com").arg(i)});
    core::copy_database_to(dataFile());
    const qint64 pageSize = pageSizeOf(db());
    const qint64 leaf = leafHoldingRow(db(), QStringLiteral("sentitems_tbl"), 150).page;
    ASSERT_NE(leaf, 0);
    sql(QStringLiteral("DELETE FROM Sales"));
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    for (const qint64 page : {qint64(1), leaf}) {
        SCOPED_TRACE(page);
        const QStringList before = filesIn(backupDir + QStringLiteral("/data"));
        BadSectorMount disk(backupDir + QStringLiteral("/data"), QFileInfo(dataFile()).fileName(),
                            (page - 1) * pageSize, page * pageSize);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        prompts.clear();
        prompts.answerPath(dataFile());
        prompts.answer(MsgAnswer::Yes);
        window->rst_bkp_Click();
        EXPECT_GT(disk.failedReads(), 0);
        ASSERT_FALSE(prompts.messages().isEmpty());
        EXPECT_EQ(prompts.messages().front(), QStringLiteral("The chosen backup is damaged and cannot be restored. "
                                                             "Please choose another backup."));
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")), before);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
    }
}

// A mailing's journal that cannot go beside the kept copy of the replaced database
// (something else holds that name) is the only record of the mails it tells of: it stays
// where it is, and the user is told.
TEST_F(BackupTest, AJournalThatCannotGoBesideTheKeptCopyIsNeverDeleted)
{
    core::copy_database_to(dataFile());
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    const QString keptName = backupDir + QStringLiteral("/data/mailapp-replaced-2026-12-15-100000.mdb");
    ASSERT_TRUE(QDir().mkpath(keptName + QStringLiteral("-sending-3.unmatched")));
    const QString journal = core::database_path() + QStringLiteral("-sending-3.unmatched");
    {
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("handed over: ann@x.com\n");
    }
    QStringList notCarried;
    const QString kept = core::restore_database(dataFile(), &notCarried);
    platform::Clock::setFixed(QDateTime());
    EXPECT_EQ(kept, keptName);
    EXPECT_EQ(bytesOf(journal), QByteArray("handed over: ann@x.com\n"));
    EXPECT_EQ(notCarried, QStringList{journal + QStringLiteral(" could not be moved beside the copy of the replaced "
                                                               "database; it is left where it is.")});
}

// A backup whose last transactions are still in its -wal (its folder copied while another
// program had it open): restored with what the -wal holds, as SQLite reads it, and neither
// the backup, its -wal nor its folder is written.
TEST_F(BackupTest, ABackupInWalModeIsRestoredWithWhatItsWalHoldsAndNeverWritten)
{
    struct Case {
        const char *what;
        bool withWal; // else closed by its program: in WAL mode, nothing left in a -wal
    };
    for (const Case &c : {Case{"its last transactions in its -wal", true}, Case{"closed in WAL mode", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(core::open_database());
        sql(QStringLiteral("DELETE FROM Sales WHERE lqx_subject = 'third'"));
        sql(QStringLiteral("DELETE FROM sentitems_tbl"));
        const QString open = QDir(place.path()).filePath(QStringLiteral("open.mdb"));
        for (const QString &file : {open, dataFile()}) {
            QFile::remove(file);
            QFile::remove(file + QStringLiteral("-wal"));
        }
        core::copy_database_to(open);
        {
            QSqlDatabase other = platform::sql::openSqlite(open, QStringLiteral("wal"));
            platform::sql::exec(other, QStringLiteral("PRAGMA journal_mode = WAL"));
            platform::sql::exec(other, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            platform::sql::exec(other, QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
            platform::sql::exec(other, QStringLiteral("INSERT INTO sentitems_tbl (lqx_to) VALUES ('a@x.com')"));
            if (c.withWal) {
                // The folder copied while the other program has it open.
                ASSERT_TRUE(QFile::copy(open, dataFile()));
                ASSERT_TRUE(QFile::copy(open + QStringLiteral("-wal"), dataFile() + QStringLiteral("-wal")));
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("wal"));
        if (!c.withWal) {
            ASSERT_FALSE(QFileInfo::exists(open + QStringLiteral("-wal")));
            ASSERT_TRUE(QFile::copy(open, dataFile()));
        }
        sql(QStringLiteral("DELETE FROM Sales"));
        const QString data = backupDir + QStringLiteral("/data");
        const QStringList before = filesIn(data);
        const QStringList homeBefore = filesIn(home());
        const QByteArray file = bytesOf(dataFile());
        const QByteArray wal = bytesOf(dataFile() + QStringLiteral("-wal"));
        ASSERT_EQ(wal.isEmpty(), !c.withWal);

        EXPECT_EQ(core::check_restore_source(dataFile()), core::RestoreCheck::Ok);
        QString kept;
        try {
            kept = core::restore_database(dataFile());
        } catch (const platform::LqError &e) {
            FAIL() << e.description().toStdString();
        }
        ASSERT_TRUE(core::open_database());
        EXPECT_EQ(subjects(core::database_path()),
                  (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 1);
        QStringList after = filesIn(data);
        after.removeOne(QFileInfo(kept).fileName());
        EXPECT_EQ(after, before);
        EXPECT_EQ(filesIn(home()), homeBefore);
        EXPECT_EQ(bytesOf(dataFile()), file);
        EXPECT_EQ(bytesOf(dataFile() + QStringLiteral("-wal")), wal);
    }
}

// The program folder full, or read-only, while the new database is written: told as the
// writing of the new database that failed, with the folder and why, never as the backup.
TEST_F(BackupTest, AWriteFailureIsToldAsTheWritingOfTheNewDatabase)
{
    // A backup larger than the room the folder has left.
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_body) VALUES ('big', hex(randomblob(1500000)))"));
    const QString backup = QDir(place.path()).filePath(QStringLiteral("elsewhere/LumenquillWizard.mdb"));
    QDir().mkpath(QFileInfo(backup).absolutePath());
    core::copy_database_to(backup);
    sql(QStringLiteral("DELETE FROM Sales WHERE lqx_subject = 'big'"));
    sql(QStringLiteral("VACUUM"));
    core::close_database();
    const QByteArray live = bytesOf(core::database_path());
    ASSERT_LT(live.size(), 1000000);
    struct Case {
        const char *what;
        bool readOnly;
        const char *why;
    };
    for (const Case &c : {Case{"a full disk", false, "the disk is full"},
                          Case{"a read-only folder", true, "the folder is read-only"}}) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(place.path()).filePath(QStringLiteral("small"));
        SmallMount disk(folder, 2 * 1024 * 1024);
        if (!disk.mounted())
            GTEST_SKIP() << disk.error().toStdString();
        ASSERT_TRUE(QFile::copy(core::database_path(), folder + QStringLiteral("/mailapp.mdb")));
        if (c.readOnly) {
            ASSERT_TRUE(disk.makeReadOnly());
        }
        const QByteArray home = qgetenv("LUMENQUILL_HOME");
        qputenv("LUMENQUILL_HOME", folder.toUtf8());
        QString told;
        try {
            core::restore_database(backup);
        } catch (const platform::LqError &e) {
            told = e.description();
        }
        core::close_database();
        EXPECT_EQ(told, QStringLiteral("The backup could not be restored: writing the new database in %1 failed "
                                       "(%2). Nothing was changed.")
                            .arg(folder, QLatin1String(c.why)));
        EXPECT_EQ(filesIn(folder), QStringList{QStringLiteral("mailapp.mdb")});
        EXPECT_EQ(bytesOf(folder + QStringLiteral("/mailapp.mdb")), live);
        qputenv("LUMENQUILL_HOME", home);
    }
}

// A copy of the replaced database that cannot be kept (the backup folder full) leaves
// nothing of it behind, its journal neither.
TEST_F(BackupTest, ACopyThatCannotBeKeptLeavesNothingBehind)
{
    const QString backup = QDir(place.path()).filePath(QStringLiteral("elsewhere/LumenquillWizard.mdb"));
    QDir().mkpath(QFileInfo(backup).absolutePath());
    core::copy_database_to(backup);
    // The replaced database is larger than the room the folder of its copies has, and than
    // SQLite's cache: the copy spills into a journal of its own before the disk is full.
    for (int i = 0; i < 40; ++i)
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_body) VALUES ('big', hex(randomblob(100000)))"));
    const QString data = backupDir + QStringLiteral("/data");
    SmallMount disk(data, 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.error().toStdString();
    core::close_database();
    const QByteArray live = bytesOf(core::database_path());
    const QStringList homeBefore = filesIn(home());
    try {
        core::restore_database(backup);
        ADD_FAILURE() << "restored without a copy of the replaced database";
    } catch (const platform::LqError &e) {
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("Cannot keep a copy of the database in %1").arg(data)))
            << e.description().toStdString();
    }
    core::close_database();
    EXPECT_EQ(filesIn(data), QStringList());
    EXPECT_EQ(filesIn(home()), homeBefore);
    EXPECT_EQ(bytesOf(core::database_path()), live);
}

// The restore of KilledRestoreTest, in a process of its own, killed at a write.
TEST(KilledRestoreChild, RestoresTheBackupItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_RESTORE_CHILD_BACKUP"))
        GTEST_SKIP() << "run by BackupTest.AKilledRestoreLeavesNothingThatLooksRealAndTheNextStartClearsIt";
    KillAtWrite kill(qEnvironmentVariable("LQ_RESTORE_CHILD_KILL_AT"), 2);
    core::restore_database(qEnvironmentVariable("LQ_RESTORE_CHILD_BACKUP"));
}

// A restore killed while it writes the new database or keeps the copy of the replaced
// one: nothing it left has the name of a real file, and the next start clears it all.
TEST_F(BackupTest, AKilledRestoreLeavesNothingThatLooksRealAndTheNextStartClearsIt)
{
    const QString backup = QDir(place.path()).filePath(QStringLiteral("elsewhere/LumenquillWizard.mdb"));
    QDir().mkpath(QFileInfo(backup).absolutePath());
    core::copy_database_to(backup);
    sql(QStringLiteral("DELETE FROM Sales"));
    core::close_database();
    const QString data = backupDir + QStringLiteral("/data");
    const QByteArray live = bytesOf(core::database_path());
    const QStringList homeBefore = filesIn(home());
    const QStringList dataBefore = filesIn(data);
    struct Case {
        const char *step;
        const char *killAt; // the files whose writes count
        QString folder;     // where they lie
    };
    for (const Case &c : {Case{"writing the new database", ".mailapp.mdb.", home()},
                          Case{"keeping the copy of the replaced database", "mailapp-replaced-", data}}) {
        SCOPED_TRACE(c.step);
        ASSERT_EQ(runChildCase(QStringLiteral("KilledRestoreChild.RestoresTheBackupItIsGiven"),
                               {{QStringLiteral("LQ_RESTORE_CHILD_BACKUP"), backup},
                                {QStringLiteral("LQ_RESTORE_CHILD_KILL_AT"), QLatin1String(c.killAt)}}),
                  ChildEnd::Killed)
            << "the restore was not killed";
        // Something was left, under a name no real file has.
        const QStringList left = filesIn(c.folder);
        EXPECT_NE(left, c.folder == home() ? homeBefore : dataBefore);
        EXPECT_TRUE(filesIn(data).filter(QRegularExpression(QStringLiteral("^mailapp-replaced-"))).isEmpty())
            << filesIn(data).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(bytesOf(core::database_path()), live);

        ASSERT_TRUE(core::open_database()); // the next start
        EXPECT_EQ(filesIn(home()), homeBefore);
        EXPECT_EQ(filesIn(data), dataBefore);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
        core::close_database();
    }
}

// A file in WAL mode beside the test's files whose last row ('old wal row') is still in its
// -wal: copies of the file and of its -wal taken while its program had it open.
QString walModeFileWithAnOldRow(const QString &folder)
{
    const QString open = QDir(folder).filePath(QStringLiteral("wal-open.mdb"));
    const QString copy = QDir(folder).filePath(QStringLiteral("wal-copy.mdb"));
    core::copy_database_to(open);
    {
        QSqlDatabase other = platform::sql::openSqlite(open, QStringLiteral("wal_old"));
        platform::sql::exec(other, QStringLiteral("PRAGMA journal_mode = WAL"));
        platform::sql::exec(other, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        platform::sql::exec(other, QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('old wal row')"));
        EXPECT_TRUE(QFile::copy(open, copy));
        EXPECT_TRUE(QFile::copy(open + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wal_old"));
    return copy;
}

// SQLite reads any -wal it finds beside a file. Beside a backup not in WAL mode one is
// another file's, or the one an earlier file of the backup's name left: the restore gives
// back the backup's rows only, and the program's own backup leaves no -wal beside it.
TEST_F(BackupTest, AWalBesideABackupNotInWalModeChangesNothingRestored)
{
    const QString walFile = walModeFileWithAnOldRow(place.path());
    ASSERT_FALSE(bytesOf(walFile + QStringLiteral("-wal")).isEmpty());
    const QStringList backupRows = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    struct Case {
        const char *what;
        bool programsBackupOverIt; // else the -wal is put beside the program's backup
    };
    for (const Case &c : {Case{"another file's -wal beside the backup", false},
                          Case{"the -wal of the file the program's backup replaced", true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(core::open_database());
        sql(QStringLiteral("DELETE FROM Sales"));
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('first'), ('second'), ('third')"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(dataFile() + suffix);
        if (c.programsBackupOverIt) {
            ASSERT_TRUE(QFile::copy(walFile, dataFile()));
            ASSERT_TRUE(QFile::copy(walFile + QStringLiteral("-wal"), dataFile() + QStringLiteral("-wal")));
            core::copy_database_to(dataFile());
            EXPECT_FALSE(QFileInfo::exists(dataFile() + QStringLiteral("-wal")));
            EXPECT_FALSE(QFileInfo::exists(dataFile() + QStringLiteral("-shm")));
        } else {
            core::copy_database_to(dataFile());
            ASSERT_TRUE(QFile::copy(walFile + QStringLiteral("-wal"), dataFile() + QStringLiteral("-wal")));
        }
        sql(QStringLiteral("DELETE FROM Sales"));
        const QByteArray backup = bytesOf(dataFile());
        const QByteArray wal = bytesOf(dataFile() + QStringLiteral("-wal"));
        try {
            core::restore_database(dataFile());
        } catch (const platform::LqError &e) {
            FAIL() << e.description().toStdString();
        }
        EXPECT_EQ(subjects(core::database_path()), backupRows);
        // The backup and what lies beside it are as they were.
        EXPECT_EQ(bytesOf(dataFile()), backup);
        EXPECT_EQ(bytesOf(dataFile() + QStringLiteral("-wal")), wal);
    }
}

// A backup, in a process of its own, killed at a write of its copy into the file it is given.
TEST(KilledBackupChild, BacksUpToTheFileItIsGiven)
{
    const QString target = qEnvironmentVariable("LQ_BACKUP_CHILD_TARGET");
    if (target.isEmpty())
        GTEST_SKIP() << "run by the BackupTest and BackupReplaceTest cases of a killed backup";
    // Before the database is opened: its connection writes the copy, named after the target.
    KillAtWrite kill(QLatin1Char('.') + QFileInfo(target).fileName() + QLatin1Char('.'), 2);
    ASSERT_TRUE(core::open_database());
    core::copy_database_to(target);
}

// The backup made at the end, killed halfway: what it left under its temporary name goes
// at the next start, and the backup it was to replace stays as it was.
TEST_F(BackupTest, AKilledBackupLeavesNothingInTheBackupFolderAfterTheNextStart)
{
    sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_body) VALUES ('a@x.com', hex(randomblob(20000)))"));
    core::copy_database_to(dataFile());
    const QByteArray earlier = bytesOf(dataFile());
    const QString data = backupDir + QStringLiteral("/data");
    const QStringList dataBefore = filesIn(data);
    ASSERT_EQ(runChildCase(QStringLiteral("KilledBackupChild.BacksUpToTheFileItIsGiven"),
                           {{QStringLiteral("LQ_BACKUP_CHILD_TARGET"), dataFile()}}),
              ChildEnd::Killed)
        << "the backup was not killed";
    EXPECT_FALSE(filesIn(data).filter(QRegularExpression(QStringLiteral("^\\.LumenquillWizard\\.mdb\\."))).isEmpty())
        << filesIn(data).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(bytesOf(dataFile()), earlier);

    core::close_database();
    ASSERT_TRUE(core::open_database()); // the next start
    EXPECT_EQ(filesIn(data), dataBefore);
    EXPECT_EQ(bytesOf(dataFile()), earlier);
}

// A copy of the program with a program folder of its own (LUMENQUILL_HOME) and the same
// settings, so the same backup folder, restoring in a process of its own: it stands at a
// write of the copy of the database it replaces until let go, and says what it kept.
TEST(SharedBackupFolderChild, RestoresTheBackupItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_SHARED_CHILD_BACKUP"))
        GTEST_SKIP() << "run by the BackupTest cases of copies sharing a backup folder";
    if (const QString clock = qEnvironmentVariable("LQ_SHARED_CHILD_CLOCK"); !clock.isEmpty())
        platform::Clock::setFixed(QDateTime::fromString(clock, Qt::ISODate));
    PauseAtWrite pause(QStringLiteral("mailapp-replaced-"), 2, qEnvironmentVariable("LQ_SHARED_CHILD_REACHED"),
                       qEnvironmentVariable("LQ_SHARED_CHILD_RELEASE"));
    try {
        const QString kept = core::restore_database(qEnvironmentVariable("LQ_SHARED_CHILD_BACKUP"));
        std::printf("KEPT %s\n", qPrintable(kept));
        std::fflush(stdout);
    } catch (const platform::LqError &e) {
        ADD_FAILURE() << e.description().toStdString();
    }
    platform::Clock::setFixed(QDateTime());
}

// Another copy of the program that shares this one's backup folder.
class OtherCopy {
public:
    // A program folder at folder whose database is a copy of the one in use now.
    explicit OtherCopy(const QString &folder) : m_home(folder)
    {
        QDir().mkpath(folder);
        platform::ProgramFolder::copyShippedTree(folder);
        core::copy_database_to(databaseFile());
    }
    QString databaseFile() const { return QDir(m_home).filePath(QStringLiteral("mailapp.mdb")); }
    // Restores backup in a process of its own, which stands at a write of its kept copy
    // until release exists. clock: the time it sees ("" for the real one).
    void startRestore(const QString &backup, const QString &release, const QString &clock = QString())
    {
        m_reached = m_home + QStringLiteral(".reached");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMENQUILL_HOME"), m_home);
        env.insert(QStringLiteral("LQ_SHARED_CHILD_BACKUP"), backup);
        env.insert(QStringLiteral("LQ_SHARED_CHILD_REACHED"), m_reached);
        env.insert(QStringLiteral("LQ_SHARED_CHILD_RELEASE"), release);
        env.insert(QStringLiteral("LQ_SHARED_CHILD_CLOCK"), clock);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=SharedBackupFolderChild.RestoresTheBackupItIsGiven")});
    }
    // Waits until the restore stands at the write (false when it ended first).
    bool waitUntilWritingItsKeptCopy()
    {
        QDeadlineTimer bound(60000);
        while (!QFileInfo::exists(m_reached)) {
            if (m_process.waitForFinished(20) || m_process.state() == QProcess::NotRunning || bound.hasExpired())
                return false;
        }
        return true;
    }
    // Waits for the restore to end: the kept copy it told, "" when it failed.
    QString keptWhenDone()
    {
        const bool ended = m_process.waitForFinished(60000);
        m_output = QString::fromLocal8Bit(m_process.readAllStandardOutput());
        if (!ended || m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            return QString();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^KEPT (.+)$"), QRegularExpression::MultilineOption).match(m_output);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // What the process wrote, for a failure.
    std::string output() const { return m_output.toStdString(); }

private:
    QString m_home;
    QString m_reached;
    QString m_output;
    QProcess m_process;
};

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// This copy starts while another copy sharing its backup folder is in the middle of
// keeping the database it replaces: the other's half-written copy is not taken for a
// leftover, and its restore ends as it should.
TEST_F(BackupTest, AStartDuringAnotherCopysRestoreLeavesTheCopyItIsWriting)
{
    core::copy_database_to(dataFile());
    sql(QStringLiteral("DELETE FROM Sales"));
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('other copy')"));
    OtherCopy other(QDir(place.path()).filePath(QStringLiteral("other")));
    const QString release = QDir(place.path()).filePath(QStringLiteral("go"));
    const QString data = backupDir + QStringLiteral("/data");
    other.startRestore(dataFile(), release);
    ASSERT_TRUE(other.waitUntilWritingItsKeptCopy()) << "the other restore never wrote its kept copy";
    const QStringList writing = filesIn(data).filter(QRegularExpression(QStringLiteral("^\\.mailapp-replaced-")));
    ASSERT_FALSE(writing.isEmpty());

    core::close_database();
    ASSERT_TRUE(core::open_database()); // this copy's start
    EXPECT_EQ(filesIn(data).filter(QRegularExpression(QStringLiteral("^\\.mailapp-replaced-"))), writing);

    touch(release);
    const QString kept = other.keptWhenDone();
    ASSERT_FALSE(kept.isEmpty()) << "the other restore failed: " << other.output();
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(dataFile()).absolutePath());
    EXPECT_EQ(subjects(kept), QStringList{QStringLiteral("other copy")});
    EXPECT_EQ(subjects(other.databaseFile()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // Nothing is left under a temporary name.
    EXPECT_EQ(filesIn(data), (QStringList{QStringLiteral("LumenquillWizard.mdb"), QFileInfo(kept).fileName()}));
}

// Two copies sharing a backup folder restore in the same second: each keeps the database
// it replaces under a name of its own, none replaces the other, and each tells its own.
TEST_F(BackupTest, TwoRestoresInTheSameSecondKeepEveryReplacedDatabase)
{
    core::copy_database_to(dataFile());
    sql(QStringLiteral("DELETE FROM Sales"));
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('copy one')"));
    OtherCopy one(QDir(place.path()).filePath(QStringLiteral("one")));
    sql(QStringLiteral("UPDATE Sales SET lqx_subject = 'copy two'"));
    OtherCopy two(QDir(place.path()).filePath(QStringLiteral("two")));
    const QString release = QDir(place.path()).filePath(QStringLiteral("go"));
    const QString second = QStringLiteral("2026-12-15T10:00:00");
    one.startRestore(dataFile(), release, second);
    two.startRestore(dataFile(), release, second);
    // Both have chosen the name of their copy and are writing it.
    ASSERT_TRUE(one.waitUntilWritingItsKeptCopy());
    ASSERT_TRUE(two.waitUntilWritingItsKeptCopy());
    touch(release);
    const QString keptOne = one.keptWhenDone();
    const QString keptTwo = two.keptWhenDone();
    ASSERT_FALSE(keptOne.isEmpty()) << one.output();
    ASSERT_FALSE(keptTwo.isEmpty()) << two.output();
    EXPECT_NE(keptOne, keptTwo);
    EXPECT_EQ(subjects(keptOne), QStringList{QStringLiteral("copy one")});
    EXPECT_EQ(subjects(keptTwo), QStringList{QStringLiteral("copy two")});
    QStringList names = {QFileInfo(keptOne).fileName(), QFileInfo(keptTwo).fileName()};
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("mailapp-replaced-2026-12-15-100000-2.mdb"),
                                  QStringLiteral("mailapp-replaced-2026-12-15-100000.mdb")}));
    EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")),
              QStringList{QStringLiteral("LumenquillWizard.mdb")} + names);
    for (const OtherCopy *copy : {&one, &two})
        EXPECT_EQ(subjects(copy->databaseFile()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// A folder whose new entry the disk did not take (its flush failed) is never told as done:
// neither the restore that put the backup in place, nor the copy of the replaced database,
// nor a backup.
TEST_F(BackupTest, AFolderTheDiskDidNotTakeIsNeverToldAsDone)
{
    core::copy_database_to(dataFile());
    const QString data = backupDir + QStringLiteral("/data");
    const auto since = [&](const QString &subject) {
        ASSERT_TRUE(core::open_database());
        sql(QStringLiteral("DELETE FROM Sales"));
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES (?)"), {subject});
        core::close_database();
    };
    const auto restoreTold = [&] {
        try {
            core::restore_database(dataFile());
        } catch (const platform::LqError &e) {
            return e.description();
        }
        return QString();
    };
    {
        SCOPED_TRACE("the program folder");
        since(QStringLiteral("since"));
        BadSectorMount disk(home(), QStringLiteral("mailapp.mdb"), 0, 0, true);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        const QString told = restoreTold();
        EXPECT_GT(disk.failedFolderSyncs(), 0);
        const QStringList kept = filesIn(data).filter(QRegularExpression(QStringLiteral("^mailapp-replaced-")));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(told.startsWith(QStringLiteral("The backup was put in place of the database, but the folder %1 "
                                                   "could not be written to the disk")
                                        .arg(home())))
            << told.toStdString();
        EXPECT_TRUE(told.contains(
            QStringLiteral("The replaced database is kept as %1.").arg(QDir(data).filePath(kept.front()))))
            << told.toStdString();
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
        // In place all the same, and the copy of what it replaced is kept.
        EXPECT_EQ(subjects(core::database_path()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        EXPECT_EQ(subjects(QDir(data).filePath(kept.front())), QStringList{QStringLiteral("since")});
        QFile::remove(QDir(data).filePath(kept.front()));
    }
    {
        SCOPED_TRACE("the folder of the kept copies");
        since(QStringLiteral("since again"));
        const QByteArray live = bytesOf(core::database_path());
        const QStringList before = filesIn(data);
        BadSectorMount disk(data, QStringLiteral("LumenquillWizard.mdb"), 0, 0, true);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        const QString told = restoreTold();
        EXPECT_GT(disk.failedFolderSyncs(), 0);
        EXPECT_TRUE(told.startsWith(QStringLiteral("Cannot keep a copy of the database in ")) &&
                    told.endsWith(QStringLiteral("it could not be written to the disk.")))
            << told.toStdString();
        EXPECT_EQ(filesIn(data), before);
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
        EXPECT_EQ(bytesOf(core::database_path()), live);
    }
    {
        SCOPED_TRACE("a backup");
        ASSERT_TRUE(core::open_database());
        BadSectorMount disk(data, QStringLiteral("LumenquillWizard.mdb"), 0, 0, true);
        ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
        QString told;
        try {
            core::copy_database_to(dataFile());
        } catch (const platform::LqError &e) {
            told = e.description();
        }
        EXPECT_GT(disk.failedFolderSyncs(), 0);
        EXPECT_EQ(told, QStringLiteral("The copy %1 is written, but its folder could not be written to the disk: it "
                                       "may be lost if the computer stops now.")
                            .arg(dataFile()));
        EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
    }
}

// The -wal of a backup in WAL mode that the disk cannot read: the restore says so, and
// the copy it began beside the database does not stay.
TEST_F(BackupTest, AWalThatCannotBeReadLeavesNoCopyBehind)
{
    const QString elsewhere = QDir(place.path()).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString walFile = walModeFileWithAnOldRow(place.path());
    const QString backup = QDir(elsewhere).filePath(QStringLiteral("LumenquillWizard.mdb"));
    ASSERT_TRUE(QFile::copy(walFile, backup));
    ASSERT_TRUE(QFile::copy(walFile + QStringLiteral("-wal"), backup + QStringLiteral("-wal")));
    core::close_database();
    const QByteArray live = bytesOf(core::database_path());
    const QStringList homeBefore = filesIn(home());
    BadSectorMount disk(elsewhere, QStringLiteral("LumenquillWizard.mdb-wal"), 0,
                        QFileInfo(backup + QStringLiteral("-wal")).size(), false);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    QString told;
    try {
        core::restore_database(backup);
    } catch (const platform::LqError &e) {
        told = e.description();
    }
    EXPECT_GT(disk.failedReads(), 0);
    EXPECT_EQ(told, QStringLiteral("The chosen backup keeps its last changes in a -wal file beside it; a copy of both "
                                   "must be read, and %1 cannot be read. Nothing was changed.")
                        .arg(backup + QStringLiteral("-wal")));
    EXPECT_EQ(filesIn(home()), homeBefore);
    EXPECT_EQ(bytesOf(core::database_path()), live);
}

// The database's own name that cannot be given to the restored file (something is mounted
// over it): the journal left beside the replaced database is back where it was, and the
// user is told, truly, that nothing was changed.
TEST_F(BackupTest, AMoveIntoPlaceThatFailsLeavesTheJournalBesideTheDatabase)
{
    core::copy_database_to(dataFile());
    sql(QStringLiteral("DELETE FROM Sales"));
    core::close_database();
    // A journal SQLite does not play (its header is zeros), left beside the file.
    const QString journal = core::database_path() + QStringLiteral("-journal");
    const QByteArray zeros(512, '\0');
    {
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(zeros), zeros.size());
    }
    const QByteArray live = bytesOf(core::database_path());
    const QStringList homeBefore = filesIn(home());
    const QStringList dataBefore = filesIn(backupDir + QStringLiteral("/data"));
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("--bind"), core::database_path(), core::database_path()});
    if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount over the database: " << mount.readAllStandardError().toStdString();
    QString told;
    try {
        core::restore_database(dataFile());
    } catch (const platform::LqError &e) {
        told = e.description();
    }
    QProcess umount;
    umount.start(QStringLiteral("umount"), {core::database_path()});
    ASSERT_TRUE(umount.waitForFinished(30000) && umount.exitCode() == 0);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Cannot replace %1").arg(core::database_path())) &&
                told.endsWith(QStringLiteral("Nothing was changed.")))
        << told.toStdString();
    EXPECT_EQ(bytesOf(journal), zeros);
    EXPECT_EQ(bytesOf(core::database_path()), live);
    EXPECT_EQ(filesIn(home()), homeBefore);
    EXPECT_EQ(filesIn(backupDir + QStringLiteral("/data")), dataBefore);
}

} // namespace
