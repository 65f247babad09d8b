#include "core/database.h"
#include "core/longwait.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/longwaitwindow.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "corescreens.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "support/childcase.h"
#include "support/killatfilecall.h"
#include "support/smallmount.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The program's backup over a file that is not as the program left it: one in WAL mode
// with its -wal and -shm, one with the journal of a change never finished, one reached
// through a link, and a backup killed in a folder of the user's own.

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

std::string listed(const QStringList &names)
{
    return names.join(QLatin1Char(' ')).toStdString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The rows of Sales as SQLite reads the file, by a connection that may write it, as any
// other program would open it.
QStringList subjects(const QString &path)
{
    QStringList out;
    {
        QSqlDatabase db = platform::sql::openSqlite(path, QStringLiteral("subjects"));
        QSqlQuery q = platform::sql::exec(db, QStringLiteral("SELECT lqx_subject FROM Sales ORDER BY message_id"));
        while (q.next())
            out.append(q.value(0).toString());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("subjects"));
    return out;
}

// The rows of Sales as another SQLite program reads the file: opened to be written, as it is.
QStringList readByAnotherProgram(const QString &path)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("another_program"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT lqx_subject FROM Sales ORDER BY message_id"));
            while (q.next())
                out.append(q.value(0).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("another_program"));
    return out;
}

// A copy of the database taken while another program was in the middle of a change, with
// the journal SQLite plays back to undo it. The change adds rows, and the copy without its
// journal reads as damaged; or (inPlace) it rewrites rows where they lie, and the copy
// without its journal reads as a whole file holding the change.
void copyTakenMidChange(const QString &from, const QString &to, bool inPlace = false)
{
    {
        QSqlDatabase other = platform::sql::openSqlite(from, QStringLiteral("mid_change"));
        if (inPlace) {
            platform::sql::exec(other, QStringLiteral("BEGIN"));
            for (int i = 0; i < 200; ++i)
                platform::sql::exec(other, QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_body) VALUES ('was', "
                                                          "hex(randomblob(1000)))"));
            platform::sql::exec(other, QStringLiteral("COMMIT"));
        }
        platform::sql::exec(other, QStringLiteral("PRAGMA cache_size = 1"));
        platform::sql::exec(other, QStringLiteral("BEGIN"));
        if (inPlace) {
            // As long as before: every page keeps its place, and more pages change than the cache holds.
            platform::sql::exec(other,
                                QStringLiteral("UPDATE Sales SET lqx_subject = 'new' WHERE lqx_subject = 'was'"));
        } else {
            // More than the cache holds: changed pages reach the file before the commit.
            for (int i = 0; i < 50; ++i)
                platform::sql::exec(other, QStringLiteral("INSERT INTO Sales (lqx_subject, lqx_body) VALUES "
                                                          "('unfinished', hex(randomblob(4000)))"));
        }
        EXPECT_TRUE(QFile::copy(from, to));
        EXPECT_TRUE(QFile::copy(from + QStringLiteral("-journal"), to + QStringLiteral("-journal")));
        platform::sql::exec(other, QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mid_change"));
}

class BackupReplaceTest : public CoreScreens {
protected:
    void SetUp() override
    {
        CoreScreens::SetUp();
        backupDir = QDir(place.path()).filePath(QStringLiteral("lqbackup"));
        QDir().mkpath(dataDir());
        QDir().mkpath(backupDir + QStringLiteral("/html"));
        core::save_setting(QStringLiteral("backup"), backupDir);
        addAccount(QStringLiteral("Sales"), QStringLiteral("sales@acme.com"));
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('first'), ('second')"));
    }
    QString dataDir() const { return backupDir + QStringLiteral("/data"); }
    QString dataFile() const { return dataDir() + QStringLiteral("/LumenquillWizard.mdb"); }

    // The files of a backup taken while another program had it open in WAL mode: its last
    // row ('in its wal') is still in the -wal. By name, with their bytes.
    QList<std::pair<QString, QByteArray>> walModeCopy()
    {
        const QString open = QDir(place.path()).filePath(QStringLiteral("wal-open.mdb"));
        core::copy_database_to(open);
        QList<std::pair<QString, QByteArray>> files;
        {
            QSqlDatabase other = platform::sql::openSqlite(open, QStringLiteral("wal_open"));
            platform::sql::exec(other, QStringLiteral("PRAGMA journal_mode = WAL"));
            platform::sql::exec(other, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            platform::sql::exec(other, QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('in its wal')"));
            for (const QString &suffix : {QString(), QStringLiteral("-shm"), QStringLiteral("-wal")}) // by name
                files.append({QStringLiteral("LumenquillWizard.mdb") + suffix, bytesOf(open + suffix)});
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("wal_open"));
        return files;
    }
    // The files of a copy taken while another program was in the middle of a change, with the
    // journal that undoes it. By name, with their bytes.
    QList<std::pair<QString, QByteArray>> midChangeCopy()
    {
        const QString other = QDir(place.path()).filePath(QStringLiteral("mid-change-other.mdb"));
        const QString copy = QDir(place.path()).filePath(QStringLiteral("mid-change.mdb"));
        core::copy_database_to(other);
        copyTakenMidChange(other, copy);
        QList<std::pair<QString, QByteArray>> files;
        for (const QString &suffix : {QString(), QStringLiteral("-journal")})
            files.append({QStringLiteral("LumenquillWizard.mdb") + suffix, bytesOf(copy + suffix)});
        return files;
    }
    // The folder (the data folder unless told) holding exactly files.
    void lay(const QList<std::pair<QString, QByteArray>> &files, const QString &folder = QString())
    {
        const QDir dir(folder.isEmpty() ? dataDir() : folder);
        for (const QString &name : filesIn(dir.path()))
            QFile::remove(dir.filePath(name));
        for (const auto &[name, bytes] : files)
            writeFile(dir.filePath(name), bytes);
    }
    QList<std::pair<QString, QByteArray>> laid(const QString &folder = QString()) const
    {
        const QDir dir(folder.isEmpty() ? dataDir() : folder);
        QList<std::pair<QString, QByteArray>> files;
        for (const QString &name : filesIn(dir.path()))
            files.append({name, bytesOf(dir.filePath(name))});
        return files;
    }
    // After a killed backup over `earlier` in folder (the data folder when ""): true when the
    // earlier backup is there as it was; otherwise the new one must be there alone, reading now.
    bool earlierOrNewAlone(const QList<std::pair<QString, QByteArray>> &earlier, const QStringList &now,
                           const QString &folder = QString()) const
    {
        const QList<std::pair<QString, QByteArray>> after = laid(folder);
        if (described(after) == described(earlier))
            return true;
        EXPECT_EQ(names(after), QStringList{QStringLiteral("LumenquillWizard.mdb")}) << described(after) << "\nwas\n"
                                                                                     << described(earlier);
        EXPECT_EQ(
            subjects(folder.isEmpty() ? dataFile() : QDir(folder).filePath(QStringLiteral("LumenquillWizard.mdb"))),
            now);
        return false;
    }
    // The program folder's records of temporary names that name something (a kill at a
    // record's first write leaves it empty).
    QStringList recordsNamingAFile() const
    {
        const QString records = homeFile(QStringLiteral(".temporaries"));
        QStringList out;
        for (const QString &name : filesIn(records)) {
            if (!bytesOf(QDir(records).filePath(name)).isEmpty())
                out << name;
        }
        return out;
    }
    // The start of the program after a kill.
    void start()
    {
        core::close_database();
        ASSERT_TRUE(core::open_database());
    }
    // The note of which file had the backup's name, as a backup killed while it set the file's
    // companions aside leaves it: the file's size and digest, and those of the finished copy that
    // was to take the name (the last release noted the file alone: copy null).
    static QByteArray noteOf(const QString &path, const QByteArray &copy = QByteArray())
    {
        const auto content = [](const QByteArray &bytes) {
            return QByteArray::number(bytes.size()) + ' ' +
                   QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        };
        return "content " + content(bytesOf(path)) + (copy.isNull() ? QByteArray() : ' ' + content(copy)) + '\n';
    }
    // Names and content, for comparing and telling.
    static std::string described(const QList<std::pair<QString, QByteArray>> &files)
    {
        QStringList out;
        for (const auto &[name, bytes] : files)
            out << QStringLiteral("%1 (%2 bytes, %3)")
                       .arg(name)
                       .arg(bytes.size())
                       .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
        return out.join(QLatin1Char('\n')).toStdString();
    }
    // What a sweep of kills met after each kill, at the next start.
    struct Sweep {
        int kept = 0;          // the files as they were
        int taken = 0;         // the work's result
        bool finished = false; // the work ended by itself at last
    };
    // Runs childCase in a process of its own, killed at its 1st, 2nd, ... file call (the number
    // in the variable killAt, beside env) until it ends by itself. Before each run layOut lays the
    // files out; after each afterKill (when given) does what happens before the next start, the
    // next start runs and wasKept tells whether the files are as they were (checking the other
    // outcome itself).
    Sweep killAtEveryFileCall(const QString &childCase, const QString &killAt,
                              const QList<std::pair<QString, QString>> &env, const std::function<void()> &layOut,
                              const std::function<bool()> &wasKept, const std::function<void()> &afterKill = {})
    {
        Sweep sweep;
        for (int nth = 1; nth <= 400 && !sweep.finished; ++nth) {
            SCOPED_TRACE(nth);
            layOut();
            const ChildEnd end = runChildCase(childCase, QList(env) << std::pair(killAt, QString::number(nth)));
            EXPECT_TRUE(end == ChildEnd::Killed || end == ChildEnd::Passed) << "it failed or did not end";
            sweep.finished = end == ChildEnd::Passed;
            if (afterKill)
                afterKill();
            if (::testing::Test::HasFatalFailure())
                break;
            start();
            ++(wasKept() ? sweep.kept : sweep.taken);
            EXPECT_FALSE(QFileInfo::exists(homeFile(QStringLiteral(".temporaries"))));
            if (::testing::Test::HasFailure())
                break;
        }
        std::printf("killed %d times before the work's result took its name, %d times after\n", sweep.kept,
                    sweep.taken - 1);
        return sweep;
    }
    // The backup over earlier on the disk mounted at share (disk 0 of disks, reached through the
    // data folder's link), killed at every step. After a kill that swapWhen picks, a start with
    // disk `other` in its place finds there onOther as it was and keeps every record; the start
    // once disk 0 is back finds there the earlier backup as it was, its -wal with it, or the new
    // one alone. Returns how many kills were followed by such a start.
    int killedWithAnotherDiskBetween(DisksInTurn &disks, int other, const QString &share,
                                     const QList<std::pair<QString, QByteArray>> &earlier, const QStringList &now,
                                     const QList<std::pair<QString, QByteArray>> &onOther,
                                     const std::function<bool()> &swapWhen)
    {
        const QString onShare = QDir(share).filePath(QStringLiteral("LumenquillWizard.mdb"));
        const QString records = homeFile(QStringLiteral(".temporaries"));
        EXPECT_EQ(::symlink(QFile::encodeName(onShare).constData(), QFile::encodeName(dataFile()).constData()), 0);
        int swapped = 0;
        const Sweep sweep = killAtEveryFileCall(
            QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
            QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
            [&] { lay(earlier, share); }, [&] { return earlierOrNewAlone(earlier, now, share); },
            [&] {
                if (!swapWhen())
                    return;
                ++swapped;
                const QStringList recorded = recordsNamingAFile();
                ASSERT_TRUE(disks.use(other)) << disks.error().toStdString();
                start();
                EXPECT_EQ(described(laid(share)), described(onOther));
                EXPECT_EQ(listed(filesIn(records)), listed(recorded)) << "a record was settled on the other disk";
                ASSERT_TRUE(disks.use(0)) << disks.error().toStdString();
            });
        EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
        EXPECT_GT(sweep.kept, 3);
        EXPECT_GT(sweep.taken, 1);
        return swapped;
    }
    static QStringList names(const QList<std::pair<QString, QByteArray>> &files)
    {
        QStringList out;
        for (const auto &file : files)
            out << file.first;
        return out;
    }

    QTemporaryDir place;
    QString backupDir;
};

// The program's backup, in a process of its own, killed at the nth call it makes to change
// a file in the backup's folder or the program folder.
TEST(ReplacingBackupChild, BacksUpOverTheFileItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_REPLACING_CHILD_TARGET"))
        GTEST_SKIP() << "run by BackupReplaceTest";
    ASSERT_TRUE(core::open_database());
    const QString target = qEnvironmentVariable("LQ_REPLACING_CHILD_TARGET");
    // As the system names the files it is handed (their links resolved); a target kept as a
    // link is written where it leads.
    QStringList folders = {QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath(),
                           QFileInfo(qEnvironmentVariable("LUMENQUILL_HOME")).canonicalFilePath()};
    if (const QString leadsTo = QFileInfo(target).canonicalFilePath(); !leadsTo.isEmpty())
        folders << QFileInfo(leadsTo).absolutePath();
    KillAtFileCall kill(folders, qEnvironmentVariableIntValue("LQ_REPLACING_CHILD_KILL_AT"));
    core::copy_database_to(target);
}

// Wherever the backup over a file in WAL mode is stopped, the next start finds the earlier
// backup as it read, its -wal with it, or the new one alone: never the earlier file
// without what its -wal held.
TEST_F(BackupReplaceTest, ABackupOverAFileInWalModeKilledAtAnyStepLeavesTheEarlierOrTheNew)
{
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    const Sweep sweep = killAtEveryFileCall(
        QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
        QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
        [&] { lay(earlier); }, [&] { return earlierOrNewAlone(earlier, now); });
    EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
    // Killed before its copy took the name, and after.
    EXPECT_GT(sweep.kept, 3);
    EXPECT_GT(sweep.taken, 1);
}

// Between a backup over a file in WAL mode killed at any step and the next start, the earlier
// backup's metadata changes while its content does not (a chmod; a hard link to it, as a
// snapshot of its folder makes; its modification time set back, as touch -d or a tool that
// copies times does; the same bytes copied into its place by a sync tool): the start still
// finds it as it read, its -wal with it, or the new one alone.
TEST_F(BackupReplaceTest, TheEarlierBackupsCompanionsGoBackThroughAChangeOfItsMetadataAfterAKill)
{
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    const QString snapshot = QDir(place.path()).filePath(QStringLiteral("snapshot"));
    QDir().mkpath(snapshot);
    const QString inSnapshot = QDir(snapshot).filePath(QStringLiteral("LumenquillWizard.mdb"));
    struct Case {
        const char *what;
        std::function<bool()> change;
    };
    const QList<Case> cases = {
        Case{"a chmod", [&] { return ::chmod(QFile::encodeName(dataFile()).constData(), 0600) == 0; }},
        Case{"a hard link",
             [&] {
                 return ::link(QFile::encodeName(dataFile()).constData(), QFile::encodeName(inSnapshot).constData()) ==
                        0;
             }},
        Case{"its modification time set back",
             [&] {
                 const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
                 return ::utimensat(AT_FDCWD, QFile::encodeName(dataFile()).constData(), times, 0) == 0;
             }},
        Case{"the same bytes copied into its place",
             [&] {
                 const QByteArray bytes = bytesOf(dataFile());
                 QFile::remove(inSnapshot);
                 writeFile(inSnapshot, bytes);
                 return ::rename(QFile::encodeName(inSnapshot).constData(),
                                 QFile::encodeName(dataFile()).constData()) == 0;
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int putBack = 0; // starts that put the earlier file's companions back
        const Sweep sweep = killAtEveryFileCall(
            QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
            QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
            [&] {
                QFile::remove(inSnapshot);
                lay(earlier);
            },
            [&] {
                const QList<std::pair<QString, QByteArray>> after = laid();
                if (described(after) == described(earlier)) {
                    EXPECT_EQ(readByAnotherProgram(dataFile()).value(2), QStringLiteral("in its wal"));
                    return true;
                }
                EXPECT_EQ(names(after), QStringList{QStringLiteral("LumenquillWizard.mdb")})
                    << described(after) << "\nwas\n"
                    << described(earlier);
                EXPECT_EQ(subjects(dataFile()), now);
                return false;
            },
            [&] {
                if (!filesIn(dataDir()).filter(QStringLiteral(".was-wal")).isEmpty())
                    ++putBack;
                ASSERT_TRUE(c.change());
            });
        EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
        EXPECT_GT(putBack, 0);
        EXPECT_GT(sweep.kept, 3);
        EXPECT_GT(sweep.taken, 1);
    }
}

// After a backup over a file in WAL mode killed at any step, something happens to the file at the
// backup's name before the next start: a page written into it in place by another program (its
// size, inode and times kept), the file moved away with a link left at its name, or (as an
// earlier release noted it) the same bytes copied into its place under a new inode. Neither the
// file the set-aside files came from nor the copy the backup finished can then be shown to have
// the name: nothing set aside is lost or hidden, each is kept beside the name under a name SQLite
// does not read (the user told once), and everything else stays as the kill and the change left it.
TEST_F(BackupReplaceTest, WhatABackupKilledAtAnyStepSetAsideIsNeverLostThroughAChangeAtItsName)
{
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QString moved = QDir(place.path()).filePath(QStringLiteral("moved"));
    const QString movedFile = QDir(moved).filePath(QStringLiteral("LumenquillWizard.mdb"));
    const QString beside = QDir(place.path()).filePath(QStringLiteral("same-bytes"));
    const auto noteIn = [&] {
        const QStringList notes = filesIn(dataDir()).filter(QStringLiteral(".was-from"));
        return notes.isEmpty() ? QString() : QDir(dataDir()).filePath(notes.at(0));
    };
    // Bytes of the page at offset changed, with the file's times as they were.
    const auto pageWritten = [&] {
        struct stat st {};
        if (::stat(QFile::encodeName(dataFile()).constData(), &st) != 0)
            return false;
        QFile f(dataFile());
        if (!f.open(QIODevice::ReadWrite) || !f.seek(st.st_size - 64))
            return false;
        QByteArray page = f.read(32);
        for (char &b : page)
            b = char(~b);
        if (!f.seek(st.st_size - 64) || f.write(page) != page.size())
            return false;
        f.close();
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, QFile::encodeName(dataFile()).constData(), times, 0) == 0;
    };
    const auto linkLeft = [&] {
        return QDir().mkpath(moved) && QDir().rename(dataFile(), movedFile) &&
               ::symlink(QFile::encodeName(movedFile).constData(), QFile::encodeName(dataFile()).constData()) == 0;
    };
    // The note as an earlier release wrote it, by the file's device, inode, size and modification
    // time; then the same bytes put in its place under a new inode, as a sync tool does.
    const auto earlierNoteThenSameBytes = [&] {
        struct stat st {};
        if (::stat(QFile::encodeName(dataFile()).constData(), &st) != 0)
            return false;
        if (const QString note = noteIn(); !note.isEmpty()) {
            QFile::remove(note);
            writeFile(note, QStringLiteral("modified %1 %2 %3 %4 %5\n")
                                .arg(st.st_dev)
                                .arg(st.st_ino)
                                .arg(st.st_size)
                                .arg(st.st_mtim.tv_sec)
                                .arg(st.st_mtim.tv_nsec)
                                .toLatin1());
        }
        QFile::remove(beside);
        writeFile(beside, bytesOf(dataFile()));
        return ::rename(QFile::encodeName(beside).constData(), QFile::encodeName(dataFile()).constData()) == 0;
    };
    for (const auto &[what, change] :
         {std::pair<const char *, std::function<bool()>>{"a page written in place", pageWritten},
          {"moved away, a link left at its name", linkLeft},
          {"an earlier release's note, the same bytes under a new inode", earlierNoteThenSameBytes}}) {
        SCOPED_TRACE(what);
        QList<std::pair<QString, QByteArray>> left; // the folder just before the start
        int setAsideLeft = 0;                       // kills that left something set aside
        const Sweep sweep = killAtEveryFileCall(
            QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
            QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
            [&] {
                QDir(moved).removeRecursively();
                lay(earlier);
            },
            [&] {
                const QList<std::pair<QString, QByteArray>> after = laid();
                const QRegularExpression hidden(QStringLiteral(R"(^\.LumenquillWizard\.mdb\.)"));
                const QRegularExpression aside(QStringLiteral(R"(\.was(-wal|-shm|-journal)$)"));
                EXPECT_TRUE(names(after).filter(hidden).isEmpty()) << described(after);
                int setAside = 0;
                for (const auto &[name, bytes] : left) {
                    const QRegularExpressionMatch m = aside.match(name);
                    if (m.hasMatch()) {
                        // Neither the file it came from as it was nor the copy the backup finished
                        // can be shown to have the name: kept under a name of its own.
                        ++setAside;
                        EXPECT_TRUE(after.contains(
                            std::pair(QStringLiteral("LumenquillWizard.mdb.set-aside-1") + m.captured(1), bytes)))
                            << name.toStdString() << " was not kept\n"
                            << described(after);
                    } else if (!hidden.match(name).hasMatch()) {
                        // Everything else as it was: the file at the name, what lay beside it unmoved.
                        EXPECT_TRUE(after.contains(std::pair(name, bytes))) << name.toStdString() << " changed\n"
                                                                            << described(after);
                    }
                }
                EXPECT_EQ(prompts.messages().filter(QStringLiteral(".set-aside-1-")).size(), setAside > 0 ? 1 : 0);
                prompts.clear();
                return bytesOf(dataFile()) == earlier.at(0).second;
            },
            [&] {
                if (!filesIn(dataDir()).filter(QRegularExpression(QStringLiteral(R"(\.was-(wal|shm)$)"))).isEmpty())
                    ++setAsideLeft;
                ASSERT_TRUE(change());
                left = laid();
                prompts.clear();
            });
        EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
        EXPECT_GT(setAsideLeft, 1);
    }
}

// Set-aside files a writer now gone left, with the note of which file they came from as it is
// written now (the file's content and the finished copy's), as the last release wrote it (the
// file's content alone, its digest in either case) and as earlier releases wrote it (by the
// file's modification or change time), or with none. They go back only where the name shows by
// its content that it holds the file they came from, whatever was done to its metadata since;
// they go only where it shows it holds the finished copy the note names. Anything else (the file
// written to since, an older copy of the same size written over it with its times kept, the file
// moved away with a link left at its name, a note that cannot show either) keeps them beside the
// file under names SQLite does not read, and the user is told once.
TEST_F(BackupReplaceTest, SetAsideFilesGoBackOnlyWhileTheNoteShowsTheFilesContentIsAsItWas)
{
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    // An older backup of the same size: a row less.
    const QString olderFile = QDir(place.path()).filePath(QStringLiteral("older.mdb"));
    sql(QStringLiteral("UPDATE Sales SET lqx_subject = 'older' WHERE lqx_subject = 'second'"));
    core::copy_database_to(olderFile);
    const QByteArray older = bytesOf(olderFile);
    ASSERT_EQ(older.size(), earlier.at(0).second.size());
    ASSERT_NE(older, earlier.at(0).second);
    // The finished copy that was to take the name.
    const QString copyFile = QDir(place.path()).filePath(QStringLiteral("copy.mdb"));
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    core::copy_database_to(copyFile);
    const QByteArray copy = bytesOf(copyFile);
    const QString snapshot = QDir(place.path()).filePath(QStringLiteral("snapshot"));
    QDir().mkpath(snapshot);
    const QString inSnapshot = QDir(snapshot).filePath(QStringLiteral("LumenquillWizard.mdb"));
    const QString movedAway = QDir(place.path()).filePath(QStringLiteral("moved/LumenquillWizard.mdb"));
    // Named as a writer that no longer runs names them.
    const QString stem =
        dataDir() + QStringLiteral("/.LumenquillWizard.mdb.999999999-1.0123456789abcdef0123456789abcdef");
    const auto statOf = [](const QString &path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st;
    };
    enum class Form { Content, Capitals, LastRelease, Modified, Changed, None };
    enum class Fate { Back, Gone, Kept };
    struct Case {
        const char *what;
        Form form;
        std::function<bool()> change;
        Fate fate;
        bool ahead = false;    // the file's modification time is later than the clock
        bool copyTook = false; // the finished copy took the name: no part is left
    };
    const std::function<bool()> nothing = [] { return true; };
    const std::function<bool()> chmod = [&] { return ::chmod(QFile::encodeName(dataFile()).constData(), 0600) == 0; };
    const std::function<bool()> hardLink = [&] {
        return ::link(QFile::encodeName(dataFile()).constData(), QFile::encodeName(inSnapshot).constData()) == 0;
    };
    const std::function<bool()> touched = [&] {
        const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(dataFile()).constData(), times, 0) == 0;
    };
    const std::function<bool()> written = [&] {
        QFile f(dataFile());
        return f.open(QIODevice::ReadWrite) && f.seek(100) && f.write("changed") == 7;
    };
    // cp -p: the older copy's bytes written into the file, its times kept (older than the note's).
    const std::function<bool()> olderCopyInPlace = [&] {
        const struct stat was = statOf(dataFile());
        {
            QFile f(dataFile());
            if (!f.open(QIODevice::ReadWrite) || f.write(older) != older.size())
                return false;
        }
        const struct timespec times[2] = {was.st_atim, {was.st_mtim.tv_sec - 60, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(dataFile()).constData(), times, 0) == 0;
    };
    const std::function<bool()> copyInPlace = [&] {
        QFile f(dataFile());
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(copy) == copy.size();
    };
    const std::function<bool()> linkLeft = [&] {
        return QDir().mkpath(QFileInfo(movedAway).absolutePath()) && QDir().rename(dataFile(), movedAway) &&
               ::symlink(QFile::encodeName(movedAway).constData(), QFile::encodeName(dataFile()).constData()) == 0;
    };
    QList<Case> cases;
    for (const Form form : {Form::Content, Form::Capitals}) {
        cases << Case{"nothing", form, nothing, Fate::Back} << Case{"a chmod", form, chmod, Fate::Back}
              << Case{"a hard link", form, hardLink, Fate::Back}
              << Case{"its modification time set back", form, touched, Fate::Back}
              << Case{"the finished copy in its place", form, copyInPlace, Fate::Gone, false, true}
              << Case{"its content written", form, written, Fate::Kept} << Case{"the finished copy written to",
                                                                                form,
                                                                                [&] { return copyInPlace() && written(); },
                                                                                Fate::Kept,
                                                                                false,
                                                                                true}
              << Case{"an older copy of the same size written in place", form, olderCopyInPlace, Fate::Kept}
              << Case{"moved away, a link left at its name", form, linkLeft, Fate::Kept};
    }
    cases << Case{"nothing", Form::LastRelease, nothing, Fate::Back}
          << Case{"the finished copy in its place", Form::LastRelease, copyInPlace, Fate::Kept, false, true}
          << Case{"its content written", Form::LastRelease, written, Fate::Kept};
    for (const Form form : {Form::Modified, Form::Changed}) {
        for (const auto &[what, change] :
             {std::pair("nothing", nothing), std::pair("a chmod", chmod), std::pair("its content written", written),
              std::pair("an older copy of the same size written in place", olderCopyInPlace)})
            cases << Case{what, form, change, Fate::Kept};
    }
    // A modification time ahead of the clock (a share's clock ahead), nothing done since.
    cases << Case{"nothing, its modification time ahead", Form::Changed, nothing, Fate::Kept, true};
    cases << Case{"nothing, the copy still beside it", Form::None, nothing, Fate::Kept}
          << Case{"the finished copy in its place", Form::None, copyInPlace, Fate::Kept, false, true};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.form == Form::Content       ? "the note of its content and the copy's"
                     : c.form == Form::Capitals    ? "the note of its content and the copy's, in capitals"
                     : c.form == Form::LastRelease ? "the last release's note of its content"
                     : c.form == Form::Modified    ? "the note of an earlier release by its modification time"
                     : c.form == Form::Changed     ? "the note of an earlier release by its change time"
                                                   : "no note");
        QFile::remove(inSnapshot);
        QFile::remove(movedAway);
        lay(earlier);
        // A past modification time, as a backup written a while ago has.
        const struct timespec times[2] = {{1600000000, 0}, {c.ahead ? 4000000000 : 1600000000, 123}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dataFile()).constData(), times, 0), 0);
        const struct stat was = statOf(dataFile());
        const auto numbers = [&](const struct timespec &time) {
            return QStringLiteral("%1 %2 %3 %4 %5")
                .arg(was.st_dev)
                .arg(was.st_ino)
                .arg(was.st_size)
                .arg(time.tv_sec)
                .arg(time.tv_nsec);
        };
        switch (c.form) {
        case Form::Content:
            writeFile(stem + QStringLiteral(".was-from"), noteOf(dataFile(), copy));
            break;
        case Form::Capitals:
            // The digests in capitals, as another tool may write hex.
            writeFile(stem + QStringLiteral(".was-from"),
                      noteOf(dataFile(), copy).replace("content ", "").toUpper().prepend("content "));
            break;
        case Form::LastRelease:
            writeFile(stem + QStringLiteral(".was-from"), noteOf(dataFile()));
            break;
        case Form::Modified:
            writeFile(stem + QStringLiteral(".was-from"),
                      (QStringLiteral("modified ") + numbers(was.st_mtim) + '\n').toLatin1());
            break;
        case Form::Changed:
            writeFile(stem + QStringLiteral(".was-from"), (numbers(was.st_ctim) + '\n').toLatin1());
            break;
        case Form::None:
            break;
        }
        if (!c.copyTook)
            writeFile(stem + QStringLiteral(".part"), copy);
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            ASSERT_TRUE(QFile::rename(dataFile() + suffix, stem + QStringLiteral(".was") + suffix));
        }
        ASSERT_TRUE(c.change());
        const QByteArray file = bytesOf(dataFile());
        prompts.clear();

        start();
        QList<std::pair<QString, QByteArray>> expected = {{QStringLiteral("LumenquillWizard.mdb"), file}};
        if (c.fate == Fate::Back)
            expected = earlier;
        if (c.fate == Fate::Kept) {
            // By name: -shm, then -wal.
            expected << std::pair(QStringLiteral("LumenquillWizard.mdb.set-aside-1-shm"), earlier.at(1).second)
                     << std::pair(QStringLiteral("LumenquillWizard.mdb.set-aside-1-wal"), earlier.at(2).second);
        }
        EXPECT_EQ(described(laid()), described(expected));
        EXPECT_EQ(QFileInfo(dataFile()).isSymLink(), QFileInfo::exists(movedAway));
        if (c.fate == Fate::Back) {
            EXPECT_EQ(readByAnotherProgram(dataFile()).value(2), QStringLiteral("in its wal"));
        }
        if (c.fate == Fate::Kept) {
            ASSERT_EQ(prompts.messages().size(), 1);
            EXPECT_TRUE(prompts.messages().at(0).contains(dataFile() + QStringLiteral(".set-aside-1-wal")))
                << prompts.messages().at(0).toStdString();
        } else {
            EXPECT_EQ(prompts.messages(), QStringList());
        }
    }
}

// Another copy of the program (its own program folder and settings, the same backup folder)
// makes its backup to the name after this one's backup was killed and before this one starts
// again: at every kill point its backup stays as it wrote it, with nothing of the earlier
// file's -wal, -shm or -journal beside it under a name SQLite reads. What this one had set aside
// cannot be shown to be replaced by a copy it made: it is kept under names SQLite does not read.
TEST_F(BackupReplaceTest, ASecondCopysBackupAfterAKillGetsNoneOfTheReplacedFilesCompanions)
{
    const QString otherHome = QDir(place.path()).filePath(QStringLiteral("other-copy"));
    const QString otherConfig = QDir(place.path()).filePath(QStringLiteral("other-config"));
    QDir().mkpath(otherHome);
    QDir().mkpath(otherConfig);
    platform::ProgramFolder::copyShippedTree(otherHome);
    const QString otherDatabase = QDir(otherHome).filePath(QStringLiteral("mailapp.mdb"));
    core::copy_database_to(otherDatabase);
    {
        QSqlDatabase other = platform::sql::openSqlite(otherDatabase, QStringLiteral("other_copy"));
        platform::sql::exec(other,
                            QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('newest of the other copy')"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other_copy"));
    const QStringList othersRows = readByAnotherProgram(otherDatabase);
    ASSERT_EQ(othersRows.value(othersRows.size() - 1), QStringLiteral("newest of the other copy"));
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));

    struct Case {
        const char *what;
        QList<std::pair<QString, QByteArray>> earlier;
    };
    for (const Case &c : {Case{"an earlier backup in WAL mode", walModeCopy()},
                          Case{"an earlier backup with the journal of an unfinished change", midChangeCopy()}}) {
        SCOPED_TRACE(c.what);
        QByteArray written;            // the other copy's backup as it wrote it
        int setAsideBesideItsCopy = 0; // kills that left the earlier file's companions aside, the copy unmoved
        const Sweep sweep = killAtEveryFileCall(
            QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
            QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
            [&] { lay(c.earlier); },
            [&] {
                QStringList files = filesIn(dataDir());
                for (const QString &kept :
                     files.filter(QRegularExpression(QStringLiteral(R"(^LumenquillWizard\.mdb\.set-aside-1-)")))) {
                    const QString suffix = kept.mid(kept.lastIndexOf(QLatin1Char('-')));
                    EXPECT_TRUE(c.earlier.contains(
                        std::pair(QStringLiteral("LumenquillWizard.mdb") + suffix, bytesOf(dataDir() + '/' + kept))))
                        << kept.toStdString();
                    files.removeOne(kept);
                }
                EXPECT_EQ(listed(files), "LumenquillWizard.mdb");
                EXPECT_EQ(bytesOf(dataFile()), written);
                EXPECT_EQ(listed(readByAnotherProgram(dataFile())), listed(othersRows));
                EXPECT_EQ(core::check_restore_source(dataFile()), core::RestoreCheck::Ok);
                return false;
            },
            [&] {
                const QStringList left = filesIn(dataDir());
                if (!left.filter(QRegularExpression(QStringLiteral(R"(\.was-(wal|shm|journal)$)"))).isEmpty() &&
                    !left.filter(QRegularExpression(QStringLiteral(R"(\.part$)"))).isEmpty())
                    ++setAsideBesideItsCopy;
                // A copy started before the kill: its start did not look at the backup folder.
                ASSERT_EQ(runChildCase(QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
                                       {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()},
                                        {QStringLiteral("LUMENQUILL_HOME"), otherHome},
                                        {QStringLiteral("XDG_CONFIG_HOME"), otherConfig}}),
                          ChildEnd::Passed);
                written = bytesOf(dataFile());
            });
        EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
        EXPECT_GT(setAsideBesideItsCopy, 0);
    }
}

// A backup kept as a link to a share, killed at any step; the next start comes while the share
// is not there (its folder gone, an empty folder in its place, an empty mount point), a later
// one once it is back: that one finds the earlier backup as it was, its -wal with it, or the
// new one alone, and nothing else on the share or in the program folder's record.
TEST_F(BackupReplaceTest, ABackupOnAShareKilledIsSettledByTheFirstStartThatFindsTheShare)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("share"));
    const QString elsewhere = QDir(place.path()).filePath(QStringLiteral("share-elsewhere"));
    const QString onShare = QDir(share).filePath(QStringLiteral("LumenquillWizard.mdb"));
    const QString records = homeFile(QStringLiteral(".temporaries"));
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    const auto run = [](const QString &program, const QStringList &arguments) {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const auto renamed = [](const QString &from, const QString &to) { return QDir().rename(from, to); };
    struct Case {
        const char *what;
        bool mounted; // the share is a folder mounted on its place
        std::function<bool()> away;
        std::function<bool()> back;
    };
    const QList<Case> cases = {
        Case{"its folder gone", false, [&] { return renamed(share, elsewhere); },
             [&] { return renamed(elsewhere, share); }},
        Case{"an empty folder in its place", false, [&] { return renamed(share, elsewhere) && QDir().mkdir(share); },
             [&] { return QDir().rmdir(share) && renamed(elsewhere, share); }},
        Case{"an empty mount point", true, [&] { return run(QStringLiteral("umount"), {share}); },
             [&] {
                 return run(QStringLiteral("mount"), {QStringLiteral("--bind"), elsewhere, share});
             }},
    };
    ASSERT_EQ(::symlink(QFile::encodeName(onShare).constData(), QFile::encodeName(dataFile()).constData()), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(share);
        if (c.mounted) {
            lay({}, share); // the mount point itself empty
            QDir().mkpath(elsewhere);
            if (!c.back()) {
                std::printf("cannot mount a folder to play the share: %s is not tried\n", c.what);
                continue;
            }
        }
        const Sweep sweep = killAtEveryFileCall(
            QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
            QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
            [&] { lay(earlier, share); },
            [&] {
                EXPECT_EQ(listed(filesIn(dataDir())), "LumenquillWizard.mdb");
                EXPECT_TRUE(QFileInfo(dataFile()).isSymLink());
                return earlierOrNewAlone(earlier, now, share);
            },
            [&] {
                const QStringList recorded = recordsNamingAFile();
                ASSERT_TRUE(c.away()) << "the share could not be taken away";
                start();
                EXPECT_EQ(listed(filesIn(records)), listed(recorded))
                    << "a record was dropped while its folder was away";
                ASSERT_TRUE(c.back()) << "the share could not be brought back";
            });
        if (c.mounted) {
            EXPECT_TRUE(c.away());
        }
        EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
        EXPECT_GT(sweep.kept, 3);
        EXPECT_GT(sweep.taken, 1);
    }
}

// Two disks used in turn for the backup through one device node: the same device number, and
// the backup's folder at the top of each with the same inode. After a backup on the first is
// killed at any step, a start with the second in its place leaves the second as it was and
// keeps the first's record; the start once the first is back finds there the earlier backup as
// it was, its -wal with it, or the new one alone.
TEST_F(BackupReplaceTest, TwoDisksUsedInTurnThroughOneDeviceEachKeepTheirOwnKilledBackup)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("disk"));
    const QString onShare = QDir(share).filePath(QStringLiteral("LumenquillWizard.mdb"));
    DisksInTurn disks(share, QDir(place.path()).filePath(QStringLiteral("images")));
    if (!disks.ready() || !disks.use(1))
        GTEST_SKIP() << "two disks cannot be made and mounted in turn here: " << disks.error().toStdString();
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(share).constData(), &second), 0);
    // The second disk's own backup and a file of the user's.
    core::copy_database_to(onShare);
    writeFile(QDir(share).filePath(QStringLiteral("notes.txt")), "the second disk's");
    const QList<std::pair<QString, QByteArray>> onSecond = laid(share);
    ASSERT_TRUE(disks.use(0)) << disks.error().toStdString();
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(share).constData(), &first), 0);
    if (first.st_dev != second.st_dev || first.st_ino != second.st_ino)
        GTEST_SKIP() << "the loop device did not give both disks the same device number and top inode";

    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    EXPECT_GT(killedWithAnotherDiskBetween(disks, 1, share, earlier, now, onSecond, [] { return true; }), 3);
}

// A block-for-block copy of the backup disk (the same UUID and file system id, through the same
// device node) taken before the backup, in the disk's place at the start after the backup was
// killed while it set the earlier backup's -wal and -shm aside: that start finds none of what
// was set aside, removes nothing on the copy and keeps the record; the start once the real disk
// is back finds there the earlier backup as it was, its -wal with it, or the new one alone.
TEST_F(BackupReplaceTest, ABlockCopyOfTheDiskInItsPlaceKeepsTheRecordOfWhatWasSetAside)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("disk"));
    DisksInTurn disks(share, QDir(place.path()).filePath(QStringLiteral("images")));
    if (!disks.ready() || !disks.use(0))
        GTEST_SKIP() << "a disk cannot be made and mounted here: " << disks.error().toStdString();
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    lay(earlier, share);
    struct stat real {};
    ASSERT_EQ(::stat(QFile::encodeName(share).constData(), &real), 0);
    ASSERT_TRUE(disks.copyDisk(0, 1)) << disks.error().toStdString();
    ASSERT_TRUE(disks.use(1)) << disks.error().toStdString();
    struct stat copy {};
    ASSERT_EQ(::stat(QFile::encodeName(share).constData(), &copy), 0);
    const QList<std::pair<QString, QByteArray>> onCopy = laid(share);
    ASSERT_EQ(described(onCopy), described(earlier));
    ASSERT_TRUE(disks.use(0)) << disks.error().toStdString();
    if (real.st_dev != copy.st_dev || real.st_ino != copy.st_ino)
        GTEST_SKIP() << "the loop device did not give the copy the same device number and top inode";
    // Killed while the earlier backup's companions lay set aside.
    const auto setAside = [&] {
        return !filesIn(share).filter(QRegularExpression(QStringLiteral(R"(\.was-(wal|shm)$)"))).isEmpty();
    };
    EXPECT_GT(killedWithAnotherDiskBetween(disks, 1, share, earlier, now, onCopy, setAside), 3);
}

// A block-for-block copy of the backup disk made after the backup was killed while the earlier
// backup's -wal and -shm lay set aside, in the disk's place at the next start: that start settles
// them on the copy (the copy then holds the earlier backup as it was, its -wal with it, or the new
// one alone) and may drop the record. The start once the real disk is back looks where the backup
// really lies (through the data folder's link) and finds there the earlier backup as it was, its
// -wal with it, or the new one alone: nothing is left hidden on the real disk.
TEST_F(BackupReplaceTest, ABlockCopyOfTheDiskMadeAfterAKillHidesNothingOnTheRealDisk)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("disk"));
    const QString onShare = QDir(share).filePath(QStringLiteral("LumenquillWizard.mdb"));
    DisksInTurn disks(share, QDir(place.path()).filePath(QStringLiteral("images")));
    if (!disks.ready() || !disks.use(0))
        GTEST_SKIP() << "a disk cannot be made and mounted here: " << disks.error().toStdString();
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    ASSERT_EQ(::symlink(QFile::encodeName(onShare).constData(), QFile::encodeName(dataFile()).constData()), 0);
    int copied = 0;
    const Sweep sweep = killAtEveryFileCall(
        QStringLiteral("ReplacingBackupChild.BacksUpOverTheFileItIsGiven"),
        QStringLiteral("LQ_REPLACING_CHILD_KILL_AT"), {{QStringLiteral("LQ_REPLACING_CHILD_TARGET"), dataFile()}},
        [&] { lay(earlier, share); }, [&] { return earlierOrNewAlone(earlier, now, share); },
        [&] {
            if (filesIn(share).filter(QRegularExpression(QStringLiteral(R"(\.was-(wal|shm)$)"))).isEmpty())
                return;
            ++copied;
            ASSERT_TRUE(disks.copyDisk(0, 1)) << disks.error().toStdString();
            ASSERT_TRUE(disks.use(1)) << disks.error().toStdString();
            start();
            earlierOrNewAlone(earlier, now, share);
            ASSERT_TRUE(disks.use(0)) << disks.error().toStdString();
        });
    EXPECT_TRUE(sweep.finished) << "the backup was still killed at its 400th file call";
    EXPECT_GT(copied, 3);
    EXPECT_GT(sweep.kept, 3);
    EXPECT_GT(sweep.taken, 1);
}

// The wait window as the program shows it, telling at its end what it showed: its text, whether
// it was on screen and how far its bar went (in thousandths).
class RecordedWait : public core::LongWait::Window {
public:
    RecordedWait(const QString &text, QStringList *shown) : m_window(text), m_shown(shown) {}
    ~RecordedWait() override
    {
        *m_shown << QStringLiteral("%1 | %2 | %3")
                        .arg(m_window.msg_l->text(),
                             m_window.isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                        .arg(m_window.progress_pb->value());
    }
    void progress(qint64 done, qint64 total) override { m_window.progress(done, total); }

private:
    core::longwait_frm m_window;
    QStringList *m_shown;
};

// A large backup read through for its digest, before the program's backup replaces it and at the
// start after a backup was killed, shows the wait as other long work does: a window telling what
// is checked, its bar going to the end.
TEST_F(BackupReplaceTest, ALargeBackupReadThroughShowsTheWait)
{
    QStringList shown;
    core::LongWait::install([&](const QString &text) -> std::unique_ptr<core::LongWait::Window> {
        return std::make_unique<RecordedWait>(text, &shown);
    });
    const QByteArray large(int(core::LongWait::kShownFrom) + 4096, 'x');
    lay({{QStringLiteral("LumenquillWizard.mdb"), large}, {QStringLiteral("LumenquillWizard.mdb-wal"), "its wal"}});
    core::copy_database_to(dataFile());
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("Checking %1 before it is replaced... | shown | 1000").arg(dataFile())});

    shown.clear();
    lay({{QStringLiteral("LumenquillWizard.mdb"), large}});
    const QString stem =
        dataDir() + QStringLiteral("/.LumenquillWizard.mdb.999999999-1.0123456789abcdef0123456789abcdef");
    writeFile(stem + QStringLiteral(".was-from"), noteOf(dataFile(), bytesOf(dataFile()) + "new"));
    writeFile(stem + QStringLiteral(".was-wal"), "its wal");
    start();
    EXPECT_EQ(
        shown,
        QStringList{QStringLiteral("Checking %1 after a backup that was stopped... | shown | 1000").arg(dataFile())});
    EXPECT_EQ(bytesOf(dataFile() + QStringLiteral("-wal")), QByteArray("its wal"));
    core::LongWait::install({});
}

// What a writer now gone set aside in a folder of the user's own is settled through the program
// folder's record of it, as each release wrote that record: by name alone, with the folder's
// device and inode, and with its file system's id too. A record naming the folder's device and
// inode on another file system (another disk in the same place, without what was set aside on
// the first) is kept for the start that finds that one, and nothing in the folder is touched.
TEST_F(BackupReplaceTest, ARecordOfSetAsideFilesIsSettledOnlyOnTheFileSystemItNames)
{
    const QString folder = QDir(place.path()).filePath(QStringLiteral("on a disk"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("LumenquillWizard.mdb"));
    const QString part =
        QDir(folder).filePath(QStringLiteral(".LumenquillWizard.mdb.999999999-1.0123456789abcdef0123456789abcdef"));
    const QString records = homeFile(QStringLiteral(".temporaries"));
    const QString record = QDir(records).filePath(QFileInfo(part).fileName() + QStringLiteral(".part"));
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    struct stat st {};
    struct statfs fs {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    ASSERT_EQ(::statfs(QFile::encodeName(folder).constData(), &fs), 0);
    quint64 fileSystem = 0;
    std::memcpy(&fileSystem, &fs.f_fsid, sizeof(fileSystem));
    const QString where = QStringLiteral("%1 %2").arg(st.st_dev).arg(st.st_ino);
    struct Case {
        const char *what;
        QString folderLine; // "" for a record of the name alone
        bool here;          // what was set aside lies in the folder, and is settled
    };
    for (const Case &c :
         {Case{"the name alone", {}, true}, Case{"its device and inode", where, true},
          Case{"its file system too", where + QStringLiteral(" %1 -").arg(fileSystem), true},
          Case{"another file system in its place", where + QStringLiteral(" %1 -").arg(fileSystem + 1), false}}) {
        SCOPED_TRACE(c.what);
        lay(earlier, folder);
        if (c.here) {
            writeFile(part + QStringLiteral(".was-from"), noteOf(file));
            writeFile(part + QStringLiteral(".part"), earlier.at(0).second);
            for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                ASSERT_TRUE(QFile::rename(file + suffix, part + QStringLiteral(".was") + suffix));
            }
        }
        QDir().mkpath(records);
        writeFile(record, (c.folderLine.isEmpty() ? QByteArray() : c.folderLine.toLatin1() + '\n') +
                              QFile::encodeName(part + QStringLiteral(".part")));

        start();
        EXPECT_EQ(described(laid(folder)), described(earlier));
        EXPECT_EQ(readByAnotherProgram(file).value(2), QStringLiteral("in its wal"));
        if (c.here) {
            EXPECT_FALSE(QFileInfo::exists(records));
        } else {
            EXPECT_EQ(filesIn(records), QStringList{QFileInfo(record).fileName()});
        }
        QDir(records).removeRecursively();
    }
}

// The restore, in a process of its own, killed at the nth call it makes to change a file in
// the program folder.
TEST(KilledPutInPlaceChild, RestoresTheBackupItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_PUT_IN_PLACE_CHILD_BACKUP"))
        GTEST_SKIP() << "run by BackupReplaceTest.ARestoreKilledAtAnyStepLeavesTheOldDatabaseWithItsJournalOrTheNew";
    KillAtFileCall kill({QFileInfo(qEnvironmentVariable("LUMENQUILL_HOME")).canonicalFilePath()},
                        qEnvironmentVariableIntValue("LQ_PUT_IN_PLACE_CHILD_KILL_AT"));
    core::restore_database(qEnvironmentVariable("LQ_PUT_IN_PLACE_CHILD_BACKUP"));
}

// A journal SQLite does not play (its header is zeros) beside the database a restore
// replaces: wherever the restore is stopped, the next start finds the old database with
// that journal beside it, or the restored one alone.
TEST_F(BackupReplaceTest, ARestoreKilledAtAnyStepLeavesTheOldDatabaseWithItsJournalOrTheNew)
{
    core::copy_database_to(dataFile());
    const QByteArray backup = bytesOf(dataFile());
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    core::close_database();
    const QString journal = core::database_path() + QStringLiteral("-journal");
    const QByteArray zeros(512, '\0');
    const QByteArray live = bytesOf(core::database_path());
    const QStringList homeAfter = filesIn(home()); // the restored database alone
    QStringList homeBefore = homeAfter;
    homeBefore << QStringLiteral("mailapp.mdb-journal");
    homeBefore.sort();
    const Sweep sweep = killAtEveryFileCall(
        QStringLiteral("KilledPutInPlaceChild.RestoresTheBackupItIsGiven"),
        QStringLiteral("LQ_PUT_IN_PLACE_CHILD_KILL_AT"), {{QStringLiteral("LQ_PUT_IN_PLACE_CHILD_BACKUP"), dataFile()}},
        [&] {
            core::close_database();
            writeFile(core::database_path(), live);
            writeFile(journal, zeros);
            lay({{QStringLiteral("LumenquillWizard.mdb"), backup}});
        },
        [&] {
            if (QFileInfo::exists(journal)) {
                EXPECT_EQ(bytesOf(journal), zeros);
                EXPECT_EQ(listed(filesIn(home())), listed(homeBefore));
                EXPECT_EQ(subjects(core::database_path()),
                          (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
                return true;
            }
            EXPECT_EQ(listed(filesIn(home())), listed(homeAfter));
            EXPECT_EQ(subjects(core::database_path()),
                      (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
            return false;
        });
    EXPECT_TRUE(sweep.finished) << "the restore was still killed at its 400th file call";
    EXPECT_GT(sweep.kept, 3);
    EXPECT_GT(sweep.taken, 1);
}

// Something mounted over the -shm: it cannot be set aside, and the earlier backup stays
// whole, its -wal beside it.
TEST_F(BackupReplaceTest, AShmThatCannotBeSetAsideLeavesTheEarlierBackupWhole)
{
    const QList<std::pair<QString, QByteArray>> earlier = walModeCopy();
    lay(earlier);
    const QString shm = dataFile() + QStringLiteral("-shm");
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("--bind"), shm, shm});
    if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount over the -shm: " << mount.readAllStandardError().toStdString();
    QString told;
    try {
        core::copy_database_to(dataFile());
    } catch (const platform::LqError &e) {
        told = e.description();
    }
    QProcess umount;
    umount.start(QStringLiteral("umount"), {shm});
    ASSERT_TRUE(umount.waitForFinished(30000) && umount.exitCode() == 0);
    EXPECT_EQ(told, QStringLiteral("Cannot replace %1: %2 lies beside it and cannot be set aside (Device or resource "
                                   "busy), and SQLite would read it into the new file. Nothing was changed.")
                        .arg(dataFile(), shm));
    EXPECT_EQ(described(laid()), described(earlier));
    EXPECT_EQ(subjects(dataFile()),
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("in its wal")}));
}

// The journal of a change never finished beside the earlier backup is that file's: it goes
// with it, and the new backup reads and restores as it was written.
TEST_F(BackupReplaceTest, AJournalBesideTheReplacedFileGoesWithIt)
{
    const QString other = QDir(place.path()).filePath(QStringLiteral("other.mdb"));
    core::copy_database_to(other);
    copyTakenMidChange(other, dataFile());
    ASSERT_TRUE(QFileInfo::exists(dataFile() + QStringLiteral("-journal")));
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));

    core::copy_database_to(dataFile());
    EXPECT_EQ(filesIn(dataDir()), QStringList{QStringLiteral("LumenquillWizard.mdb")});
    EXPECT_EQ(core::check_restore_source(dataFile()), core::RestoreCheck::Ok);
    sql(QStringLiteral("DELETE FROM Sales"));
    try {
        core::restore_database(dataFile());
    } catch (const platform::LqError &e) {
        FAIL() << e.description().toStdString();
    }
    const QStringList written = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    EXPECT_EQ(subjects(core::database_path()), written);
    // Another program opening the backup to write it finds it as the program wrote it.
    EXPECT_EQ(subjects(dataFile()), written);
}

// A backup chosen in the menu with the journal of a change never finished beside it is
// told as such, not as a file of another program, and nothing is restored.
TEST_F(BackupReplaceTest, ABackupWithAnUnfinishedChangeBesideItIsToldAsThat)
{
    const QString other = QDir(place.path()).filePath(QStringLiteral("other.mdb"));
    core::copy_database_to(other);
    copyTakenMidChange(other, dataFile());
    const QList<std::pair<QString, QByteArray>> before = laid();
    sql(QStringLiteral("DELETE FROM Sales"));

    auto *window = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    prompts.answerPath(dataFile());
    window->rst_bkp_Click();
    ASSERT_EQ(prompts.messages().size(), 1) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(prompts.messages().at(0), core::unfinished_backup_text(dataFile()));
    EXPECT_TRUE(prompts.messages().at(0).contains(dataFile() + QStringLiteral("-journal")));
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(described(laid()), described(before));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
}

// The links a backup may be kept as, each leading to onShare: what dataFile() holds and,
// for a link to a link, what hop holds.
struct LinkCase {
    const char *what;
    QString link;
    QString second; // "" when none
};
QList<LinkCase> linksTo(const QString &onShare, const QString &hop)
{
    const QString relative = QStringLiteral("../../share/") + QFileInfo(onShare).fileName();
    return {LinkCase{"an absolute link", onShare, {}}, LinkCase{"a relative link", relative, {}},
            LinkCase{"a link to a link", hop, onShare}};
}

// A backup kept as a link to a share, taken while another program had it open in WAL mode:
// its -wal lies beside the file the link leads to, and the restore brings every row of it,
// writing nothing on the share.
TEST_F(BackupReplaceTest, ARestoreThroughALinkToABackupInWalModeBringsEveryRowOfItsWal)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("share"));
    QDir().mkpath(share);
    const QString onShare = QDir(share).filePath(QStringLiteral("LumenquillWizard.mdb"));
    const QString hop = QDir(share).filePath(QStringLiteral("hop.mdb"));
    const QList<std::pair<QString, QByteArray>> backup = walModeCopy();
    for (const LinkCase &c : linksTo(onShare, hop)) {
        SCOPED_TRACE(c.what);
        for (const QString &name : filesIn(share))
            QFile::remove(QDir(share).filePath(name));
        lay({});
        for (const auto &[name, bytes] : backup)
            writeFile(QDir(share).filePath(name), bytes);
        ASSERT_FALSE(bytesOf(onShare + QStringLiteral("-wal")).isEmpty());
        if (!c.second.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.second, hop));
        }
        ASSERT_EQ(::symlink(QFile::encodeName(c.link).constData(), QFile::encodeName(dataFile()).constData()), 0);
        ASSERT_TRUE(core::open_database());
        sql(QStringLiteral("DELETE FROM Sales"));
        const QStringList onTheShare = filesIn(share);

        EXPECT_EQ(core::check_restore_source(dataFile()), core::RestoreCheck::Ok);
        QString kept;
        try {
            kept = core::restore_database(dataFile());
        } catch (const platform::LqError &e) {
            FAIL() << e.description().toStdString();
        }
        EXPECT_EQ(subjects(core::database_path()),
                  (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("in its wal")}));
        EXPECT_EQ(filesIn(share), onTheShare);
        for (const auto &[name, bytes] : backup)
            EXPECT_EQ(bytesOf(QDir(share).filePath(name)), bytes) << name.toStdString();
        QStringList inData = filesIn(dataDir());
        inData.removeOne(QFileInfo(kept).fileName());
        EXPECT_EQ(inData, QStringList{QStringLiteral("LumenquillWizard.mdb")});
        QFile::remove(kept);
        QFile::remove(dataFile());
    }
}

// The journal of a change never finished beside a backup is judged whatever else lies there
// (an empty -wal) and beside the file a link leads to: the menu and the restore itself refuse
// it, naming that journal, and nothing is restored or written.
TEST_F(BackupReplaceTest, ABackupsUnfinishedChangeIsRefusedWhateverLiesBesideItAndThroughALink)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("share"));
    QDir().mkpath(share);
    const QString onShare = QDir(share).filePath(QStringLiteral("backup.mdb"));
    const QString hop = QDir(share).filePath(QStringLiteral("hop.mdb"));
    const QString other = QDir(place.path()).filePath(QStringLiteral("other.mdb"));
    struct Case {
        LinkCase link; // link "" for the file itself
        bool emptyWal;
        bool inPlace; // the change rewrote rows where they lie (see copyTakenMidChange)
    };
    const LinkCase itself = {"the file itself", {}, {}};
    QList<Case> cases = {Case{itself, true, false}, Case{itself, true, true}};
    for (const LinkCase &l : linksTo(onShare, hop))
        cases << Case{l, false, false} << Case{l, true, false} << Case{l, true, true};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.what);
        SCOPED_TRACE(c.emptyWal ? "an empty -wal beside it" : "nothing else beside it");
        SCOPED_TRACE(c.inPlace ? "rows rewritten" : "rows added");
        QFile::remove(other);
        core::copy_database_to(other);
        for (const QString &name : filesIn(share))
            QFile::remove(QDir(share).filePath(name));
        lay({});
        const QString target = c.link.link.isEmpty() ? dataFile() : onShare;
        copyTakenMidChange(other, target, c.inPlace);
        ASSERT_TRUE(QFileInfo::exists(target + QStringLiteral("-journal")));
        if (c.emptyWal)
            writeFile(target + QStringLiteral("-wal"), {});
        if (!c.link.second.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.link.second, hop));
        }
        if (!c.link.link.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(c.link.link).constData(), QFile::encodeName(dataFile()).constData()),
                      0);
        }
        const QList<std::pair<QString, QByteArray>> before = laid();
        QList<std::pair<QString, QByteArray>> shareBefore;
        for (const QString &name : filesIn(share))
            shareBefore.append({name, bytesOf(QDir(share).filePath(name))});
        sql(QStringLiteral("DELETE FROM Sales"));
        const QString told = core::unfinished_backup_text(dataFile());
        EXPECT_TRUE(told.contains(target + QStringLiteral("-journal"))) << told.toStdString();

        prompts.clear();
        auto *window = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
        prompts.answerPath(dataFile());
        window->rst_bkp_Click();
        EXPECT_EQ(prompts.messages(), QStringList{told});
        try {
            core::restore_database(dataFile());
            ADD_FAILURE() << "restored";
        } catch (const platform::LqError &e) {
            EXPECT_EQ(e.description(), told);
        }
        EXPECT_EQ(ends, 0);
        ASSERT_TRUE(core::open_database());
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales")).toInt(), 0);
        EXPECT_EQ(described(laid()), described(before));
        QList<std::pair<QString, QByteArray>> shareAfter;
        for (const QString &name : filesIn(share))
            shareAfter.append({name, bytesOf(QDir(share).filePath(name))});
        EXPECT_EQ(described(shareAfter), described(shareBefore));
        QFile::remove(dataFile());
    }
}

// A backup file that is a link (to a file on a share) is written where the link leads, and
// the link stays: absolute, relative, through a second link, and leading to no file yet.
TEST_F(BackupReplaceTest, ABackupKeptAsALinkIsWrittenWhereTheLinkLeads)
{
    const QString share = QDir(place.path()).filePath(QStringLiteral("share"));
    QDir().mkpath(share);
    const QString onShare = QDir(share).filePath(QStringLiteral("backup.mdb"));
    const QString hop = QDir(share).filePath(QStringLiteral("hop.mdb"));
    struct Case {
        const char *what;
        QString link;   // what dataFile() holds
        bool earlier;   // an earlier backup is on the share
        QString second; // a link the first leads to, "" when none
    };
    const QString relative = QStringLiteral("../../share/backup.mdb");
    for (const Case &c :
         {Case{"an absolute link", onShare, true, {}}, Case{"a relative link", relative, true, {}},
          Case{"a link to a link", hop, true, onShare}, Case{"a link to no file yet", onShare, false, {}}}) {
        SCOPED_TRACE(c.what);
        for (const QString &name : filesIn(share))
            QFile::remove(QDir(share).filePath(name));
        lay({});
        if (c.earlier)
            core::copy_database_to(onShare);
        if (!c.second.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.second, hop));
        }
        ASSERT_EQ(::symlink(QFile::encodeName(c.link).constData(), QFile::encodeName(dataFile()).constData()), 0);
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES (?)"), {QLatin1String(c.what)});
        const QStringList now = subjects(core::database_path());

        core::copy_database_to(dataFile());
        EXPECT_TRUE(QFileInfo(dataFile()).isSymLink());
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(QFile::encodeName(dataFile()).toStdString(), ec).string(),
                  c.link.toStdString());
        EXPECT_EQ(filesIn(dataDir()), QStringList{QStringLiteral("LumenquillWizard.mdb")});
        EXPECT_EQ(subjects(onShare), now);
        QStringList onTheShare = {QStringLiteral("backup.mdb")};
        if (!c.second.isEmpty())
            onTheShare << QStringLiteral("hop.mdb");
        EXPECT_EQ(filesIn(share), onTheShare);
        QFile::remove(dataFile());
    }
}

// The backup folder's data folder is a link to a folder elsewhere and the backup in it a
// relative link leading out of that folder (through a second link, too): each link is read
// from the folder it really lies in, as the system reads it. The exit backup is written where
// the links lead, a file of the user's that the links would lead to on paper stays as it was,
// and the restore through the links reads the backup they lead to.
TEST_F(BackupReplaceTest, ARelativeLinkInsideALinkedFolderLeadsFromTheFolderItReallyLiesIn)
{
    const QString elsewhere = QDir(place.path()).filePath(QStringLiteral("elsewhere"));
    const QString real = QDir(elsewhere).filePath(QStringLiteral("real"));
    const QString target = QDir(elsewhere).filePath(QStringLiteral("current.mdb"));
    const QString hop = QDir(elsewhere).filePath(QStringLiteral("hop.mdb"));
    // On paper, ".." of the data folder is the backup folder: a file of the user's lies there
    // under each name, an older copy of the database in WAL mode.
    const QList<std::pair<QString, QByteArray>> usersOwn = walModeCopy();
    sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES ('third')"));
    const QStringList now = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    struct Case {
        const char *what;
        QString folderLink; // what the data folder holds
        QString fileLink;   // what the backup in it holds
        QString second;     // what hop holds, "" when none
    };
    const QList<Case> cases = {
        Case{"an absolute folder link", real, QStringLiteral("../current.mdb"), {}},
        Case{"a relative folder link", QStringLiteral("../elsewhere/real"), QStringLiteral("../current.mdb"), {}},
        Case{"a relative link to a relative link", real, QStringLiteral("../hop.mdb"), QStringLiteral("current.mdb")},
    };
    ASSERT_TRUE(QDir(dataDir()).removeRecursively());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(elsewhere).removeRecursively();
        QDir().mkpath(real);
        QFile::remove(dataDir());
        ASSERT_EQ(::symlink(QFile::encodeName(c.folderLink).constData(), QFile::encodeName(dataDir()).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(c.fileLink).constData(), QFile::encodeName(dataFile()).constData()), 0);
        if (!c.second.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(c.second).constData(), QFile::encodeName(hop).constData()), 0);
        }
        for (const QString &name : {QStringLiteral("current.mdb"), QStringLiteral("hop.mdb")}) {
            for (const auto &[suffixed, bytes] : usersOwn)
                writeFile(
                    QDir(backupDir).filePath(QString(suffixed).replace(QStringLiteral("LumenquillWizard.mdb"), name)),
                    bytes);
        }
        const QList<std::pair<QString, QByteArray>> backupFolder = laid(backupDir);

        // The restore reads the backup the links lead to.
        core::copy_database_to(target);
        sql(QStringLiteral("DELETE FROM Sales"));
        EXPECT_EQ(core::check_restore_source(dataFile()), core::RestoreCheck::Ok);
        try {
            QFile::remove(core::restore_database(dataFile()));
        } catch (const platform::LqError &e) {
            ADD_FAILURE() << e.description().toStdString();
        }
        EXPECT_EQ(subjects(core::database_path()), now);

        // The exit backup writes it.
        QFile::remove(target);
        sql(QStringLiteral("INSERT INTO Sales (lqx_subject) VALUES (?)"), {QLatin1String(c.what)});
        core::copy_database_to(dataFile());
        EXPECT_EQ(subjects(target), subjects(core::database_path()));
        EXPECT_EQ(described(laid(backupDir)), described(backupFolder));
        EXPECT_TRUE(QFileInfo(dataFile()).isSymLink());
        sql(QStringLiteral("DELETE FROM Sales WHERE lqx_subject = ?"), {QLatin1String(c.what)});
    }
}

// A chosen path with ".." after a linked folder ("<backup>/nas/../mine.mdb") leads where the
// system takes it: to the parent of the folder the link leads to. The backup is written there,
// and a file of the user's under the name the path has on paper stays as it was.
TEST_F(BackupReplaceTest, ADotDotAfterALinkedFolderLeadsWhereTheSystemTakesIt)
{
    const QString elsewhere = QDir(place.path()).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere + QStringLiteral("/real"));
    const QString nas = QDir(backupDir).filePath(QStringLiteral("nas"));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QStringLiteral("/real")).constData(),
                        QFile::encodeName(nas).constData()),
              0);
    const QString onPaper = QDir(backupDir).filePath(QStringLiteral("mine.mdb"));
    writeFile(onPaper, "the user's own file");
    const QString chosen = nas + QStringLiteral("/../mine.mdb");

    core::copy_database_to(chosen);
    EXPECT_EQ(subjects(QDir(elsewhere).filePath(QStringLiteral("mine.mdb"))), subjects(core::database_path()));
    EXPECT_EQ(bytesOf(onPaper), QByteArray("the user's own file"));
    EXPECT_EQ(filesIn(elsewhere), QStringList{QStringLiteral("mine.mdb")});
}

// What a backup killed in a folder of the user's choosing (the import's backup, an exit
// backup saved elsewhere) left goes at the next start; a file of the user's whose name
// merely looks like one of the program's stays, wherever it lies.
TEST_F(BackupReplaceTest, ABackupKilledInAFolderOfTheUsersChoosingIsClearedAtTheNextStart)
{
    const QString chosen = QDir(place.path()).filePath(QStringLiteral("my backups"));
    QDir().mkpath(chosen);
    sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_body) VALUES ('a@x.com', hex(randomblob(20000)))"));
    const QString target = QDir(chosen).filePath(QStringLiteral("mine.mdb"));
    core::copy_database_to(target);
    const QByteArray earlier = bytesOf(target);
    const QString usersOwn = QStringLiteral(".notes.txt.0123456789abcdef0123456789abcdef.part");
    for (const QString &folder : {chosen, dataDir(), home()})
        writeFile(QDir(folder).filePath(usersOwn), "the user's own notes");
    const QStringList chosenBefore = filesIn(chosen);
    const QStringList dataBefore = filesIn(dataDir());
    const QStringList homeBefore = filesIn(home());

    ASSERT_EQ(runChildCase(QStringLiteral("KilledBackupChild.BacksUpToTheFileItIsGiven"),
                           {{QStringLiteral("LQ_BACKUP_CHILD_TARGET"), target}}),
              ChildEnd::Killed)
        << "the backup was not killed";
    ASSERT_NE(filesIn(chosen), chosenBefore) << "the killed backup left nothing";

    start();
    EXPECT_EQ(filesIn(chosen), chosenBefore);
    EXPECT_EQ(bytesOf(target), earlier);
    EXPECT_EQ(filesIn(dataDir()), dataBefore);
    EXPECT_EQ(filesIn(home()), homeBefore);
    for (const QString &folder : {chosen, dataDir(), home()})
        EXPECT_EQ(bytesOf(QDir(folder).filePath(usersOwn)), QByteArray("the user's own notes"));
    EXPECT_FALSE(QFileInfo::exists(homeFile(QStringLiteral(".temporaries"))));
}

} // namespace
