#include "core/addresskey.h"
#include "core/database.h"
#include "core/unsubsettings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "sending/merge.h"
#include "sending/queuestates.h"
#include "sending/queuestore.h"
#include "sending/sendqueue.h"
#include "sending/subscriptions.h"
#include "support/childcase.h"
#include "support/peers.h"
#include "support/slowline.h"
#include "support/smallmount.h"
#include "support/testhome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace sending;
using namespace platform;

namespace {

// A file layer over SQLite's own, for this process's connections opened while it is in place:
// it acts at the nth write to a main database file (the other writer's commit), or once when
// taking a lock on one meets another's lock (the run's look at the blocked list waits for
// that writer). It also tells of every read of a main database file's change counter on its
// own (the header's first 28 bytes, as the run reads it) and of every lock given up, before
// and after.
struct Layer {
    sqlite3_vfs *real = nullptr;
    sqlite3_vfs vfs{};
    std::atomic_int writesLeft{0};
    std::function<void()> atWrite;
    std::atomic_bool lockArmed{false};
    std::function<void()> atBusyLock;
    std::function<void()> atCounterRead;
    std::function<void(int level, bool given)> atUnlock;
    std::mutex tables;
    std::vector<std::pair<const sqlite3_io_methods *, sqlite3_io_methods *>> patched;
};

Layer &layer()
{
    static Layer l;
    return l;
}

struct Tail {
    const sqlite3_io_methods *real;
    bool mainDb;
};

Tail *tailOf(sqlite3_file *f)
{
    return reinterpret_cast<Tail *>(reinterpret_cast<char *>(f) + layer().real->szOsFile);
}

int layerWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    Tail *tail = tailOf(f);
    if (tail->mainDb && layer().writesLeft > 0 && --layer().writesLeft == 0)
        layer().atWrite();
    return tail->real->xWrite(f, buffer, amount, offset);
}

int layerLock(sqlite3_file *f, int level)
{
    Tail *tail = tailOf(f);
    const int rc = tail->real->xLock(f, level);
    if (rc == SQLITE_BUSY && tail->mainDb && layer().lockArmed.exchange(false))
        layer().atBusyLock();
    return rc;
}

int layerRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    Tail *tail = tailOf(f);
    const int rc = tail->real->xRead(f, buffer, amount, offset);
    if (tail->mainDb && amount == 28 && offset == 0 && layer().atCounterRead)
        layer().atCounterRead();
    return rc;
}

int layerUnlock(sqlite3_file *f, int level)
{
    Tail *tail = tailOf(f);
    const bool told = tail->mainDb && layer().atUnlock;
    if (told)
        layer().atUnlock(level, false);
    const int rc = tail->real->xUnlock(f, level);
    if (told)
        layer().atUnlock(level, true);
    return rc;
}

int layerOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    Layer &l = layer();
    const int rc = l.real->xOpen(l.real, name, f, flags, outFlags);
    Tail *tail = tailOf(f);
    tail->real = f->pMethods;
    tail->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    if (f->pMethods) {
        std::lock_guard lock(l.tables);
        const sqlite3_io_methods *to = nullptr;
        for (const auto &[from, copy] : l.patched) {
            if (from == f->pMethods)
                to = copy;
        }
        if (!to) {
            auto *copy = new sqlite3_io_methods(*f->pMethods); // lives with the process, as files may
            copy->xWrite = layerWrite;
            copy->xLock = layerLock;
            copy->xRead = layerRead;
            copy->xUnlock = layerUnlock;
            l.patched.emplace_back(f->pMethods, copy);
            to = copy;
        }
        f->pMethods = to;
    }
    return rc;
}

// In place while it lives; files opened through it stay valid after.
class LayerInPlace {
public:
    LayerInPlace()
    {
        Layer &l = layer();
        if (!l.real) {
            l.real = sqlite3_vfs_find(nullptr);
            l.vfs = *l.real;
            l.vfs.zName = "lq_blocked_list_layer";
            l.vfs.pNext = nullptr;
            l.vfs.szOsFile = l.real->szOsFile + int(sizeof(Tail));
            l.vfs.xOpen = layerOpen;
        }
        sqlite3_vfs_register(&l.vfs, 1);
    }
    ~LayerInPlace()
    {
        layer().lockArmed = false;
        layer().writesLeft = 0;
        layer().atCounterRead = nullptr;
        layer().atUnlock = nullptr;
        sqlite3_vfs_register(layer().real, 1);
    }
    LayerInPlace(const LayerInPlace &) = delete;
    LayerInPlace &operator=(const LayerInPlace &) = delete;
};

void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// Runs statements on a connection of its own, as another writer of the database does.
bool otherWriter(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("other-writer");
    bool ok = true;
    {
        QSqlDatabase other = sql::openSqlite(path, name);
        QSqlQuery q(other);
        for (const QString &s : statements)
            ok = ok && q.exec(s);
        q = QSqlQuery();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The queue row of address in state, as committed, waited for on a connection of its own.
bool waitForRowState(const QString &path, qint64 mailingid, const QString &address, const QString &state)
{
    const QString name = QStringLiteral("row-watch");
    bool reached = false;
    {
        QSqlDatabase watch = sql::openSqlite(path, name);
        QDeadlineTimer bound(60000);
        while (!reached && !bound.hasExpired()) {
            QSqlQuery q(watch);
            reached = q.exec(QStringLiteral("SELECT state FROM send_queue_tbl WHERE mailingid = %1 AND address = '%2'")
                                 .arg(mailingid)
                                 .arg(address)) &&
                      q.next() && q.value(0).toString() == state;
            if (!reached)
                QThread::msleep(10);
        }
        watch.close();
    }
    QSqlDatabase::removeDatabase(name);
    return reached;
}

constexpr qint64 kFreeOnSmallDisk = 512 * 1024;
constexpr qint64 kBallastOnSmallDisk = 4 * 1024 * 1024; // more than is free there

class BlockedListRunTest : public TestHome {
protected:
    MailingSpec listSpec(const QStringList &addresses) const
    {
        MailingSpec s;
        s.list = true;
        s.body = QStringLiteral("Our offer.\r\nReply with Keyword Entry no: to stop.");
        s.account = QStringLiteral("sales");
        s.subject_field = QStringLiteral("City");
        s.matchValues = {QStringLiteral("3/1/2024"), QStringLiteral("3/5/2024"), QStringLiteral("City")};
        for (const QString &a : addresses)
            s.rows.append({a,
                           merged_piece(QStringLiteral("Offer for"), QStringLiteral("Leeds"), QStringLiteral("today")),
                           QString()});
        return s;
    }
    static QStringList rcpts(const QList<ReceivedMail> &mails)
    {
        QStringList out;
        for (const ReceivedMail &m : mails)
            out << m.rcptTo.join(QLatin1Char(','));
        return out;
    }

    // The blocked address's row left out and never logged; the others sent and logged once.
    void expectLeftOutAlone(qint64 id, const QStringList &addresses, const QString &blocked)
    {
        for (const QString &address : addresses) {
            SCOPED_TRACE(address.toStdString());
            const bool leftOut = address == blocked;
            EXPECT_EQ(scalar(QStringLiteral("SELECT state FROM send_queue_tbl WHERE mailingid = ? AND address = ?"),
                             {id, address})
                          .toString(),
                      leftOut ? kSkipped : kSent);
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_to = ?"), {address}).toInt(),
                      leftOut ? 0 : 1);
        }
    }

    enum class Undone { DiskFull, Killed };
    void blockAfterAnUndoneCommit(Undone how);
    enum class BlockedBy { OtherProgram, SaveWaitingBehindTheRun };
    void blockAsTheRunsCommitEnds(BlockedBy who);
};

// The order in which the hooks and the test's threads go on, each step waiting for the one
// before it. Reaching Over lets every waiter go (the test has failed by then, or is done).
class Steps {
public:
    enum Step {
        Idle,
        CommitArmed,
        CommitBegan,
        CommitGoesOn,
        CommitWhole,
        LookArmed,
        LookRead,
        Unlocked,
        Blocked,
        Over
    };
    // From one step to the next; false when the steps stand elsewhere.
    bool advance(Step from, Step to)
    {
        std::lock_guard lock(m_mutex);
        if (m_at != from)
            return false;
        m_at = to;
        m_changed.notify_all();
        return true;
    }
    void reach(Step step)
    {
        std::lock_guard lock(m_mutex);
        m_at = std::max(m_at, step);
        m_changed.notify_all();
    }
    // False when the step was not reached within the bound of a hung test.
    bool waitFor(Step step)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_at >= step; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Step m_at = Idle;
};

// The other writer, in a process of its own: dan blocked and some ballast, in one transaction.
// Just before its second write to the database file (the first wrote the header, its change
// counter raised) it is killed, or it waits until the test lets it go on into a full disk.
TEST(BlockedListOtherWriter, BlocksDanInOneCommit)
{
    const QString path = qEnvironmentVariable("LQ_OTHER_WRITER_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "the other writer of BlockedListRunTest, started by it";
    const bool killed = qEnvironmentVariable("LQ_OTHER_WRITER_END") == QLatin1String("kill");
    const QString reached = qEnvironmentVariable("LQ_OTHER_WRITER_REACHED");
    const QString release = qEnvironmentVariable("LQ_OTHER_WRITER_RELEASE");
    const LayerInPlace inPlace;
    QSqlDatabase db = sql::openSqlite(path, QStringLiteral("other"));
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA cache_size = -65536"))); // nothing written before the commit
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('dan@x.com')")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ballast (b) VALUES (zeroblob(%1))")
                           .arg(qEnvironmentVariableIntValue("LQ_OTHER_WRITER_BALLAST"))));
    if (killed) {
        layer().atWrite = [] { ::kill(::getpid(), SIGKILL); };
    } else {
        layer().atWrite = [reached, release] {
            touch(reached);
            QDeadlineTimer bound(60000);
            while (!QFileInfo::exists(release) && !bound.hasExpired())
                QThread::msleep(5);
        };
    }
    layer().writesLeft = 2;
    const bool committed = q.exec(QStringLiteral("COMMIT"));
    ASSERT_FALSE(killed) << "the writer was not killed";
    EXPECT_FALSE(committed);
    EXPECT_EQ(q.lastError().nativeErrorCode(), QString::number(SQLITE_FULL)) << q.lastError().text().toStdString();
}

// Another writer's commit raises the file's change counter and is undone (a full disk, a
// killed writer) as the run looks at the blocked list before ann's mail; then bob and cid
// are blocked while the server holds ann's mail, and the counter stands where the undone
// commit had put it. Neither gets a mail; nor does eve, blocked once the run's own commits
// went on; dan, whom the undone commit blocked, does.
void BlockedListRunTest::blockAfterAnUndoneCommit(Undone how)
{
    const QString path = core::database_path();
    sql(QStringLiteral("CREATE TABLE ballast (b BLOB)"));
    const QStringList to = {QStringLiteral("zoe@x.com"), QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"),
                            QStringLiteral("cid@x.com"), QStringLiteral("dan@x.com"), QStringLiteral("eve@x.com")};
    const qint64 id = prepare_mailing(db(), listSpec(to), QString());
    QTemporaryDir gate;
    const QString letGo = QDir(gate.path()).filePath(QStringLiteral("go"));
    const QString reached = QDir(gate.path()).filePath(QStringLiteral("reached"));
    const QString release = QDir(gate.path()).filePath(QStringLiteral("release"));
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {},
                           {QStringLiteral("--hold-at"), QStringLiteral("rcpt"), QStringLiteral("--hold-mail"),
                            QStringLiteral("2"), QStringLiteral("--hold-until"), letGo}));

    const QList<std::pair<QString, QString>> env = {
        {QStringLiteral("LQ_OTHER_WRITER_DB"), path},
        {QStringLiteral("LQ_OTHER_WRITER_END"),
         how == Undone::Killed ? QStringLiteral("kill") : QStringLiteral("full")},
        {QStringLiteral("LQ_OTHER_WRITER_REACHED"), reached},
        {QStringLiteral("LQ_OTHER_WRITER_RELEASE"), release},
        {QStringLiteral("LQ_OTHER_WRITER_BALLAST"),
         QString::number(how == Undone::DiskFull ? kBallastOnSmallDisk : 1000)},
    };
    std::atomic<ChildEnd> writerEnd{ChildEnd::NotEnded};
    std::thread writer;
    bool zoeCommitted = false;
    bool writerReached = false;
    bool danCommitted = false;
    bool eveBlocked = false;
    bool held = false;
    bool bobAndCidBlocked = false;

    const LayerInPlace inPlace; // the run's look goes through it from its first
    layer().atBusyLock = [release] { touch(release); };
    std::thread blocker([&] {
        held = peer.holds(1) == QStringList{QStringLiteral("rcpt")};
        if (held)
            bobAndCidBlocked = otherWriter(
                path,
                {QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('bob@x.com'), ('Cid <CID@X.COM>')")});
        touch(letGo);
    });
    RunReport r;
    {
        SmtpSender sender(smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home()));
        r = run_mailing(db(), id, sender, [&](int n, int) {
            if (n == 2) {
                // Nothing of the run's own is left to commit: the undone commit is met by the look.
                zoeCommitted = waitForRowState(path, id, QStringLiteral("zoe@x.com"), kSent);
                if (how == Undone::Killed) {
                    writerEnd = runChildCase(QStringLiteral("BlockedListOtherWriter.BlocksDanInOneCommit"), env);
                } else {
                    writer = std::thread([&] {
                        writerEnd = runChildCase(QStringLiteral("BlockedListOtherWriter.BlocksDanInOneCommit"), env);
                    });
                    QDeadlineTimer bound(60000);
                    while (!QFileInfo::exists(reached) && !bound.hasExpired() && writerEnd == ChildEnd::NotEnded)
                        QThread::msleep(5);
                    writerReached = QFileInfo::exists(reached);
                    if (writerReached)
                        layer().lockArmed = true; // let it go on once the look waits for it
                    else
                        touch(release);
                }
            } else if (n == 6) {
                danCommitted = waitForRowState(path, id, QStringLiteral("dan@x.com"), kSent);
                eveBlocked =
                    otherWriter(path, {QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('eve@x.com')")});
            }
        });
    }
    blocker.join();
    if (writer.joinable())
        writer.join();
    ASSERT_TRUE(zoeCommitted);
    if (how == Undone::DiskFull) {
        ASSERT_TRUE(writerReached);
        EXPECT_EQ(writerEnd.load(), ChildEnd::Passed); // its commit failed on the full disk
    } else {
        EXPECT_EQ(writerEnd.load(), ChildEnd::Killed);
    }
    ASSERT_TRUE(held);
    ASSERT_TRUE(bobAndCidBlocked);
    ASSERT_TRUE(danCommitted);
    ASSERT_TRUE(eveBlocked);

    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 3);
    EXPECT_EQ(r.skipped,
              (QStringList{QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"), QStringLiteral("eve@x.com")}));
    EXPECT_EQ(rcpts(peer.received(3)),
              (QStringList{QStringLiteral("zoe@x.com"), QStringLiteral("ann@x.com"), QStringLiteral("dan@x.com")}));
    EXPECT_EQ(peer.received(4, 500).size(), 3);
    const QueueState s = queue_state(db(), id);
    EXPECT_EQ(s.sent, 3);
    EXPECT_EQ(s.skipped, 3);
    for (const char *address : {"bob@x.com", "cid@x.com", "eve@x.com"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(scalar(QStringLiteral("SELECT state FROM send_queue_tbl WHERE mailingid = ? AND address = ?"),
                         {id, QString::fromLatin1(address)})
                      .toString(),
                  kSkipped);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_to = ?"),
                         {QString::fromLatin1(address)})
                      .toInt(),
                  0);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = 'dan@x.com'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM ballast")).toInt(), 0);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

TEST_F(BlockedListRunTest, ABlockAfterACommitUndoneByAFullDiskIsSeen)
{
    // The database on a small disk of its own, nearly full.
    QTemporaryDir place;
    const QString folder = QDir(place.path()).filePath(QStringLiteral("disk"));
    SmallMount disk(folder, 16 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << disk.error().toStdString();
    struct Back {
        QString home;
        ~Back()
        {
            core::close_database(); // before the disk goes
            qputenv("LUMENQUILL_HOME", home.toUtf8());
        }
    } back{home()};
    core::close_database();
    ProgramFolder::copyShippedTree(folder);
    shippedDatabaseCopy(QDir(folder).filePath(QStringLiteral("mailapp.mdb")));
    qputenv("LUMENQUILL_HOME", folder.toUtf8());
    ASSERT_EQ(core::database_path(), QDir(folder).filePath(QStringLiteral("mailapp.mdb")));
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(folder.toLocal8Bit().constData(), &fs), 0);
    const qint64 filler = qint64(fs.f_bavail) * qint64(fs.f_frsize) - kFreeOnSmallDisk;
    ASSERT_GT(filler, 0);
    const int fd = ::open(QDir(folder).filePath(QStringLiteral("filler")).toLocal8Bit().constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const int fallocated = ::posix_fallocate(fd, 0, filler);
    ::close(fd);
    ASSERT_EQ(fallocated, 0);
    blockAfterAnUndoneCommit(Undone::DiskFull);
}

TEST_F(BlockedListRunTest, ABlockAfterTheCommitOfAKilledWriterIsSeen)
{
    blockAfterAnUndoneCommit(Undone::Killed);
}

// A change of the blocked list the count's triggers did not count, made by the user's own
// tool (sqlite3) during a run: the triggers dropped, or dropped and made again around the
// change. The run, which found them whole at its start, reads the list itself.
TEST_F(BlockedListRunTest, AChangeMadeWhileTheCountsTriggersAreGoneIsSeen)
{
    const QString path = core::database_path();
    QStringList dropped, made;
    for (const char *t : {"lq_blocked_count_insert", "lq_blocked_count_update", "lq_blocked_count_delete"})
        dropped << QStringLiteral("DROP TRIGGER %1;").arg(QLatin1String(t));
    for (const auto &[t, when] :
         {std::pair{"lq_blocked_count_insert", "AFTER INSERT"}, std::pair{"lq_blocked_count_update", "AFTER UPDATE"},
          std::pair{"lq_blocked_count_delete", "AFTER DELETE"}})
        made << QStringLiteral(
                    "CREATE TRIGGER %1 %2 ON unsubscribe_tbl BEGIN UPDATE lq_blocked_count SET n = n + 1; END;")
                    .arg(QLatin1String(t), QLatin1String(when));
    const QString blockB = QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('b@x.com');");
    const QString blockD = QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('D <d@x.com>');");
    struct Case {
        const char *what;
        QString atB; // as b's turn comes
        QString atD; // as d's turn comes
    };
    const Case cases[] = {
        {"dropped, then blocked", dropped.join(QLatin1Char(' ')) + QLatin1Char(' ') + blockB, blockD},
        {"blocked with the triggers dropped and made again",
         QStringLiteral("BEGIN; ") + dropped.join(QLatin1Char(' ')) + QLatin1Char(' ') + blockB + QLatin1Char(' ') +
             made.join(QLatin1Char(' ')) + QStringLiteral(" COMMIT;"),
         blockD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sql(QStringLiteral("DELETE FROM unsubscribe_tbl"));
        ASSERT_TRUE(core::BlockedAddresses::ensureChangeCount(db()));
        const QStringList to = {QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com"),
                                QStringLiteral("d@x.com"), QStringLiteral("e@x.com")};
        const qint64 id = prepare_mailing(db(), listSpec(to), QString());
        SmtpPeer peer;
        ASSERT_TRUE(peer.start());
        QStringList toolErrors;
        const auto tool = [&](const QString &statements) {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), QStringLiteral("-cmd"),
                                                     QStringLiteral(".timeout 20000"), path, statements});
            const bool ended = sqlite.waitForFinished(60000);
            const QString said = QString::fromLocal8Bit(sqlite.readAllStandardError());
            if (!ended || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0 || !said.isEmpty())
                toolErrors << statements + QStringLiteral(": ") + said;
        };
        RunReport r;
        {
            SmtpSender sender(smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home()));
            r = run_mailing(db(), id, sender, [&](int n, int) {
                if (n == 2)
                    tool(c.atB);
                else if (n == 4)
                    tool(c.atD);
            });
        }
        EXPECT_TRUE(toolErrors.isEmpty()) << toolErrors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(r.end, RunReport::Finished);
        EXPECT_EQ(r.skipped, (QStringList{QStringLiteral("b@x.com"), QStringLiteral("d@x.com")}));
        EXPECT_EQ(rcpts(peer.received(3)),
                  (QStringList{QStringLiteral("a@x.com"), QStringLiteral("c@x.com"), QStringLiteral("e@x.com")}));
        EXPECT_EQ(peer.received(4, 500).size(), 3);
    }
}

// b is blocked in the moment after the run's own commit ends, a commit the look before b's
// last bytes met on its way and waited for: by another program, or by the Subscription
// Manager's Save that waited behind that commit. The run keeps that commit's end from being
// noted until b is blocked; b's mail is broken off before its end, a and c get theirs.
void BlockedListRunTest::blockAsTheRunsCommitEnds(BlockedBy who)
{
    const QString path = core::database_path();
    const QString a = QStringLiteral("ann@x.com");
    const QString b = QStringLiteral("bob@x.com");
    const QString c = QStringLiteral("cid@x.com");
    QTemporaryDir gate;
    const QString letGo = QDir(gate.path()).filePath(QStringLiteral("go"));
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {},
                           {QStringLiteral("--hold-at"), QStringLiteral("rcpt"), QStringLiteral("--hold-mail"),
                            QStringLiteral("2"), QStringLiteral("--hold-until"), letGo}));

    const LayerInPlace inPlace;
    core::close_database(); // the program's connection, which the Save uses, through the layer too
    const qint64 id = prepare_mailing(db(), listSpec({a, b, c}), QString());
    SubscriptionSave save;
    save.blockedAtOpen = blocked_addresses(db());
    save.blockedNow = save.blockedAtOpen + QStringList{b};
    if (const std::optional<core::UnsubDetail> stored = read_unsub_detail(db())) {
        save.keyword = stored->unsub_keyword;
        save.fontName = stored->unsub_fontname;
        save.fontSize = stored->unsub_fontsize;
        save.enable = stored->enable_unsub;
        save.noformat = stored->noformat;
        save.msgname = stored->msgname;
    }

    Steps steps;
    std::atomic<std::thread::id> committer;
    layer().atCounterRead = [&] {
        if (std::this_thread::get_id() == committer.load()) {
            // The commit of a's outcome begins: it goes on once b's mail is on its way.
            if (steps.advance(Steps::CommitArmed, Steps::CommitBegan))
                steps.waitFor(Steps::CommitGoesOn);
        } else {
            steps.advance(Steps::LookArmed, Steps::LookRead);
        }
    };
    layer().atUnlock = [&](int level, bool given) {
        if (std::this_thread::get_id() != committer.load())
            return;
        if (!given && level == SQLITE_LOCK_SHARED && steps.advance(Steps::CommitGoesOn, Steps::CommitWhole)) {
            // That commit is whole and still holds its lock, until the look read the file.
            steps.waitFor(Steps::LookRead);
        } else if (given && level == SQLITE_LOCK_NONE && steps.advance(Steps::LookRead, Steps::Unlocked)) {
            // Its lock given up and its end not yet noted by the run, until b is blocked.
            steps.waitFor(Steps::Blocked);
        }
    };

    RunReport r;
    QString runError;
    std::thread runner([&] {
        committer = std::this_thread::get_id();
        const QString name = QStringLiteral("run");
        try {
            // A connection of its own, as a run of the program has.
            QSqlDatabase conn = sql::openSqlite(path, name);
            SmtpSender sender(smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home()));
            r = run_mailing(conn, id, sender, [&](int n, int) {
                if (n == 1)
                    steps.advance(Steps::Idle, Steps::CommitArmed);
            });
            conn.close();
        } catch (const LqError &e) {
            runError = e.description();
        }
        QSqlDatabase::removeDatabase(name);
    });
    const auto end = [&] {
        steps.reach(Steps::Over);
        touch(letGo);
        if (runner.joinable())
            runner.join();
    };
    const auto ended = qScopeGuard(end);

    const bool began = steps.waitFor(Steps::CommitBegan);
    const QStringList held = peer.holds(1);
    steps.advance(Steps::CommitBegan, Steps::CommitGoesOn);
    const bool whole = steps.waitFor(Steps::CommitWhole);
    bool lookRead = false;
    bool saveWaited = false;
    QString blockError;
    if (who == BlockedBy::OtherProgram) {
        steps.advance(Steps::CommitWhole, Steps::LookArmed);
        touch(letGo);
        lookRead = steps.waitFor(Steps::Unlocked);
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-bail"), QStringLiteral("-cmd"), QStringLiteral(".timeout 20000"), path,
                      QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('%1');").arg(b)});
        const bool toolEnded = sqlite.waitForFinished(60000);
        const QString said = QString::fromLocal8Bit(sqlite.readAllStandardError());
        if (!toolEnded || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0 || !said.isEmpty())
            blockError = QStringLiteral("sqlite3: ") + said;
    } else {
        // The Save meets the run's commit holding the database, and waits behind it.
        layer().atBusyLock = [&] {
            saveWaited = steps.advance(Steps::CommitWhole, Steps::LookArmed);
            touch(letGo);
            lookRead = steps.waitFor(Steps::LookRead);
        };
        layer().lockArmed = true;
        try {
            save_subscriptions(db(), save, Clock::today());
        } catch (const LqError &e) {
            blockError = e.description();
        }
        layer().lockArmed = false;
    }
    steps.reach(Steps::Blocked);
    end();

    ASSERT_TRUE(began);
    ASSERT_EQ(held, QStringList{QStringLiteral("rcpt")});
    ASSERT_TRUE(whole);
    if (who == BlockedBy::SaveWaitingBehindTheRun) {
        ASSERT_TRUE(saveWaited);
    }
    ASSERT_TRUE(lookRead);
    ASSERT_TRUE(blockError.isEmpty()) << blockError.toStdString();
    ASSERT_TRUE(runError.isEmpty()) << runError.toStdString();

    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 2);
    EXPECT_EQ(r.skipped, QStringList{b});
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{a, c}));
    EXPECT_EQ(peer.received(3, 500).size(), 2);
    expectLeftOutAlone(id, {a, b, c}, b);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = ?"), {b}).toInt(), 1);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

TEST_F(BlockedListRunTest, ABlockByAnotherProgramAsTheRunsOwnCommitEndsIsSeen)
{
    blockAsTheRunsCommitEnds(BlockedBy::OtherProgram);
}

TEST_F(BlockedListRunTest, ABlockSavedBehindTheRunsOwnCommitIsSeen)
{
    blockAsTheRunsCommitEnds(BlockedBy::SaveWaitingBehindTheRun);
}

// On a slow line the connection takes a big mail's bytes long after they were handed to
// it. A block made while its last part is still on its way is seen: the mail is broken off
// before its end, the server keeps nothing of it, and the others go.
TEST_F(BlockedListRunTest, ABlockMadeWhileASlowLineTakesTheLastPartOfTheMailIsSeen)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const QString a = QStringLiteral("ann@client.example");
    const QString b = QStringLiteral("bob@client.example");
    const QString c = QStringLiteral("cal@client.example");
    const QByteArray marker = "MARKER-slow-line-5c1e";
    SlowLine line(peer.port(), marker, 2); // in bob's mail
    ASSERT_GT(line.port(), 0);
    const platform::MailClientConfig config = smtpConfig(line.port(), QStringLiteral("news@acme.com"), home());
    const QString path = homeFile(QStringLiteral("mailapp.mdb"));

    // The marker stands 12,000 bytes before the end, within the last piece of the mail
    // library's 64 KB buffer.
    const QString text72 = QString(70, QLatin1Char('x')) + QStringLiteral("\r\n");
    const QString tail = text72.repeated(12000 / 72);
    QString filler = text72.repeated(3 * 65536 / 72);
    qint64 id = 0;
    qsizetype lastPiece = 0;
    for (int i = 0; i < 3; ++i) {
        MailingSpec spec = listSpec({a, b, c});
        spec.body = filler + QString::fromLatin1(marker) + QStringLiteral("\r\n") + tail;
        id = prepare_mailing(db(), spec, QString());
        QSqlQuery q = sql::exec(db(),
                                QStringLiteral("SELECT ") + kRowColumns +
                                    QStringLiteral(" FROM send_queue_tbl WHERE mailingid = ? AND address = ?"),
                                {id, b});
        ASSERT_TRUE(q.next());
        QString logged;
        const platform::PreparedMail mail =
            platform::MessageComposer(config).prepare(build_mail(read_mailing(db(), id), queue_row(q), logged));
        lastPiece = mail.data.size() % 65536;
        if (lastPiece > 36000 && lastPiece < 56000)
            break;
        drop_mailing(db(), id);
        filler += QString(int(((46000 - lastPiece) % 65536 + 65536) % 65536), QLatin1Char('y'));
    }
    ASSERT_GT(lastPiece, 36000);

    RunReport r;
    QString runError;
    std::thread runner([&] {
        const QString name = QStringLiteral("run");
        try {
            QSqlDatabase conn = sql::openSqlite(path, name);
            SmtpSender sender(config);
            r = run_mailing(conn, id, sender);
            conn.close();
        } catch (const LqError &e) {
            runError = e.description();
        }
        QSqlDatabase::removeDatabase(name);
    });
    const auto ended = qScopeGuard([&] {
        line.go();
        if (runner.joinable())
            runner.join();
    });
    ASSERT_TRUE(line.waitForMarker(120000));
    // Blocked by another program while the rest of bob's mail is on its way.
    const bool blockedNow =
        otherWriter(path, {QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES ('%1')").arg(b)});
    line.go();
    runner.join();
    ASSERT_TRUE(blockedNow);
    ASSERT_TRUE(runError.isEmpty()) << runError.toStdString();

    EXPECT_EQ(r.end, RunReport::Finished);
    EXPECT_EQ(r.sentNow, 2);
    EXPECT_EQ(r.skipped, QStringList{b});
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{a, c}));
    expectLeftOutAlone(id, {a, b, c}, b);
}

} // namespace
