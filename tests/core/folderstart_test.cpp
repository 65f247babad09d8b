#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/restoring/folderidentity.h"
#include "core/settings.h"
#include "core/singleinstance.h"
#include "core/ui/backup_frm.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "core/ui/tipoftheday.h"
#include "corescreens.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "support/badsectormount.h"
#include "support/childcase.h"
#include "support/databaseholder.h"
#include "support/killatfilecall.h"
#include "support/killatwrite.h"
#include "support/linkedfolder.h"
#include "support/pauseatlock.h"
#include "support/scriptedprompts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using core::Screens;

const QString kAnother = QStringLiteral("Another instance of this program is already running");

// What a start leaves in a program folder: every file with its content (the database by
// name), the running program's lock left out.
QStringList laidOutState(const QString &dir)
{
    QStringList state;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dir).relativeFilePath(path);
        if (relative == QLatin1String(".lumenquill.lock"))
            continue;
        if (relative == QLatin1String("mailapp.mdb") || it.fileInfo().isDir()) {
            state << relative;
            continue;
        }
        QFile f(path);
        state << relative + QLatin1Char(' ') +
                     (f.open(QIODevice::ReadOnly)
                          ? QString::fromLatin1(
                                QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
                          : QStringLiteral("unreadable"));
    }
    state.sort();
    return state;
}

// A test program run in a process of its own, not waited for.
std::unique_ptr<QProcess> startChild(const QString &program, const QStringList &args,
                                     const QList<std::pair<QString, QString>> &env)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[key, value] : env)
        environment.insert(key, value);
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->start(program, args);
    return child;
}

std::unique_ptr<QProcess> startChildCase(const QString &name, const QList<std::pair<QString, QString>> &env)
{
    return startChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name}, env);
}

bool waitForFile(const QString &path)
{
    return QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 60000);
}

// A start of the program on the folder LUMENQUILL_HOME names, as main() makes it: what it was
// told is printed, and its status is the test's outcome (LQ_START_EXPECT: "in" or "refused").
// LQ_START_KILL_CALL or LQ_START_KILL_WRITE end it at that file call in the folder's parent or
// SQLite write of the new database; LQ_START_PAUSE holds it at SQLite's first write of the new
// database, LQ_START_HOLD_MESSAGE at the message it is told, until the file named exists.
TEST(FolderStartChild, StartsOnTheFolderItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_START_EXPECT"))
        GTEST_SKIP() << "run by FolderStartTest in a process of its own";
    const QString folder = qEnvironmentVariable("LUMENQUILL_HOME");
    ScriptedPrompts prompts;
    if (const QString release = qEnvironmentVariable("LQ_START_HOLD_MESSAGE"); !release.isEmpty()) {
        prompts.whileOpen(QString(), [release](core::MsgAnswer &) {
            QFile shown(release + QStringLiteral(".shown"));
            if (shown.open(QIODevice::WriteOnly))
                shown.close();
            QDeadlineTimer bound(120000);
            while (!QFileInfo::exists(release) && !bound.hasExpired())
                QThread::msleep(10);
        });
    }
    core::Prompts::install(&prompts);
    std::unique_ptr<KillAtFileCall> killAtCall;
    std::unique_ptr<KillAtWrite> killAtWrite;
    std::unique_ptr<PauseAtWrite> pause;
    if (const int n = qEnvironmentVariableIntValue("LQ_START_KILL_CALL"); n > 0)
        killAtCall = std::make_unique<KillAtFileCall>(QStringList{QFileInfo(folder).absolutePath()}, n);
    if (const int n = qEnvironmentVariableIntValue("LQ_START_KILL_WRITE"); n > 0)
        killAtWrite = std::make_unique<KillAtWrite>(QStringLiteral("mailapp.mdb"), n);
    if (const QString release = qEnvironmentVariable("LQ_START_PAUSE"); !release.isEmpty())
        pause = std::make_unique<PauseAtWrite>(QStringLiteral("mailapp.mdb"), 1, release + QStringLiteral(".reached"),
                                               release);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    const int status = core::run_program(*qApp, [] { platform::ProgramFolder::ensureLaidOut(); });
    killAtCall.reset();
    killAtWrite.reset();
    std::cout << "the start was told: " << prompts.messages().join(QLatin1Char('|')).toStdString() << std::endl;
    if (qEnvironmentVariable("LQ_START_EXPECT") == QLatin1String("in")) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(prompts.messages(), QStringList());
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(prompts.messages(), QStringList{kAnother});
    }
    core::close_all_windows();
    core::close_database();
    core::Prompts::install(nullptr);
}

class FolderStartTest : public CoreScreens {
protected:
    void SetUp() override
    {
        CoreScreens::SetUp();
        core::TipOfTheDay::setShowAtStartup(false);
    }
    void TearDown() override
    {
        qputenv("LUMENQUILL_HOME", home().toUtf8());
        CoreScreens::TearDown();
    }
    void useFolder(const QString &folder)
    {
        core::close_database();
        qputenv("LUMENQUILL_HOME", folder.toUtf8());
    }
    // Another folder's backup restored here: the one question names that folder (named) with No
    // under Enter, and No changes nothing of the database (its account stays accountKept).
    void restoreIsAskedAndNoKeeps(const QString &backup, const QString &named, const QString &accountKept)
    {
        prompts.clear();
        prompts.answer(core::MsgAnswer::No);
        EXPECT_THROW(core::restore_database(backup, nullptr), platform::LqError);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_TRUE(prompts.shown().front().text.contains(named)) << prompts.shown().front().text.toStdString();
        EXPECT_EQ(prompts.shown().front().buttons, core::MsgButtons::YesNoDefaultNo);
        EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), accountKept);
    }
};

// A new user's first start killed at each of its steps (each file written, synced, renamed or
// removed, each write SQLite makes to the new database), then started again: the second start
// gets in, with every shipped file whole and a sound database.
class FirstStartKilled : public FolderStartTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(FirstStartKilled, AtEveryStepOfItsLayOutTheNextStartFinishesIt)
{
    QTemporaryDir parent;
    const QString root = QFileInfo(parent.path()).canonicalFilePath();
    const QString reference = QDir(root).filePath(QStringLiteral("reference"));
    useFolder(reference);
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    const QStringList whole = laidOutState(reference);
    ASSERT_TRUE(whole.contains(QStringLiteral("mailapp.mdb")));

    int kills = 0;
    const QString kind = QString::fromLatin1(GetParam());
    {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(kind).arg(n).toStdString());
            const QString folder = QDir(root).filePath(QStringLiteral("fresh"));
            const ChildEnd end = runChildCase(QStringLiteral("FolderStartChild.StartsOnTheFolderItIsGiven"),
                                              {{QStringLiteral("LQ_START_EXPECT"), QStringLiteral("in")},
                                               {QStringLiteral("LUMENQUILL_HOME"), folder},
                                               {kind, QString::number(n)}});
            if (end == ChildEnd::Passed) {
                EXPECT_EQ(laidOutState(folder).filter(QStringLiteral("laying")), QStringList());
                ASSERT_TRUE(QDir(folder).removeRecursively());
                break;
            }
            ASSERT_EQ(end, ChildEnd::Killed);
            ++kills;
            // The next start, after the kill.
            useFolder(folder);
            {
                core::SingleInstance next(folder);
                ASSERT_TRUE(next.acquire()) << next.refusal().toStdString();
                ASSERT_NO_THROW(platform::ProgramFolder::ensureLaidOut());
                QStringList state = laidOutState(folder);
                // What SQLite keeps beside a database it was writing after the lay-out is its own,
                // and so is the folder's mark the start writes then.
                state.erase(std::remove_if(state.begin(), state.end(),
                                           [](const QString &entry) {
                                               return entry.startsWith(QLatin1String("mailapp.mdb-")) ||
                                                      entry.startsWith(QLatin1String(".lumenquill.folder"));
                                           }),
                            state.end());
                EXPECT_EQ(state, whole);
                EXPECT_TRUE(core::open_database());
                EXPECT_EQ(prompts.messages(), QStringList());
                EXPECT_EQ(core::database_damage(), QString());
                EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM install_tbl")).toInt(), 1);
                core::close_database();
            }
            ASSERT_TRUE(QDir(folder).removeRecursively());
            if (HasFailure())
                return;
        }
    }
    // Each shipped file is written and renamed; the database is written page by page.
    EXPECT_GT(kills, kind == QLatin1String("LQ_START_KILL_CALL") ? 100 : 10) << "too few steps were met";
    std::cout << kills << " kills" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(FileCallsAndDatabaseWrites, FirstStartKilled,
                         ::testing::Values("LQ_START_KILL_CALL", "LQ_START_KILL_WRITE"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param == std::string("LQ_START_KILL_CALL") ? "AtFileCalls"
                                                                                                : "AtDatabaseWrites");
                         });

// A folder laid out whole whose database the user removed is no unfinished lay-out: it gets
// no new empty database, and the start says the file is missing.
TEST_F(FolderStartTest, AFolderWhoseDatabaseWasRemovedGetsNoNewOne)
{
    QTemporaryDir parent;
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("folder"));
    useFolder(folder);
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("mailapp.mdb"))));
    EXPECT_FALSE(platform::ProgramFolder::ensureLaidOut());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("mailapp.mdb"))));
    EXPECT_FALSE(core::open_database());
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Required Database file missing. Please make sure the file exists")});
}

// The program that the next test kills in a PID namespace of its own: it holds its folder and
// waits.
TEST(NamespaceHolderChild, HoldsTheFolderUntilKilled)
{
    const QString held = qEnvironmentVariable("LQ_NAMESPACE_HELD");
    if (held.isEmpty())
        GTEST_SKIP() << "run by FolderStartTest in a PID namespace of its own";
    core::SingleInstance holder(qEnvironmentVariable("LUMENQUILL_HOME"));
    ASSERT_TRUE(holder.acquire()) << holder.refusal().toStdString();
    QFile mark(held);
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    if (!qEnvironmentVariableIsEmpty("LQ_KILL_WHEN_HELD"))
        ::raise(SIGKILL);
    QThread::sleep(120);
}

// The host's number of the one process the namespace's parent (unshare) started.
qint64 childOf(qint64 parent)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...: the name may hold blanks and parentheses.
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after.at(1).toLongLong() == parent)
            return pid;
    }
    return 0;
}

// As sandboxes start programs: each run of the program in a PID namespace of its own, where it
// has the same process number every time. A run killed there leaves its lock file; the next
// run gets in, nothing else running, and a second program beside a running one is refused.
TEST_F(FolderStartTest, AProgramKilledInAPidNamespaceStartsAgainThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "PID namespaces are made as root";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                            QStringLiteral("--mount-proc"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no PID namespace can be made here: " << probe.readAllStandardError().toStdString();
    core::close_database();
    QTemporaryDir marks;
    const QString held = QDir(marks.path()).filePath(QStringLiteral("held"));
    const QStringList inANamespace = {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                      QCoreApplication::applicationFilePath()};
    const auto holder = [&] {
        QFile::remove(held);
        return startChild(QStringLiteral("unshare"),
                          inANamespace + QStringList{QStringLiteral("--gtest_filter=NamespaceHolderChild.*")},
                          {{QStringLiteral("LQ_NAMESPACE_HELD"), held}, {QStringLiteral("LUMENQUILL_HOME"), home()}});
    };
    const auto start = [&](const QString &expect) {
        auto child = startChild(
            QStringLiteral("unshare"), inANamespace + QStringList{QStringLiteral("--gtest_filter=FolderStartChild.*")},
            {{QStringLiteral("LQ_START_EXPECT"), expect}, {QStringLiteral("LUMENQUILL_HOME"), home()}});
        return child->waitForFinished(120000) && child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0;
    };

    auto first = holder();
    ASSERT_TRUE(waitForFile(held));
    const qint64 program = childOf(first->processId());
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(pid_t(program), SIGKILL), 0);
    // unshare ends once its child is gone.
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_TRUE(QFile::exists(homeFile(QStringLiteral(".lumenquill.lock"))));

    EXPECT_TRUE(start(QStringLiteral("in"))) << "the restart was refused";

    auto running = holder();
    ASSERT_TRUE(waitForFile(held));
    EXPECT_TRUE(start(QStringLiteral("refused"))) << "a second program was let in";
    const qint64 runningProgram = childOf(running->processId());
    ASSERT_GT(runningProgram, 0);
    ::kill(pid_t(runningProgram), SIGKILL);
    running->waitForFinished(60000);
}

// An earlier release held its folder by a lock file of Qt's (QLockFile, with the file's lock
// of the kernel under it). Either program running keeps the other out, and a file left by a
// killed run of this release is taken over by the earlier release, as one of its own.
TEST_F(FolderStartTest, AnEarlierReleasesLockFileAndThisReleasesKeepEachOtherOut)
{
    core::close_database();
    const QString lockFile = homeFile(QStringLiteral(".lumenquill.lock"));
    {
        QLockFile earlier(lockFile);
        earlier.setStaleLockTime(0);
        ASSERT_TRUE(earlier.tryLock(0));
        core::SingleInstance ours(home());
        EXPECT_FALSE(ours.acquire()) << "started beside a running earlier release";
        EXPECT_EQ(ours.refusal(), kAnother);
    }
    {
        core::SingleInstance ours(home());
        ASSERT_TRUE(ours.acquire());
        QLockFile earlier(lockFile);
        earlier.setStaleLockTime(0);
        EXPECT_FALSE(earlier.tryLock(0)) << "an earlier release started beside this one";
    }
    ASSERT_EQ(runChildCase(QStringLiteral("NamespaceHolderChild.HoldsTheFolderUntilKilled"),
                           {{QStringLiteral("LQ_NAMESPACE_HELD"), homeFile(QStringLiteral("held"))},
                            {QStringLiteral("LQ_KILL_WHEN_HELD"), QStringLiteral("1")}}),
              ChildEnd::Killed);
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    QLockFile earlier(lockFile);
    earlier.setStaleLockTime(0);
    EXPECT_TRUE(earlier.tryLock(0)) << "the earlier release is locked out by a killed run's file";
}

// The start that the next test holds between its opening of the database and its lock, until
// the test lets it go on: it must be refused.
TEST(RacingStartChild, IsHeldAtItsLockAndRefused)
{
    const QString release = qEnvironmentVariable("LQ_RACING_RELEASE");
    if (release.isEmpty())
        GTEST_SKIP() << "run by FolderStartTest in a process of its own";
    PauseAtLock pause(QStringLiteral("/mailapp.mdb"));
    std::thread held([&] {
        if (!pause.waitReached(60000))
            return;
        QFile reached(release + QStringLiteral(".reached"));
        if (reached.open(QIODevice::WriteOnly))
            reached.close();
        QDeadlineTimer bound(120000);
        while (!QFileInfo::exists(release) && !bound.hasExpired())
            QThread::msleep(10);
        pause.release();
    });
    core::SingleInstance racing(qEnvironmentVariable("LUMENQUILL_HOME"));
    const bool gotIn = racing.acquire();
    held.join();
    EXPECT_FALSE(gotIn) << "the start runs on the restored database the first program holds";
    EXPECT_EQ(racing.refusal(), kAnother);
}

// A start through a second folder (a link to the database) opens the database just before a
// restore in the first program renames the backup into place, and locks after: the file it
// locked is no longer the database, and the restored one is the first program's.
TEST_F(FolderStartTest, AStartRacingARestoresRenameIsRefused)
{
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.example"));
    QTemporaryDir backups;
    const QString backup = QDir(backups.path()).filePath(QStringLiteral("backup.mdb"));
    core::copy_database_to(backup);
    QTemporaryDir elsewhere;
    const QString second = linkedfolder::secondFolderOn(home(), linkedfolder::DatabaseLink::Symbolic,
                                                        QDir(elsewhere.path()).filePath(QStringLiteral("second")));
    ASSERT_FALSE(second.isEmpty());
    core::close_database();

    core::SingleInstance first(home());
    ASSERT_TRUE(first.acquire());
    const QString release = QDir(elsewhere.path()).filePath(QStringLiteral("go-on"));
    auto racing =
        startChildCase(QStringLiteral("RacingStartChild.IsHeldAtItsLockAndRefused"),
                       {{QStringLiteral("LQ_RACING_RELEASE"), release}, {QStringLiteral("LUMENQUILL_HOME"), second}});
    const bool reached = waitForFile(release + QStringLiteral(".reached"));
    if (reached) {
        EXPECT_NO_THROW(core::restore_database(backup, nullptr));
        core::close_database();
    }
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(racing->waitForFinished(120000));
    ASSERT_TRUE(reached) << "the racing start never locked the database";
    EXPECT_EQ(racing->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(racing->exitCode(), 0);
    core::SingleInstance third(second);
    EXPECT_FALSE(third.acquire());
}

// Two new users' starts on one new folder at once: the first lays it out while the second is
// told it is running and reads that; the first gets in.
TEST_F(FolderStartTest, TwoFirstStartsOnOneNewFolderLetOneIn)
{
    QTemporaryDir parent;
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("fresh"));
    const QString release = QDir(parent.path()).filePath(QStringLiteral("go-on"));
    const QString read = QDir(parent.path()).filePath(QStringLiteral("read"));
    auto first = startChildCase(QStringLiteral("FolderStartChild.StartsOnTheFolderItIsGiven"),
                                {{QStringLiteral("LQ_START_EXPECT"), QStringLiteral("in")},
                                 {QStringLiteral("LUMENQUILL_HOME"), folder},
                                 {QStringLiteral("LQ_START_PAUSE"), release}});
    ASSERT_TRUE(waitForFile(release + QStringLiteral(".reached")));
    auto second = startChildCase(QStringLiteral("FolderStartChild.StartsOnTheFolderItIsGiven"),
                                 {{QStringLiteral("LQ_START_EXPECT"), QStringLiteral("refused")},
                                  {QStringLiteral("LUMENQUILL_HOME"), folder},
                                  {QStringLiteral("LQ_START_HOLD_MESSAGE"), read}});
    const bool told = waitForFile(read + QStringLiteral(".shown"));
    // The first goes on while the second's message is read.
    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_TRUE(first->waitForFinished(120000));
    QFile(read).open(QIODevice::WriteOnly);
    EXPECT_TRUE(second->waitForFinished(120000));
    ASSERT_TRUE(told) << "the second start was never told";
    EXPECT_EQ(first->exitCode(), 0) << "the first start was refused";
    EXPECT_EQ(second->exitCode(), 0) << "the second start was not refused as another instance";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
}

// A folder whose database is a link to a file that is not there (its disk not mounted): the
// start says so and writes nothing, neither a lay-out nor a new database where the link leads.
TEST_F(FolderStartTest, AFolderHoldingOnlyADanglingDatabaseLinkIsToldAndLeftAlone)
{
    QTemporaryDir parent;
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("linked"));
    const QString away = QDir(parent.path()).filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(away));
    const QString target = QDir(away).filePath(QStringLiteral("mailapp.mdb"));
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(QStringLiteral("mailapp.mdb"))));
    const QStringList before = linkedfolder::folderState(folder);
    useFolder(folder);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    const int status = core::run_program(*qApp, [] { platform::ProgramFolder::ensureLaidOut(); });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("is a link to %1, which cannot be found").arg(target)))
        << prompts.lastMessage().toStdString();
    QStringList after = linkedfolder::folderState(folder);
    // The running program's own lock goes with it at its end.
    after.erase(
        std::remove_if(after.begin(), after.end(),
                       [](const QString &entry) { return entry.startsWith(QLatin1String(".lumenquill.lock")); }),
        after.end());
    EXPECT_EQ(after, before);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QDir(away).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

// A program folder on a file system that refuses the locks SQLite takes (a share without a
// lock service), new or laid out before: the start says so in plain words, and nothing is left.
TEST_F(FolderStartTest, AFileSystemThatRefusesLocksIsToldAndNothingIsLeft)
{
    QTemporaryDir parent;
    const QString laidOut = QDir(parent.path()).filePath(QStringLiteral("laidout"));
    const QString fresh = QDir(parent.path()).filePath(QStringLiteral("fresh"));
    ASSERT_TRUE(QDir().mkpath(laidOut));
    core::close_database();
    ASSERT_TRUE(
        QFile::copy(homeFile(QStringLiteral("mailapp.mdb")), QDir(laidOut).filePath(QStringLiteral("mailapp.mdb"))));
    BadSectorMount share(parent.path(), QString(), 0, 0, false, true);
    ASSERT_TRUE(share.mounted()) << share.error().toStdString();
    for (const QString &folder : {fresh, laidOut}) {
        SCOPED_TRACE(folder.toStdString());
        const QStringList before = QFileInfo::exists(folder) ? linkedfolder::folderState(folder) : QStringList();
        prompts.clear();
        const ChildEnd end = runChildCase(QStringLiteral("LockRefusedChild.StartsOnTheFolderItIsGiven"),
                                          {{QStringLiteral("LQ_LOCKS_REFUSED_CHILD"), QStringLiteral("1")},
                                           {QStringLiteral("LUMENQUILL_HOME"), folder}});
        EXPECT_EQ(end, ChildEnd::Passed);
        if (folder == fresh)
            EXPECT_FALSE(QFileInfo::exists(fresh)) << "the refused start left its folder";
        else
            EXPECT_EQ(linkedfolder::folderState(folder), before);
    }
    EXPECT_TRUE(share.unmount()) << share.error().toStdString();
}

TEST(LockRefusedChild, StartsOnTheFolderItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_LOCKS_REFUSED_CHILD"))
        GTEST_SKIP() << "run by FolderStartTest in a process of its own";
    const QString folder = qEnvironmentVariable("LUMENQUILL_HOME");
    ScriptedPrompts prompts;
    core::Prompts::install(&prompts);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    const int status = core::run_program(*qApp, [] { platform::ProgramFolder::ensureLaidOut(); });
    std::cout << "the start was told: " << prompts.messages().join(QLatin1Char('|')).toStdString() << std::endl;
    EXPECT_EQ(status, 1);
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.lastMessage().startsWith(
        QStringLiteral("The program folder \"%1\" is on a file system that does not let the program lock its files")
            .arg(folder)))
        << prompts.lastMessage().toStdString();
    core::close_all_windows();
    core::close_database();
    core::Prompts::install(nullptr);
}

// The email of the one account a database file holds.
QString accountIn(const QString &file)
{
    QString email;
    {
        QSqlDatabase db = platform::sql::openSqlite(file, QStringLiteral("account_in"));
        email = platform::sql::scalar(db, QStringLiteral("SELECT email FROM email_tbl")).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("account_in"));
    return email;
}

// Two program folders of one user, one backup folder: each starts, each exit backup is its
// own, and a restore of the other folder's backup is asked about (No changes nothing, Yes
// restores it and the folder keeps its own backups). A backup of an earlier release, which
// tells no folder, restores as it did.
TEST_F(FolderStartTest, TwoFoldersWithOneBackupPlaceKeepTheirOwnBackups)
{
    QTemporaryDir backups;
    core::prepare_backup_folder(backups.path());
    core::save_setting(QStringLiteral("backup"), backups.path());
    QTemporaryDir parent;
    const QString two = QDir(parent.path()).filePath(QStringLiteral("two"));

    // The first folder starts and backs up at its exit.
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@one.example"));
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    const QString oneBackup = core::proposed_backup_file();
    prompts.answerPath(oneBackup);
    core::backup_on_exit();
    ASSERT_TRUE(QFileInfo::exists(oneBackup));

    // So does the second.
    useFolder(two);
    prompts.clear();
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@two.example"));
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    const QString twoBackup = core::proposed_backup_file();
    prompts.answerPath(twoBackup);
    core::backup_on_exit();
    EXPECT_EQ(prompts.messages(), QStringList());

    EXPECT_NE(oneBackup, twoBackup);
    EXPECT_EQ(QFileInfo(oneBackup).absolutePath(), QFileInfo(twoBackup).absolutePath());
    EXPECT_EQ(accountIn(oneBackup), QStringLiteral("sales@one.example")) << "the second folder's exit replaced it";
    EXPECT_EQ(accountIn(twoBackup), QStringLiteral("sales@two.example"));

    // The first folder's backup restored into the second: asked, and No changes nothing.
    restoreIsAskedAndNoKeeps(oneBackup, QStringLiteral("another program folder (%1)").arg(home()),
                             QStringLiteral("sales@two.example"));
    if (HasFatalFailure())
        return;

    // Yes restores it, and the second folder's backups keep their name.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    ASSERT_NO_THROW(core::restore_database(oneBackup, nullptr));
    core::close_database();
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@one.example"));
    EXPECT_EQ(core::proposed_backup_file(), twoBackup);

    // A backup that names no folder, as earlier releases made them (any folder's that shared the
    // backup folder), is asked about in a folder that has an id; Yes restores it.
    const QString earlier = QDir(backups.path()).filePath(QStringLiteral("data/earlier.mdb"));
    ASSERT_TRUE(QFile::copy(twoBackup, earlier));
    {
        QSqlDatabase db = platform::sql::openSqlite(earlier, QStringLiteral("earlier"));
        platform::sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS lq_folder"));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
    }
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    ASSERT_NO_THROW(core::restore_database(earlier, nullptr));
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_TRUE(prompts.shown().front().text.contains(QStringLiteral("names no program folder")))
        << prompts.shown().front().text.toStdString();
    EXPECT_EQ(prompts.shown().front().buttons, core::MsgButtons::YesNoDefaultNo);
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@two.example"));
    core::close_database();
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    EXPECT_EQ(core::proposed_backup_file(), twoBackup);

    // And the first folder's own backup is restored there without a question.
    useFolder(home());
    prompts.clear();
    ASSERT_NO_THROW(core::restore_database(oneBackup, nullptr));
    EXPECT_EQ(prompts.messages(), QStringList());
}

// A folder's database is a link to a file another program holds: the start says so, and
// nothing is written in the folder (no shipped file, no lay-out) nor where the link leads.
TEST_F(FolderStartTest, ADatabaseLinkToAFileAnotherProgramHoldsIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir parent;
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("linked"));
    const QString away = QDir(parent.path()).filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(away));
    core::close_database();
    const QString target = QDir(away).filePath(QStringLiteral("mailapp.mdb"));
    ASSERT_TRUE(QFile::copy(homeFile(QStringLiteral("mailapp.mdb")), target));
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(QStringLiteral("mailapp.mdb"))));
    DatabaseHolder other;
    ASSERT_TRUE(other.hold(target, 0));
    const QStringList before = linkedfolder::folderState(folder);
    const QStringList awayBefore = linkedfolder::folderState(away);
    useFolder(folder);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    const int status = core::run_program(*qApp, [] { platform::ProgramFolder::ensureLaidOut(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("database is locked")});
    EXPECT_EQ(linkedfolder::folderState(folder), before);
    other.kill();
    EXPECT_EQ(linkedfolder::folderState(away), awayBefore);
}

// Each file of a copy: a new one, as a file manager makes it, or a second name of the same (`cp -al`).
enum class Files { New, SecondNames };

// Copies a folder whole, its folders made anew.
void copyFolder(const QString &from, const QString &to, Files files = Files::New)
{
    ASSERT_TRUE(QDir().mkpath(to));
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        if (it.fileInfo().isDir())
            ASSERT_TRUE(QDir().mkpath(target)) << target.toStdString();
        else if (files == Files::New)
            ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
        else
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()), 0)
                << target.toStdString();
    }
}

// How a folder comes to be twice: copied whole and the original renamed (either started
// first), or taken as it is (a disk image) to a second computer.
enum class Twice { CopyStartsFirst, RenamedOriginalStartsFirst, OnASecondComputer };

// Folders on one or two computers, started as the user starts them.
class FoldersOnComputers : public FolderStartTest {
protected:
    // The test's folders share one backup folder, and start on the first computer.
    void SetUp() override
    {
        FolderStartTest::SetUp();
        core::prepare_backup_folder(m_backups.path());
        core::save_setting(QStringLiteral("backup"), m_backups.path());
        onComputer(QStringLiteral("0123456789abcdef0123456789abcdef"));
    }
    void TearDown() override
    {
        qunsetenv("LQ_MACHINE_ID_FILE");
        FolderStartTest::TearDown();
    }
    void onComputer(const QString &id)
    {
        const QString file = QDir(m_machines.path()).filePath(id);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(id.toLatin1() + '\n');
        f.close();
        qputenv("LQ_MACHINE_ID_FILE", file.toUtf8());
    }
    // The folder started; its exit backup's proposal.
    QString start(const QString &folder)
    {
        useFolder(folder);
        prompts.clear();
        EXPECT_TRUE(core::Main());
        Screens::unloadAll();
        return core::proposed_backup_file();
    }
    QString folderNamed(const QString &name) const { return QDir(m_parent.path()).filePath(name); }
    QString sharedBackup() const
    {
        return QDir(m_backups.path()).filePath(QStringLiteral("data/LumenquillWizard.mdb"));
    }
    // A new folder set up with one account (email), started, and backed up at its exit: the backup.
    QString backedUpFolder(const QString &folder, const QString &email)
    {
        useFolder(folder);
        EXPECT_TRUE(platform::ProgramFolder::ensureLaidOut());
        markInstalled();
        addAccount(QStringLiteral("sales"), email);
        const QString backup = start(folder);
        prompts.answerPath(backup);
        core::backup_on_exit();
        EXPECT_TRUE(QFileInfo::exists(backup));
        core::close_database();
        return backup;
    }
    // A new folder set up and started.
    void startedFolder(const QString &folder)
    {
        useFolder(folder);
        EXPECT_TRUE(platform::ProgramFolder::ensureLaidOut());
        markInstalled();
        start(folder);
        core::close_database();
    }
    QTemporaryDir m_machines;
    QTemporaryDir m_backups;
    QTemporaryDir m_parent;
};

class AFolderTwice : public FoldersOnComputers, public ::testing::WithParamInterface<Twice> {};

// Each of the two has an id of its own: the one whose exit backup is not the original's own
// is never proposed the original's name (no "File already exists! Overwrite?"), a restore of
// the original's backup there is asked about first, and the original goes on with its own.
TEST_P(AFolderTwice, EachKeepsBackupsOfItsOwnAndTheOthersAreAskedAbout)
{
    const QString one = folderNamed(QStringLiteral("one"));
    const QString oneBackup = backedUpFolder(one, QStringLiteral("sales@one.example"));
    ASSERT_FALSE(HasFailure());

    QString original = one; // where the first folder is now
    QString other;          // the second one
    QString otherProposal;
    switch (GetParam()) {
    case Twice::CopyStartsFirst:
    case Twice::RenamedOriginalStartsFirst: {
        other = folderNamed(QStringLiteral("copy"));
        copyFolder(one, other);
        original = folderNamed(QStringLiteral("renamed"));
        ASSERT_TRUE(QDir().rename(one, original));
        if (GetParam() == Twice::CopyStartsFirst) {
            otherProposal = start(other);
            EXPECT_EQ(start(original), oneBackup);
        } else {
            EXPECT_EQ(start(original), oneBackup);
            otherProposal = start(other);
        }
        useFolder(other);
        break;
    }
    case Twice::OnASecondComputer:
        other = one;
        onComputer(QStringLiteral("fedcba9876543210fedcba9876543210"));
        otherProposal = start(other);
        break;
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(otherProposal, oneBackup);
    EXPECT_EQ(QFileInfo(otherProposal).absolutePath(), QFileInfo(oneBackup).absolutePath());

    // The other one's exit backup is its own.
    sql(QStringLiteral("UPDATE email_tbl SET email = 'sales@other.example'"));
    prompts.clear();
    prompts.answerPath(otherProposal);
    core::backup_on_exit();
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_EQ(accountIn(oneBackup), QStringLiteral("sales@one.example")) << "the other's exit replaced it";
    EXPECT_EQ(accountIn(otherProposal), QStringLiteral("sales@other.example"));

    // The first folder's backup restored there is asked about; No changes nothing.
    restoreIsAskedAndNoKeeps(oneBackup, QStringLiteral("made of the program folder %1").arg(one),
                             QStringLiteral("sales@other.example"));
    if (HasFatalFailure())
        return;

    // Yes restores it, and the folder keeps its own id.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    ASSERT_NO_THROW(core::restore_database(oneBackup, nullptr));
    EXPECT_EQ(accountIn(core::database_path()), QStringLiteral("sales@one.example"));
    EXPECT_EQ(start(other), otherProposal);

    if (GetParam() != Twice::OnASecondComputer) {
        // The original restores its own backup without a question.
        useFolder(original);
        prompts.clear();
        ASSERT_NO_THROW(core::restore_database(oneBackup, nullptr));
        EXPECT_EQ(prompts.messages(), QStringList());
        EXPECT_EQ(start(original), oneBackup);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AFolderTwice,
                         ::testing::Values(Twice::CopyStartsFirst, Twice::RenamedOriginalStartsFirst,
                                           Twice::OnASecondComputer),
                         [](const ::testing::TestParamInfo<Twice> &info) {
                             switch (info.param) {
                             case Twice::CopyStartsFirst:
                                 return std::string("CopyStartsFirst");
                             case Twice::RenamedOriginalStartsFirst:
                                 return std::string("RenamedOriginalStartsFirst");
                             case Twice::OnASecondComputer:
                                 return std::string("OnASecondComputer");
                             }
                             return std::string();
                         });

// A start on a damaged database offers a restore. What it proposes is the folder's own backup,
// and another folder's backup is asked about before it replaces anything, also where the
// damaged database's id (or the folder's own) cannot be read; the restored database keeps
// this folder's id, never the other's.
class DamagedStart : public FolderStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DamagedStart, ProposesTheFoldersOwnBackupAndAsksAboutAnothersWhateverCanBeRead)
{
    const bool markLost = GetParam();
    QTemporaryDir backups;
    core::prepare_backup_folder(backups.path());
    core::save_setting(QStringLiteral("backup"), backups.path());
    QTemporaryDir parent;
    const QString two = QDir(parent.path()).filePath(QStringLiteral("two"));

    // The other folder, started and backed up.
    useFolder(two);
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@two.example"));
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    const QString twoBackup = core::proposed_backup_file();
    prompts.answerPath(twoBackup);
    core::backup_on_exit();
    ASSERT_TRUE(QFileInfo::exists(twoBackup));

    // This one, started and backed up, beside a backup an earlier release made.
    useFolder(home());
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@one.example"));
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    const QString ownBackup = core::proposed_backup_file();
    ASSERT_NE(ownBackup, twoBackup);
    prompts.clear();
    prompts.answerPath(ownBackup);
    core::backup_on_exit();
    ASSERT_TRUE(QFile::copy(ownBackup, QDir(backups.path()).filePath(QStringLiteral("data/LumenquillWizard.mdb"))));
    const QString ownId = core::folder_identity_in(core::database_path()).id;
    ASSERT_FALSE(ownId.isEmpty());

    // Its database becomes a file that is no database at all: no id can be read from it.
    core::close_database();
    {
        QFile live(core::database_path());
        ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
        live.write(QByteArray(8192, 'x'));
    }
    if (markLost) {
        ASSERT_TRUE(QFile::remove(homeFile(QStringLiteral(".lumenquill.folder"))));
    }

    // The other folder's backup chosen: asked about, and No restores nothing.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes); // restore it from a backup
    prompts.answerPath(twoBackup);
    prompts.answer(core::MsgAnswer::No); // not the other folder's
    prompts.answer(core::MsgAnswer::Ok); // told that nothing was restored
    prompts.answer(core::MsgAnswer::No); // no other backup
    EXPECT_FALSE(core::open_database());
    if (!markLost) {
        EXPECT_EQ(prompts.openProposals(), QStringList{ownBackup});
    }
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('|')).toStdString();
    const QString asked = markLost ? QStringLiteral("made of the program folder %1, and this folder's").arg(two)
                                   : QStringLiteral("made of another program folder (%1)").arg(two);
    EXPECT_TRUE(told[1].contains(asked)) << told[1].toStdString();
    EXPECT_EQ(QFileInfo(core::database_path()).size(), 8192);

    // Yes restores it, under this folder's id where the folder knows it.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(twoBackup);
    prompts.answer(core::MsgAnswer::Yes);
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@two.example"));
    const QString restoredId = core::folder_identity_in(core::database_path()).id;
    EXPECT_NE(restoredId, core::folder_identity_in(twoBackup).id);
    if (!markLost) {
        EXPECT_EQ(restoredId, ownId);
    }
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    EXPECT_NE(core::proposed_backup_file(), twoBackup);
}

INSTANTIATE_TEST_SUITE_P(Mark, DamagedStart, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? std::string("FoldersMarkLost") : std::string("FoldersMarkKept");
});

// After the upgrade File > Restore from Backup proposes the backup an earlier release made
// until the folder has one of its own name; with neither it opens on the backup folder.
TEST_F(FolderStartTest, TheRestoreProposesABackupThatIsThere)
{
    QTemporaryDir backups;
    core::prepare_backup_folder(backups.path());
    core::save_setting(QStringLiteral("backup"), backups.path());
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@one.example"));
    ASSERT_TRUE(core::Main());
    Screens::unloadAll();
    const QString own = core::proposed_backup_file();
    const QString data = QDir(backups.path()).filePath(QStringLiteral("data"));
    ASSERT_EQ(QFileInfo(own).absolutePath(), data);
    const QString earlier = QDir(data).filePath(QStringLiteral("LumenquillWizard.mdb"));
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(window, nullptr);
    const auto proposed = [&] {
        prompts.clear();
        prompts.answerPath(QString()); // cancelled
        window->rst_bkp_Click();
        return prompts.openProposals();
    };
    EXPECT_EQ(proposed(), QStringList{data});
    core::copy_database_to(earlier);
    EXPECT_EQ(proposed(), QStringList{earlier});
    core::copy_database_to(own);
    EXPECT_EQ(proposed(), QStringList{own});
}

// Copies what a file manager that hides dot files copies, or `cp -r folder/* new/`: every file
// but those whose names begin with a dot at the folder's top.
void copyVisibleFiles(const QString &from, const QString &to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.isDir())
            copyFolder(entry.filePath(), QDir(to).filePath(entry.fileName()));
        else
            ASSERT_TRUE(QFile::copy(entry.filePath(), QDir(to).filePath(entry.fileName())));
    }
}

// The folder as the release before left it: its database holds the id and the folder alone,
// and it keeps no mark.
void asTheReleaseBefore(const QString &folder)
{
    {
        QSqlDatabase db =
            platform::sql::openSqlite(QDir(folder).filePath(QStringLiteral("mailapp.mdb")), QStringLiteral("before"));
        platform::sql::exec(db, QStringLiteral("CREATE TABLE lq_before AS SELECT id, folder FROM lq_folder"));
        platform::sql::exec(db, QStringLiteral("DROP TABLE lq_folder"));
        platform::sql::exec(db, QStringLiteral("CREATE TABLE lq_folder (id TEXT NOT NULL, folder TEXT)"));
        platform::sql::exec(db, QStringLiteral("INSERT INTO lq_folder SELECT id, folder FROM lq_before"));
        platform::sql::exec(db, QStringLiteral("DROP TABLE lq_before"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("before"));
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral(".lumenquill.folder"))));
}

// Writes a backup an earlier release made of another organisation's folder: its account only.
void anotherOrganisationsBackup(const QString &from, const QString &file)
{
    ASSERT_TRUE(QFile::copy(from, file));
    {
        QSqlDatabase db = platform::sql::openSqlite(file, QStringLiteral("another"));
        platform::sql::exec(db, QStringLiteral("DROP TABLE IF EXISTS lq_folder"));
        platform::sql::exec(db, QStringLiteral("UPDATE email_tbl SET email = 'sales@another.example'"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("another"));
}

enum class Copied { VisibleFiles, WholeOfTheReleaseBefore };
enum class Placed { InItsPlaceCopyStartsFirst, InItsPlaceOriginalStartsFirst, OnASecondComputer };

class ACopiedFolder : public FoldersOnComputers, public ::testing::WithParamInterface<std::tuple<Copied, Placed>> {};

// A folder copied into the place it was last started (the original kept aside under another
// name), or at the same path on a second computer: the copy's exit backup never takes the
// original's name (no "Overwrite?"), the original's backup restored in the copy is asked about,
// and the original keeps its own backups.
TEST_P(ACopiedFolder, NeverTakesTheOriginalsBackupNorRestoresItUnasked)
{
    const auto [copied, placed] = GetParam();
    const QString one = folderNamed(QStringLiteral("one"));
    const QString aside = folderNamed(QStringLiteral("aside"));
    const QString oneBackup = backedUpFolder(one, QStringLiteral("sales@one.example"));
    ASSERT_FALSE(HasFailure());
    if (copied == Copied::WholeOfTheReleaseBefore)
        asTheReleaseBefore(one);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(QDir().rename(one, aside));
    if (copied == Copied::VisibleFiles)
        copyVisibleFiles(aside, one);
    else
        copyFolder(aside, one);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(QFileInfo::exists(QDir(one).filePath(QStringLiteral(".lumenquill.folder"))));
    QString copyProposal;
    QString originalProposal;
    switch (placed) {
    case Placed::InItsPlaceCopyStartsFirst:
        copyProposal = start(one);
        originalProposal = start(aside);
        break;
    case Placed::InItsPlaceOriginalStartsFirst:
        originalProposal = start(aside);
        copyProposal = start(one);
        break;
    case Placed::OnASecondComputer:
        onComputer(QStringLiteral("fedcba9876543210fedcba9876543210"));
        copyProposal = start(one);
        break;
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(copyProposal, oneBackup);
    EXPECT_EQ(QFileInfo(copyProposal).absolutePath(), QFileInfo(oneBackup).absolutePath());
    if (placed != Placed::OnASecondComputer) {
        EXPECT_NE(originalProposal, copyProposal);
        // The original kept its mark: its backups keep their name.
        if (copied == Copied::VisibleFiles) {
            EXPECT_EQ(originalProposal, oneBackup);
        }
    }

    // The copy's exit backup is its own.
    useFolder(one);
    sql(QStringLiteral("UPDATE email_tbl SET email = 'sales@copy.example'"));
    prompts.clear();
    prompts.answerPath(copyProposal);
    core::backup_on_exit();
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_EQ(accountIn(oneBackup), QStringLiteral("sales@one.example")) << "the copy's exit replaced it";
    EXPECT_EQ(accountIn(copyProposal), QStringLiteral("sales@copy.example"));

    // The original's backup restored in the copy is asked about; No changes nothing.
    restoreIsAskedAndNoKeeps(oneBackup, QStringLiteral("made of the program folder %1").arg(one),
                             QStringLiteral("sales@copy.example"));
    if (HasFatalFailure() || placed == Placed::OnASecondComputer)
        return;

    // Nor does the original's exit backup replace the copy's.
    useFolder(aside);
    prompts.clear();
    prompts.answerPath(originalProposal);
    prompts.answer(core::MsgAnswer::Yes); // its own backup replaced, where it has one
    core::backup_on_exit();
    EXPECT_EQ(accountIn(copyProposal), QStringLiteral("sales@copy.example")) << "the original's exit replaced it";
}

INSTANTIATE_TEST_SUITE_P(Ways, ACopiedFolder,
                         ::testing::Combine(::testing::Values(Copied::VisibleFiles, Copied::WholeOfTheReleaseBefore),
                                            ::testing::Values(Placed::InItsPlaceCopyStartsFirst,
                                                              Placed::InItsPlaceOriginalStartsFirst,
                                                              Placed::OnASecondComputer)),
                         [](const ::testing::TestParamInfo<std::tuple<Copied, Placed>> &info) {
                             std::string name = std::get<0>(info.param) == Copied::VisibleFiles
                                                    ? "VisibleFiles"
                                                    : "WholeOfTheReleaseBefore";
                             switch (std::get<1>(info.param)) {
                             case Placed::InItsPlaceCopyStartsFirst:
                                 return name + "InItsPlaceCopyStartsFirst";
                             case Placed::InItsPlaceOriginalStartsFirst:
                                 return name + "InItsPlaceOriginalStartsFirst";
                             case Placed::OnASecondComputer:
                                 return name + "OnASecondComputer";
                             }
                             return name;
                         });

// A sync tool writes the folder's mark anew while the program runs (the same lines, or another
// computer's folder's): the exit backup still proposes the folder's own name, never the name
// earlier releases shared, where another organisation's backup lies.
TEST_F(FoldersOnComputers, AMarkWrittenAnewWhileRunningKeepsTheFoldersOwnBackupName)
{
    markInstalled();
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@one.example"));
    const QString own = start(home());
    const QString shared = sharedBackup();
    ASSERT_NE(own, shared);
    core::close_database();
    anotherOrganisationsBackup(core::database_path(), shared);
    ASSERT_FALSE(HasFatalFailure());

    const QString mark = homeFile(QStringLiteral(".lumenquill.folder"));
    QFile f(mark);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray lines = f.readAll();
    f.close();
    QByteArray others = lines;
    others.replace(QByteArray("machine="), QByteArray("machine=elsewhere"));
    others.replace(QByteArray("id="), QByteArray("id=feedfacefeedfacefeedfacefeedface"));
    for (const QByteArray &written : {lines, others}) {
        SCOPED_TRACE(written.toStdString());
        // As such tools write: a new file, renamed onto the mark.
        const QString part = homeFile(QStringLiteral(".sync-tool-part"));
        QFile tool(part);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(written);
        tool.close();
        ASSERT_EQ(::rename(QFile::encodeName(part).constData(), QFile::encodeName(mark).constData()), 0);

        EXPECT_EQ(core::proposed_backup_file(), own);
        prompts.clear();
        prompts.answerPath(core::proposed_backup_file());
        prompts.answer(core::MsgAnswer::Yes); // its own backup replaced, where it has one
        core::backup_on_exit();
        EXPECT_EQ(accountIn(shared), QStringLiteral("sales@another.example")) << "another's backup replaced";
        EXPECT_EQ(accountIn(own), QStringLiteral("sales@one.example"));
    }
}

// How a folder comes back to its place as other files, its database then found damaged.
enum class Back { AsNewFilesFromASystemBackup, OnItsDiskInANewComputer };

class AFolderBack : public FoldersOnComputers, public ::testing::WithParamInterface<Back> {};

// Its damaged start proposes the folder's own backup (of the id it had), not the one earlier
// releases shared, which is another organisation's and is asked about; the menu's restore
// after the start proposes the same.
TEST_P(AFolderBack, ProposesItsOwnBackupAndAsksAboutTheSharedOne)
{
    const QString one = folderNamed(QStringLiteral("one"));
    const QString own = backedUpFolder(one, QStringLiteral("sales@one.example"));
    const QString shared = sharedBackup();
    useFolder(one);
    anotherOrganisationsBackup(core::database_path(), shared);
    ASSERT_FALSE(HasFatalFailure());

    if (GetParam() == Back::AsNewFilesFromASystemBackup) {
        const QString aside = folderNamed(QStringLiteral("aside"));
        ASSERT_TRUE(QDir().rename(one, aside));
        copyFolder(aside, one);
        ASSERT_TRUE(QDir(aside).removeRecursively());
    } else {
        onComputer(QStringLiteral("fedcba9876543210fedcba9876543210"));
    }
    ASSERT_FALSE(HasFatalFailure());
    {
        QFile live(core::database_path());
        ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
        live.write(QByteArray(8192, 'x'));
    }

    // The shared backup chosen: asked about, and No restores nothing.
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes); // restore it from a backup
    prompts.answerPath(shared);
    prompts.answer(core::MsgAnswer::No); // not a backup that names no folder
    prompts.answer(core::MsgAnswer::Ok); // told that nothing was restored
    prompts.answer(core::MsgAnswer::No); // no other backup
    EXPECT_FALSE(core::open_database());
    EXPECT_EQ(prompts.openProposals(), QStringList{own});
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("names no program folder"))) << told[1].toStdString();
    EXPECT_EQ(QFileInfo(core::database_path()).size(), 8192);

    // Its own backup restores (asked about, as of the id it had before).
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes);
    prompts.answerPath(own);
    prompts.answer(core::MsgAnswer::Yes);
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM email_tbl")).toString(), QStringLiteral("sales@one.example"));

    // Started, its menu's restore proposes the same, and the shared one is asked about.
    const QString next = start(one);
    EXPECT_NE(next, shared);
    auto *window = Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(window, nullptr);
    prompts.clear();
    prompts.answerPath(QString()); // cancelled
    window->rst_bkp_Click();
    EXPECT_EQ(prompts.openProposals(), QStringList{own});
    Screens::unloadAll();
    restoreIsAskedAndNoKeeps(shared, QStringLiteral("names no program folder"), QStringLiteral("sales@one.example"));
}

INSTANTIATE_TEST_SUITE_P(Ways, AFolderBack,
                         ::testing::Values(Back::AsNewFilesFromASystemBackup, Back::OnItsDiskInANewComputer),
                         [](const ::testing::TestParamInfo<Back> &info) {
                             return info.param == Back::AsNewFilesFromASystemBackup
                                        ? std::string("AsNewFilesFromASystemBackup")
                                        : std::string("OnItsDiskInANewComputer");
                         });

// A copy made of second names (`cp -al`): each folder gets an id of its own, and the original
// keeps its backups' name.
TEST_F(FoldersOnComputers, AHardLinkedCopyGetsAnIdOfItsOwn)
{
    const QString one = folderNamed(QStringLiteral("one"));
    const QString linked = folderNamed(QStringLiteral("linked"));
    const QString oneBackup = backedUpFolder(one, QStringLiteral("sales@one.example"));
    copyFolder(one, linked, Files::SecondNames);
    ASSERT_FALSE(HasFatalFailure());

    const QString linkedProposal = start(linked);
    EXPECT_NE(linkedProposal, oneBackup);
    EXPECT_EQ(start(one), oneBackup);
    EXPECT_EQ(start(linked), linkedProposal);
}

// A named pipe where the mark lies never holds the start up, and a mark with a long list of
// earlier ids (one listed many times) gives each once, in its order.
TEST_F(FoldersOnComputers, AMarkThatIsNoFileOrListsIdsAgainIsReadWithoutWaiting)
{
    const QString one = folderNamed(QStringLiteral("one"));
    startedFolder(one);
    const QString mark = QDir(one).filePath(QStringLiteral(".lumenquill.folder"));
    ASSERT_TRUE(QFile::remove(mark));
    ASSERT_EQ(::mkfifo(QFile::encodeName(mark).constData(), 0644), 0);
    ASSERT_EQ(runChildCase(QStringLiteral("FolderStartChild.StartsOnTheFolderItIsGiven"),
                           {{QStringLiteral("LQ_START_EXPECT"), QStringLiteral("in")},
                            {QStringLiteral("LUMENQUILL_HOME"), one}}),
              ChildEnd::Passed);
    // The start put a mark of its own in the pipe's place.
    ASSERT_TRUE(QFileInfo(mark).isFile());
    useFolder(one);
    const core::FolderIdentity identity = core::this_folder_identity();
    EXPECT_TRUE(identity.known());

    // The mark's lines as the start wrote them, with 30,000 earlier ids, each listed twice.
    QFile f(mark);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray lines = f.readAll();
    f.close();
    QStringList ids;
    for (int i = 0; i < 30000; ++i)
        ids << QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
    const QByteArray listed = (ids + ids).join(QLatin1Char(',')).toLatin1();
    lines.replace(QByteArray("earlier=\n"), QByteArray("earlier=") + listed + '\n');
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines);
    f.close();
    const core::FolderIdentity read = core::this_folder_identity();
    EXPECT_EQ(read.id, identity.id);
    EXPECT_EQ(read.earlier, ids);
}

// The part a killed write of the mark left, or a link another program put at that name, is
// never written through: the file the link leads to stays as it was.
TEST_F(FoldersOnComputers, TheMarkIsNeverWrittenThroughANameFoundThere)
{
    const QString one = folderNamed(QStringLiteral("one"));
    useFolder(one);
    ASSERT_TRUE(platform::ProgramFolder::ensureLaidOut());
    markInstalled();
    core::close_database();
    const QString letter = folderNamed(QStringLiteral("letter.txt"));
    {
        QFile f(letter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own letter");
    }
    ASSERT_TRUE(QFile::link(letter, QDir(one).filePath(QStringLiteral(".lumenquill.folder.new"))));
    start(one);
    QFile f(letter);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the user's own letter"));
    EXPECT_FALSE(QFileInfo(QDir(one).filePath(QStringLiteral(".lumenquill.folder"))).isSymLink());
    EXPECT_TRUE(core::this_folder_identity().known());
}

} // namespace
