#include "core/database.h"
#include "core/install.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/singleinstance.h"
#include "core/ui/frmsplash.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "core/ui/tipoftheday.h"
#include "corescreens.h"
#include "platform/programfolder.h"
#include "platform/screenwait.h"
#include "platform/settings.h"

#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "support/badsectormount.h"
#include "support/childcase.h"
#include "support/damagedpage.h"
#include "support/databaseholder.h"
#include "support/linkedfolder.h"
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace {

using core::Screens;

class StartupTest : public CoreScreens {
protected:
    void SetUp() override
    {
        CoreScreens::SetUp();
        core::TipOfTheDay::setShowAtStartup(false);
    }
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // A finished installation with the account sales@acme.example, backed up: the backup's path.
    QString installedWithABackup()
    {
        markInstalled();
        addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.example"));
        const QString backup = QDir(m_backups.path()).filePath(QStringLiteral("backup.mdb"));
        core::copy_database_to(backup);
        return backup;
    }
    QTemporaryDir m_backups;
};

TEST_F(StartupTest, AnUnfinishedSetupStartsTheSetupNotTheMainWindow)
{
    int stage1 = 0;
    fakeForm(QStringLiteral("Stage1"), &stage1);
    EXPECT_TRUE(core::Main());
    EXPECT_EQ(stage1, 1);
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("Stage1")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("frmSplash")));
}

TEST_F(StartupTest, WithoutTheSetupPagesTheLastPageIsOffered)
{
    EXPECT_TRUE(core::Main());
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("backup_frm")));
}

TEST_F(StartupTest, ANormalStartSeedsTheDomainsAndShowsTheMainWindowWithTheSplash)
{
    markInstalled();
    addAccount(QStringLiteral("a1"), QStringLiteral("x@A"));
    addAccount(QStringLiteral("b1"), QStringLiteral("y@B"));
    addAccount(QStringLiteral("a2"), QStringLiteral("z@A"));
    EXPECT_TRUE(core::Main());
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("A,B,A"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM domain_tbl")).toInt(), 3);
    EXPECT_EQ(core::setting(QStringLiteral("install_location")), home());
    auto *window = Screens::find<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumenquill Wizard"));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("frmSplash")));
}

TEST_F(StartupTest, SeedingKeepsAFilledUrlAndTakesWholeAddressesWithoutAt)
{
    addAccount(QStringLiteral("a1"), QStringLiteral("plainaddress"));
    addAccount(QStringLiteral("b1"), QStringLiteral("y@b.org"));
    EXPECT_EQ(core::seed_domains(), QStringLiteral("plainaddress,b.org"));
    core::save_setting(QStringLiteral("url"), QStringLiteral("kept.com"));
    EXPECT_EQ(core::seed_domains(), QStringLiteral("kept.com"));
    EXPECT_EQ(core::setting(QStringLiteral("url")), QStringLiteral("kept.com"));
}

TEST_F(StartupTest, InstallLocationIsComparedWithoutRegardToCase)
{
    core::save_setting(QStringLiteral("install_location"), home().toUpper());
    EXPECT_FALSE(core::record_install_location());
    EXPECT_EQ(core::setting(QStringLiteral("install_location")), home().toUpper());
    core::save_setting(QStringLiteral("install_location"), QStringLiteral("/opt/elsewhere"));
    EXPECT_TRUE(core::record_install_location());
    EXPECT_EQ(core::setting(QStringLiteral("install_location")), home());
}

TEST_F(StartupTest, AnInstallWithoutValueCountsAsFinished)
{
    sql(QStringLiteral("UPDATE install_tbl SET install = NULL"));
    EXPECT_TRUE(core::setup_finished());
    sql(QStringLiteral("DELETE FROM install_tbl"));
    EXPECT_THROW(core::setup_finished(), platform::LqError);
    EXPECT_FALSE(core::Main()); // the engine's text, and the end
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(prompts.messages().size(), 1);
}

TEST_F(StartupTest, DismissingTheSplashOpensTheWizardOnceWhileNoMapExists)
{
    markInstalled();
    int wizard = 0;
    fakeForm(QStringLiteral("MapWizardStep1_frm"), &wizard);
    ASSERT_TRUE(core::Main());
    auto *splash = Screens::find<core::frmSplash>(QStringLiteral("frmSplash"));
    ASSERT_NE(splash, nullptr);
    // A key, then a click, arriving together: one dismissal.
    QTest::keyClick(splash, Qt::Key_Space);
    QTest::mouseClick(splash->Image1, Qt::LeftButton);
    splash->dismiss();
    EXPECT_EQ(wizard, 1);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("frmSplash")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("MapWizardStep1_frm")));
    EXPECT_EQ(core::TipOfTheDay::lastDialog(), nullptr); // tips are off
}

TEST_F(StartupTest, WithAMapTheSplashOpensNoWizardAndOffersTheTips)
{
    markInstalled();
    core::TipOfTheDay::setShowAtStartup(true);
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
    int wizard = 0;
    fakeForm(QStringLiteral("MapWizardStep1_frm"), &wizard);
    ASSERT_TRUE(core::Main());
    auto *splash = Screens::find<core::frmSplash>(QStringLiteral("frmSplash"));
    QTest::mouseClick(splash->lblWarning, Qt::LeftButton);
    EXPECT_EQ(wizard, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return core::TipOfTheDay::lastDialog() != nullptr; }, 30000));
    core::TipDialog *tips = core::TipOfTheDay::lastDialog();
    EXPECT_TRUE(tips->isVisible());
    EXPECT_FALSE(tips->tip_l->text().isEmpty());
    // The user's choice is kept for the next start.
    tips->showtips_ch->setChecked(false);
    tips->close_b->click();
    EXPECT_FALSE(core::TipOfTheDay().showAtStartup());
}

// A start-up question (as the offer of an interrupted mailing) comes before the tip, so
// the tip never stands over it.
TEST_F(StartupTest, TheStartUpQuestionsComeBeforeTheTip)
{
    struct Asked {
        bool asked = false;
        bool tipShowing = false;
    };
    static Asked *seen = nullptr;
    static const bool added = [] {
        core::add_start_task([] {
            if (!seen)
                return;
            seen->asked = true;
            const core::TipDialog *tip = core::TipOfTheDay::lastDialog();
            seen->tipShowing = tip && tip->isVisible();
        });
        return true;
    }();
    ASSERT_TRUE(added);
    Asked asked;
    seen = &asked;
    markInstalled();
    core::TipOfTheDay::setShowAtStartup(true);
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
    ASSERT_TRUE(core::Main());
    auto *splash = Screens::find<core::frmSplash>(QStringLiteral("frmSplash"));
    ASSERT_NE(splash, nullptr);
    QTest::keyClick(splash, Qt::Key_Space);
    const bool tipShown = QTest::qWaitFor(
        [] { return core::TipOfTheDay::lastDialog() && core::TipOfTheDay::lastDialog()->isVisible(); }, 30000);
    seen = nullptr;
    EXPECT_TRUE(tipShown);
    EXPECT_TRUE(asked.asked);
    EXPECT_FALSE(asked.tipShowing) << "the tip was shown before the start-up question";
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty() && tipShown) {
        EXPECT_TRUE(core::TipOfTheDay::lastDialog()->grab().save(out + QStringLiteral("/tip_after_the_question.png")));
    }
}

// The splash loses the focus while a fetch's walk handles events: the start-up tasks (the
// offer of an interrupted mailing, the replies' rows waiting) run once that work has ended,
// not inside it.
TEST_F(StartupTest, TheStartUpTasksWaitForWorkThatHandlesEvents)
{
    struct Seen {
        int runs = 0;
        int insideWork = 0;
    };
    static Seen *seen = nullptr;
    static const bool added = [] {
        core::add_start_task([] {
            if (!seen)
                return;
            ++seen->runs;
            seen->insideWork += platform::ScreenWait::insideOtherWork() ? 1 : 0;
        });
        return true;
    }();
    ASSERT_TRUE(added);
    Seen tasks;
    seen = &tasks;
    const auto forget = qScopeGuard([] { seen = nullptr; });
    markInstalled();
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name) VALUES ('Leads')"));
    ASSERT_TRUE(core::Main());
    auto *splash = Screens::find<core::frmSplash>(QStringLiteral("frmSplash"));
    auto *main = Screens::find<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_TRUE(splash && main);
    splash->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(splash));

    // The work: steps that hand the screen thread's events on, as a fetch's walk does. The
    // user's click on the main window takes the focus from the splash meanwhile.
    QElapsedTimer work;
    work.start();
    bool deactivated = false;
    QElapsedTimer since;
    while (!(deactivated && since.isValid() && since.elapsed() >= 300) && work.elapsed() < 30000) {
        if (work.elapsed() >= 50 && !deactivated) {
            main->activateWindow();
            deactivated = true;
        }
        QThread::msleep(5);
        platform::ScreenWait::handlePending();
        if (deactivated && !since.isValid() && QApplication::activeWindow() != splash)
            since.start();
    }
    ASSERT_TRUE(since.isValid()) << "the splash never lost the focus";
    EXPECT_EQ(tasks.runs, 0) << "the start-up tasks ran inside the work";
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("frmSplash")));

    EXPECT_TRUE(QTest::qWaitFor([&] { return tasks.runs > 0; }, 30000)) << "the start-up tasks never ran";
    EXPECT_EQ(tasks.runs, 1);
    EXPECT_EQ(tasks.insideWork, 0);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("frmSplash")));
}

TEST_F(StartupTest, TheTipsFileGivesOneTipPerLine)
{
    const QStringList tips = core::TipOfTheDay::readTips(homeFile(QStringLiteral("tips.tip")));
    ASSERT_GE(tips.size(), 5);
    for (const QString &tip : tips)
        EXPECT_FALSE(tip.startsWith(QLatin1Char('#')));
    EXPECT_TRUE(core::TipOfTheDay::readTips(homeFile(QStringLiteral("none.tip"))).isEmpty());
}

TEST_F(StartupTest, OneInstancePerProgramFolder)
{
    core::SingleInstance first(home());
    ASSERT_TRUE(first.acquire());
    {
        core::SingleInstance second(home());
        EXPECT_FALSE(second.acquire());
    }
    // The running program is not disturbed by the refused start.
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral(".lumenquill.lock"))));

    // run_program refuses with the message and never reaches the event loop.
    const int status = core::run_program(*qApp);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Another instance of this program is already running")});
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
}

TEST_F(StartupTest, TheLockIsFreeAgainWhenTheHolderEnds)
{
    {
        core::SingleInstance first(home());
        ASSERT_TRUE(first.acquire());
    }
    core::SingleInstance next(home());
    EXPECT_TRUE(next.acquire());
}

TEST_F(StartupTest, AFolderTheLockCannotBeMadeInIsToldAsSuch)
{
    // A folder below a plain file: nothing can be made there, whoever runs the program.
    QFile plain(homeFile(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    core::SingleInstance guard(homeFile(QStringLiteral("plain/folder")));
    EXPECT_FALSE(guard.acquire());
    EXPECT_TRUE(guard.refusal().startsWith(
        QStringLiteral("The program folder \"%1\" cannot be written (").arg(homeFile(QStringLiteral("plain/folder")))))
        << guard.refusal().toStdString();
    EXPECT_FALSE(guard.refusal().contains(QStringLiteral("Another instance")));

    // Held by another: the message stays as it was.
    core::SingleInstance first(home());
    ASSERT_TRUE(first.acquire());
    core::SingleInstance second(home());
    EXPECT_FALSE(second.acquire());
    EXPECT_EQ(second.refusal(), core::SingleInstance::message());
}

using linkedfolder::DatabaseLink;
using linkedfolder::folderState;
using linkedfolder::secondFolderOn;

class OneProgramPerDatabase : public StartupTest, public ::testing::WithParamInterface<DatabaseLink> {};

TEST_P(OneProgramPerDatabase, ASecondFolderOnTheSameDatabaseIsRefusedBeforeAnythingIsOpened)
{
    markInstalled();
    QTemporaryDir elsewhere;
    const QString second =
        secondFolderOn(home(), GetParam(), QDir(elsewhere.path()).filePath(QStringLiteral("second")));
    ASSERT_FALSE(second.isEmpty());
    core::close_database();

    core::SingleInstance first(home());
    ASSERT_TRUE(first.acquire());
    // The first program's SQLite opens and closes the file as it works: the hold stays.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM email_tbl")).toInt(), 0);
    core::close_database();
    const QStringList before = folderState(second);

    {
        core::SingleInstance other(second);
        EXPECT_FALSE(other.acquire());
        EXPECT_EQ(other.refusal(), core::SingleInstance::message());
    }

    // The program's own start there: the message, and nothing laid out, opened or written.
    qputenv("LUMENQUILL_HOME", second.toUtf8());
    bool laidOut = false;
    const int status = core::run_program(*qApp, [&] { laidOut = true; });
    qputenv("LUMENQUILL_HOME", home().toUtf8());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Another instance of this program is already running")});
    EXPECT_FALSE(laidOut);
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("db_conn")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
    EXPECT_EQ(folderState(second), before);
    EXPECT_TRUE(first.held());
}

TEST_P(OneProgramPerDatabase, TheHoldFollowsTheDatabaseARestorePutsInItsPlace)
{
    const QString backup = installedWithABackup();
    QTemporaryDir elsewhere;
    const QString second =
        secondFolderOn(home(), GetParam(), QDir(elsewhere.path()).filePath(QStringLiteral("second")));
    ASSERT_FALSE(second.isEmpty());
    core::close_database();

    core::SingleInstance first(home());
    ASSERT_TRUE(first.acquire());
    core::restore_database(backup, nullptr);
    core::close_database();

    core::SingleInstance other(second);
    if (GetParam() == DatabaseLink::Symbolic) {
        // The link reaches the restored file, which the first program holds.
        EXPECT_FALSE(other.acquire());
        EXPECT_EQ(other.refusal(), core::SingleInstance::message());
    } else {
        // The copy's file is no longer the first program's database: it is a database of its own.
        EXPECT_TRUE(other.acquire());
    }
    // A third program on the first folder's file is refused whichever way it comes.
    core::SingleInstance third(home());
    EXPECT_FALSE(third.acquire());
    EXPECT_EQ(third.refusal(), core::SingleInstance::message());
}

INSTANTIATE_TEST_SUITE_P(Links, OneProgramPerDatabase,
                         ::testing::Values(DatabaseLink::Symbolic, DatabaseLink::HardLinkedFolder),
                         [](const ::testing::TestParamInfo<DatabaseLink> &info) {
                             return info.param == DatabaseLink::Symbolic ? std::string("SymbolicLink")
                                                                         : std::string("HardLinkedFolder");
                         });

// A new user's first start: the folder is laid out under its lock, and the database made
// there is held from then on, before anything opens it.
TEST_F(StartupTest, AFolderLaidOutAtTheStartHasItsNewDatabaseHeld)
{
    core::close_database();
    QTemporaryDir parent;
    const QString fresh = QDir(parent.path()).filePath(QStringLiteral("fresh"));
    const QString linked = QDir(parent.path()).filePath(QStringLiteral("linked"));
    qputenv("LUMENQUILL_HOME", fresh.toUtf8());
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    const int status = core::run_program(*qApp, [] { EXPECT_TRUE(platform::ProgramFolder::ensureLaidOut()); });
    qputenv("LUMENQUILL_HOME", home().toUtf8());
    core::close_database();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(QFile::exists(QDir(fresh).filePath(QStringLiteral("mailapp.mdb"))));
    ASSERT_EQ(secondFolderOn(fresh, DatabaseLink::Symbolic, linked), linked);
    core::SingleInstance second(linked);
    EXPECT_FALSE(second.acquire());
    EXPECT_EQ(second.refusal(), core::SingleInstance::message());
}

// The program whose hold the next test kills with it.
TEST(KilledHolderChild, HoldsTheFolderItIsGivenAndIsKilled)
{
    if (qEnvironmentVariableIsEmpty("LQ_HOLDER_CHILD_FOLDER"))
        GTEST_SKIP() << "run by StartupTest in a process of its own";
    core::SingleInstance holder(qEnvironmentVariable("LQ_HOLDER_CHILD_FOLDER"));
    ASSERT_TRUE(holder.acquire());
    ::raise(SIGKILL);
}

TEST_F(StartupTest, AKilledProgramsHoldOnTheDatabaseDiesWithIt)
{
    core::close_database();
    QTemporaryDir elsewhere;
    const QString second =
        secondFolderOn(home(), DatabaseLink::Symbolic, QDir(elsewhere.path()).filePath(QStringLiteral("second")));
    ASSERT_FALSE(second.isEmpty());
    ASSERT_EQ(runChildCase(QStringLiteral("KilledHolderChild.HoldsTheFolderItIsGivenAndIsKilled"),
                           {{QStringLiteral("LQ_HOLDER_CHILD_FOLDER"), home()}}),
              ChildEnd::Killed);
    // Its lock file is left behind; the next start on the file takes over all the same.
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral(".lumenquill.lock"))));
    core::SingleInstance next(second);
    EXPECT_TRUE(next.acquire());
    core::SingleInstance onTheFolder(home());
    EXPECT_FALSE(onTheFolder.acquire()) << "the file is held by the start through the link";
}

TEST_F(StartupTest, ADamagedDatabaseIsToldAndABackupOffered)
{
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.example"));
    const QString backup = homeFile(QStringLiteral("backup.mdb"));
    core::copy_database_to(backup);
    // One page of the live file overwritten by random bytes.
    const qint64 page = rootPageOf(db(), QStringLiteral("email_tbl"));
    const qint64 pageSize = pageSizeOf(db());
    core::close_database();
    ASSERT_TRUE(damagePage(core::database_path(), page, pageSize));
    const QByteArray damaged = [&] {
        QFile f(core::database_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // Declined: the program ends without its main window, and the file is left as it was.
    prompts.answer(core::MsgAnswer::No);
    EXPECT_FALSE(core::Main());
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("The database mailapp.mdb is damaged (")))
        << prompts.lastMessage().toStdString();
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("restore it from a backup")));
    EXPECT_EQ(prompts.shown().front().buttons, core::MsgButtons::YesNo);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("mailfrm")));
    QFile after(core::database_path());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), damaged);
    after.close();

    // Accepted: the backup replaces it and the start goes on.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(backup);
    EXPECT_TRUE(core::Main());
    EXPECT_EQ(core::database_damage(), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("menuFrm")));
}

// Cuts SQLite's own check does not see: a file cut to nothing or one byte reads as an
// empty database, and one that lost its last byte reads that page's end as zeros.
TEST_F(StartupTest, AFileCutShortOfItsPagesOrOfTheProgramsTablesIsDamage)
{
    const QString backup = installedWithABackup();
    core::close_database();
    QFile live(core::database_path());
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    const QByteArray whole = live.readAll();
    live.close();
    for (const qint64 length : {qint64(0), qint64(1), qint64(whole.size() - 1)}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
        live.write(whole.left(length));
        live.close();
        prompts.clear();
        prompts.answer(core::MsgAnswer::No);
        EXPECT_FALSE(core::Main());
        ASSERT_EQ(prompts.messages().size(), 1);
        EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("The database mailapp.mdb is damaged (")))
            << prompts.lastMessage().toStdString();
        EXPECT_EQ(QFileInfo(core::database_path()).size(), length); // left as it was
        core::close_database();
    }
    // The restore offered for the last cut brings the backup back and the start goes on.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(backup);
    EXPECT_TRUE(core::Main());
    EXPECT_EQ(core::database_damage(), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));
}

// A page the disk cannot read, to SQLite or any other reader (EIO, as a bad sector fails
// it), is damage like any other: told at the start, and the restore offered carries
// everything that can still be read.
TEST_F(StartupTest, APageTheDiskCannotReadIsToldAsDamageAndTheRestoreCarriesTheRest)
{
    const QString backup = installedWithABackup();
    const LeafPage logPage = logAndUnsubscribesSinceTheBackup(db());
    ASSERT_GT(logPage.rowsBefore, 0);
    const qint64 pageSize = pageSizeOf(db());
    core::close_database();
    const qint64 size = QFileInfo(core::database_path()).size();

    BadSectorMount disk(home(), QStringLiteral("mailapp.mdb"), (logPage.page - 1) * pageSize, logPage.page * pageSize);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();

    // Declined: the program ends without its main window, the file left as it was.
    prompts.answer(core::MsgAnswer::No);
    EXPECT_FALSE(core::Main());
    ASSERT_EQ(prompts.messages().size(), 1) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("The database mailapp.mdb is damaged (")))
        << prompts.lastMessage().toStdString();
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("restore it from a backup")));
    EXPECT_EQ(prompts.shown().front().buttons, core::MsgButtons::YesNo);
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
    EXPECT_GT(disk.failedReads(), 0);
    EXPECT_EQ(QFileInfo(core::database_path()).size(), size);
    core::close_database();

    // Accepted: the backup replaces it, every fact that can be read is carried, the lost
    // page is told, and the start goes on.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(backup);
    EXPECT_TRUE(core::Main());
    EXPECT_EQ(core::database_damage(), QString());
    const QString told = prompts.messages().join(QLatin1Char('|'));
    EXPECT_TRUE(told.contains(QStringLiteral("1 of the replaced database's pages could not be read from the disk")))
        << told.toStdString();
    EXPECT_TRUE(
        told.contains(QStringLiteral("Log of sent mails: up to %1 entries could not be read").arg(logPage.rows)))
        << told.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 400 - logPage.rows);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 3);
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("menuFrm")));
    Screens::unloadAll();
    core::close_database();
    EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
}

// The disk fails the file's header page, so that it cannot even be opened: damage all
// the same, told with the restore's offer, not an error that ends the program.
TEST_F(StartupTest, AHeaderPageTheDiskCannotReadIsToldAsDamageAndTheBackupRestored)
{
    const QString backup = installedWithABackup();
    const qint64 pageSize = pageSizeOf(db());
    core::close_database();
    BadSectorMount disk(home(), QStringLiteral("mailapp.mdb"), 0, pageSize);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();

    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(backup);
    EXPECT_TRUE(core::Main());
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_EQ(prompts.messages().front(),
              QStringLiteral("The database mailapp.mdb is damaged (disk I/O error). No mail is fetched and nothing "
                             "is changed until it is sound.\n\nWould you like to restore it from a backup?"));
    EXPECT_EQ(prompts.shown().front().buttons, core::MsgButtons::YesNo);
    EXPECT_GT(disk.failedReads(), 0);
    EXPECT_EQ(core::database_damage(), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));
    EXPECT_TRUE(Screens::isLoaded(QStringLiteral("menuFrm")));
    Screens::unloadAll();
    core::close_database();
    EXPECT_TRUE(disk.unmount()) << disk.error().toStdString();
}

// The database and its newest backup both damaged: the user reads that the chosen
// backup is damaged, not the engine's words, and picks an older one.
TEST_F(StartupTest, ADamagedBackupIsToldAsSuchAndAnotherMayBePicked)
{
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.example"));
    QTemporaryDir backups;
    const QString older = QDir(backups.path()).filePath(QStringLiteral("older.mdb"));
    core::copy_database_to(older);
    for (int i = 0; i < 300; ++i)
        sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject) VALUES (?, 'A mail')"),
            {QStringLiteral("r%1@x.com").arg(i)});
    const QString newest = QDir(backups.path()).filePath(QStringLiteral("newest.mdb"));
    core::copy_database_to(newest);
    const qint64 pageSize = pageSizeOf(db());
    const qint64 livePage = rootPageOf(db(), QStringLiteral("email_tbl"));
    core::close_database();
    ASSERT_TRUE(damagePage(core::database_path(), livePage, pageSize));
    {
        QSqlDatabase backup = platform::sql::openSqlite(newest, QStringLiteral("newest"));
        const LeafPage leaf = leafHoldingRow(backup, QStringLiteral("sentitems_tbl"), 150);
        backup.close();
        QSqlDatabase::removeDatabase(QStringLiteral("newest"));
        ASSERT_NE(leaf.page, 0);
        ASSERT_TRUE(damagePage(newest, leaf.page, pageSize));
    }

    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(newest);
    prompts.answer(core::MsgAnswer::Ok);
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(older);
    EXPECT_TRUE(core::Main());
    const QStringList shown = prompts.messages();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.at(1), QStringLiteral("The chosen backup is damaged and cannot be restored. Please choose "
                                          "another backup."));
    EXPECT_TRUE(shown.at(2).startsWith(QStringLiteral("The database mailapp.mdb is damaged (")));
    for (const QString &text : shown)
        EXPECT_FALSE(text.contains(QStringLiteral("malformed"))) << text.toStdString();
    EXPECT_EQ(core::database_damage(), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));
}

TEST_F(StartupTest, AFileThatIsNoDatabaseAtAllIsKeptAndTheBackupReplacesIt)
{
    const QString backup = installedWithABackup();
    core::close_database();
    QFile live(core::database_path());
    ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
    live.write(QByteArray(8192, 'x'));
    live.close();

    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(backup);
    EXPECT_TRUE(core::Main());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@acme.example"));
    // The user is told that nothing that happened since the backup came over.
    ASSERT_GE(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[1].contains(QStringLiteral(
        "Nothing could be read from the replaced database: mails sent, unsubscribe requests and entry numbers given "
        "out since the backup are not carried over.")))
        << prompts.messages()[1].toStdString();
    // What it replaced stays beside the backup, as it was.
    const QStringList kept = QDir(m_backups.path()).entryList({QStringLiteral("mailapp-replaced-*.mdb")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile copy(QDir(m_backups.path()).filePath(kept.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(8192, 'x'));
}

TEST_F(StartupTest, AFileThatIsNoDatabaseAtAllIsToldAsDamaged)
{
    markInstalled();
    core::close_database();
    QFile live(core::database_path());
    ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
    live.write(QByteArray(8192, 'x'));
    live.close();

    prompts.answer(core::MsgAnswer::No);
    EXPECT_FALSE(core::Main());
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("The database mailapp.mdb is damaged (")))
        << prompts.lastMessage().toStdString();
    EXPECT_FALSE(Screens::isLoaded(QStringLiteral("menuFrm")));
}

// A database another program holds is no damage: its own error is told, and no backup
// is offered in its place.
TEST_F(StartupTest, ADatabaseAnotherProgramHoldsIsNotTakenForDamage)
{
    markInstalled();
    core::close_database();
    DatabaseHolder other;
    ASSERT_TRUE(other.hold(core::database_path(), 0));
    EXPECT_FALSE(core::Main());
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("database is locked"));
    other.kill();
    const QStringList kept = QDir(home()).entryList({QStringLiteral("mailapp-replaced-*")}, QDir::Files);
    EXPECT_TRUE(kept.isEmpty());
}

} // namespace
