/*
 * Tests how mail intake copes with failures: mails that cannot be moved out of the Maildir, a
 * database that refuses a batch or runs out of disk, file names that are no text, and files that
 * are no mail. Each test writes files into the fixture's Maildir and runs the fetch one or more
 * times. It then checks the prompts shown, the error log, the rows in the sales account table and
 * the files left in new/. Repeated fetches show that each failure is told and logged once and that
 * a mail once taken is not taken again. The last tests go through the inbox window and the
 * automatic fetch's ticks.
 */
#include "intakefixture.h"

#include "core/autofetch.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/ui/screens.h"
#include "intake/fetch.h"
#include "intake/ui/mailfrm.h"
#include "platform/sqldb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace intake;
using core::Screens;

namespace {

// A fixed date for the Date header, so that mail times are the same on every run.
const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));

class FetchFailures : public IntakeFixture {
protected:
    // Each call uses a fresh intake. A failed open ends the helper, but not the test, with a fatal
    // failure.
    void fetch()
    {
        MailIntake intake;
        ASSERT_TRUE(intake.open());
        intake.fetch_mail();
    }

    // An empty string when there is no log file yet.
    static QString errorLog()
    {
        QFile f(core::errorlog_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A minimal plain-text mail with CRLF line ends, addressed to the sales account that the tests
    // create.
    static QByteArray mailBytes(const QString &from, const QString &subject, const QByteArray &body)
    {
        return "From: " + from.toUtf8() + "\r\nTo: sales@acme.com\r\nSubject: " + subject.toUtf8() +
               "\r\nDate: " + kWhen.toString(Qt::RFC2822Date).toUtf8() +
               "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
    }

    // Writes a file under a name given as bytes, as a mail program on another system may.
    static bool writeRaw(const QByteArray &path, const QByteArray &data)
    {
        // The raw POSIX calls take the name as bytes, with no conversion through QString. A short
        // write counts as a failure.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
        ::close(fd);
        return ok;
    }
};

TEST_F(FetchFailures, MailsThatCannotBeMovedAreToldOnceAndLoggedOnceEach)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // Links to mails outside the Maildir: read and stored, but never moved.
    QTemporaryDir outside;
    for (int i = 1; i <= 3; ++i) {
        const QString target = outside.filePath(QStringLiteral("m%1").arg(i));
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mailBytes(QStringLiteral("c%1@x.com").arg(i), QStringLiteral("Enquiry %1").arg(i), "Body"));
        f.close();
        ASSERT_TRUE(QFile::link(target, QDir(maildir()).filePath(QStringLiteral("new/170000000%1.x.test").arg(i))));
    }
    writeMail(QStringLiteral("d@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Fine"),
              QStringLiteral("Moves"), kWhen);

    fetch();
    // The three failures are gathered into one prompt that gives their count and the first error's
    // text.
    ASSERT_EQ(prompts.messages().size(), 1) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.lastMessage().startsWith(QStringLiteral("3 mails could not be taken: The message \"")))
        << prompts.lastMessage().toStdString();
    EXPECT_TRUE(prompts.lastMessage().contains(QStringLiteral("is not in the mail folder")));
    // Each unmovable mail gets its own log entry.
    EXPECT_EQ(errorLog().count(QStringLiteral("is not in the mail folder")), 3);
    // The others are stored all the same, and the sound one is moved.
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 4);
    EXPECT_EQ(messageFiles(QStringLiteral("Lumen_Quill_wizard")).size(), 1);

    prompts.clear();
    // The second fetch raises no prompt, adds no log entry and stores no row, so the linked mails
    // are not taken twice.
    fetch();
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_EQ(errorLog().count(QStringLiteral("is not in the mail folder")), 3);
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 4);
}

TEST_F(FetchFailures, AFullDiskIsToldByItsFirstErrorAndTheBatchIsAllOrNothing)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    for (int i = 1; i <= 3; ++i)
        writeMail(QStringLiteral("c%1@x.com").arg(i), QStringLiteral("sales@acme.com"),
                  QStringLiteral("Enquiry %1").arg(i), QStringLiteral("Body"), kWhen.addSecs(i));
    // SQLite ends the whole transaction on a full disk, as this trigger does on the second mail.
    sql(QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON sales WHEN NEW.lqx_Email = 'c2@x.com' "
                       "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END"));

    fetch();
    // The mails share batches as time allows: the lost batch holds the second mail and
    // perhaps its neighbours, and none of them is stored or moved.
    ASSERT_EQ(prompts.messages().size(), 1);
    // The count may be 1, 2 or 3, depending on how many mails shared the lost batch. The message
    // text is the database's own.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[123] mails? could not be taken: database or disk is full$"))
                    .match(prompts.lastMessage())
                    .hasMatch())
        << prompts.lastMessage().toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_Email = 'c2@x.com'")), 0);
    // Every stored row has its file moved, and together with the files still in new/ they make
    // three. No mail is lost or taken twice.
    EXPECT_EQ(rowCount(QStringLiteral("sales")), messageFiles(QStringLiteral("Lumen_Quill_wizard")).size());
    EXPECT_EQ(rowCount(QStringLiteral("sales")) + messageFiles().size(), 3);
    // The rollback leaves no transaction open on the connection.
    EXPECT_FALSE(platform::sql::inTransaction(db()));

    sql(QStringLiteral("DROP TRIGGER full_disk"));
    // Once the trigger is gone, the next fetch takes all three mails and empties new/.
    fetch();
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 3);
    EXPECT_TRUE(messageFiles().isEmpty());
}

// A small file system of its own, taken away again at the end of the test.
class SmallDisk {
public:
    // Mounts a 4 MiB tmpfs at the path. mount needs privileges, so a refusal is kept as the errno
    // text instead of failing the test here.
    explicit SmallDisk(const QString &path) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=4m") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // Writes a file until the disk takes no more.
    bool fill(const QString &file) const
    {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};

TEST_F(FetchFailures, OnAFullDiskEveryMailNotTakenIsCountedAndLogged)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    // The database lives on a disk of its own, as on a machine whose data disk is full;
    // the program folder with the error log stays where it is.
    SmallDisk disk(QDir(home()).filePath(QStringLiteral("datadisk")));
    // Without the mount there is no way to fill a disk, so the test is skipped with the reason.
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs was refused (" << disk.error().toStdString()
                     << "): a full disk cannot be made here";
    // The database is closed, moved onto the small disk and linked back under its old path.
    // Reopening it keeps core::database_path() unchanged while its data lives on the small disk.
    core::close_database();
    const QString moved = QDir(home()).filePath(QStringLiteral("datadisk/mailapp.mdb"));
    ASSERT_TRUE(QFile::rename(core::database_path(), moved));
    ASSERT_TRUE(QFile::link(moved, core::database_path()));
    ASSERT_TRUE(core::open_database());
    // One fetch while there is room, as the program ran before the disk filled.
    writeMail(QStringLiteral("first@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("First"),
              QStringLiteral("Body"), kWhen);
    fetch();
    ASSERT_EQ(rowCount(QStringLiteral("sales")), 1);

    const QString filler = QDir(home()).filePath(QStringLiteral("datadisk/filler"));
    // The filler takes every free block, so the next insert into the database finds no room.
    ASSERT_TRUE(disk.fill(filler));
    // 30 mails with 2000-character bodies, each a second apart.
    for (int i = 1; i <= 30; ++i)
        writeMail(QStringLiteral("c%1@x.com").arg(i), QStringLiteral("sales@acme.com"),
                  QStringLiteral("Enquiry %1").arg(i), QString(QLatin1Char('x')).repeated(2000), kWhen.addSecs(i));
    fetch();
    const QStringList left = messageFiles();
    ASSERT_EQ(left.size(), 30);
    ASSERT_EQ(prompts.messages().size(), 1) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    // All 30 are counted in one prompt, and none of them is stored.
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("30 mails could not be taken: database or disk is full"));
    const QString log = errorLog();
    // Each file left in new/ is named in the log exactly once.
    for (const QString &file : left)
        EXPECT_EQ(log.count(file), 1) << file.toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);

    // Room again: the next fetch takes every one of them.
    ASSERT_TRUE(QFile::remove(filler));
    prompts.clear();
    fetch();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 31);
    EXPECT_TRUE(messageFiles().isEmpty());
    // Closed here, before disk's destructor unmounts the tmpfs at the end of the scope.
    core::close_database();
}

TEST_F(FetchFailures, AMailNamedByBytesThatAreNoTextIsStoredAndMoved)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const QByteArray name =
        QFile::encodeName(QDir(maildir()).filePath(QStringLiteral("new/"))) + "1700000001.\xff\xfe.x";
    ASSERT_TRUE(writeRaw(name, mailBytes(QStringLiteral("ann@x.com"), QStringLiteral("Latin"), "Body")));

    fetch();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_subject = 'Latin'")), 1);
    EXPECT_TRUE(messageFiles().isEmpty());
    // The moved file keeps its byte name under .Lumen_Quill_wizard/new/, so it is checked with
    // access() on those bytes.
    const QByteArray moved = QFile::encodeName(QDir(maildir()).filePath(QStringLiteral(".Lumen_Quill_wizard/new/"))) +
                             "1700000001.\xff\xfe.x";
    EXPECT_EQ(::access(moved.constData(), F_OK), 0);
}

TEST_F(FetchFailures, FilesThatAreNoMailsAndLostBodiesAreLoggedOnceEach)
{
    addAccount(QStringLiteral("sales"), QStringLiteral("sales@acme.com"));
    const QString newDir = QDir(maildir()).filePath(QStringLiteral("new"));
    ASSERT_TRUE(writeRaw(QFile::encodeName(newDir + QStringLiteral("/1700000001.junk")), "just some bytes\n"));
    // Nested deeper than the reader follows: the mail comes without its body.
    QByteArray deep;
    // 1100 nested multipart parts, each opened with its own boundary b0 to b1099.
    for (int i = 0; i < 1100; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n--b" +
                QByteArray::number(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\nName: Ann\r\n";
    // The boundaries are closed innermost first, in the reverse of the order they were opened.
    for (int i = 1099; i >= 0; --i)
        deep += "--b" + QByteArray::number(i) + "--\r\n";
    QByteArray mail = mailBytes(QStringLiteral("ann@x.com"), QStringLiteral("Deep"), {});
    // Cuts mailBytes' own content headers, so the deep multipart header becomes the mail's
    // top-level one.
    mail.truncate(mail.indexOf("Content-Type"));
    ASSERT_TRUE(writeRaw(QFile::encodeName(newDir + QStringLiteral("/1700000002.deep")), mail + deep));
    // Neither a directory nor a FIFO stops or blocks the walk.
    ASSERT_TRUE(QDir(newDir).mkdir(QStringLiteral("1700000003.dir")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(newDir + QStringLiteral("/1700000004.fifo")).constData(), 0644), 0);

    // With this handler the files are only read and stay in new/. The second fetch meets them
    // again, and the counts of 1 then show they are not logged twice.
    useMailtoHandler(QStringLiteral("mailreader.desktop")); // only read: every file stays
    fetch();
    fetch();
    const QString log = errorLog();
    EXPECT_EQ(log.count(QStringLiteral("1700000001.junk\" is not a mail message")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("1700000002.deep\" could not be read")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("1700000003.dir")));
    EXPECT_FALSE(log.contains(QStringLiteral("1700000004.fifo")));
    // The deep mail is still stored under its subject, only without its body.
    EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_subject = 'Deep'")), 1);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// The inbox window on the path where the mail program's store is only read.
class ReadOnlyInbox : public IntakeFixture {
protected:
    // Intake only reads the store here. The SMTP server receives the replies, and the sales
    // account gets the Leads map.
    void SetUp() override
    {
        IntakeFixture::SetUp();
        useMailtoHandler(QStringLiteral("mailreader.desktop"));
        ASSERT_TRUE(startSmtp());
        addSalesWithLeadsMap();
    }
    void TearDown() override
    {
        Screens::reset();
        IntakeFixture::TearDown();
    }

    // Unloads any existing window first, so each call builds a new window, and each new window
    // fetches.
    mailfrm *load()
    {
        Screens::unload(QStringLiteral("mailfrm"));
        return Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    }
};

TEST_F(ReadOnlyInbox, AMailDeletedInTheInboxIsNotTakenAgain)
{
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Ann\n"), kWhen);
    writeMail(QStringLiteral("bob@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Bob\n"), kWhen.addSecs(5));

    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    // Loading takes both mails: two sales rows, two Leads rows and two replies.
    ASSERT_EQ(smtp.received(2).size(), 2);
    ASSERT_EQ(rowCount(QStringLiteral("sales")), 2);
    ASSERT_EQ(rowCount(QStringLiteral("Leads")), 2);

    auto *list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
    ASSERT_NE(list, nullptr);
    list->clearSelection();
    // Only Ann's row is selected before Delete is clicked.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == QLatin1String("ann@x.com"))
            list->topLevelItem(i)->setSelected(true);
    }
    w->findChild<QPushButton *>(QStringLiteral("Indelete_b"))->click();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);

    // Both mails are still in the store; the next load takes neither again.
    EXPECT_EQ(messageFiles().size(), 2);
    w = load();
    ASSERT_NE(w, nullptr);
    list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("Leads")), 2);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    // Neither mail is taken again after the reload. Leads keeps both rows, and a third reply does
    // not arrive within 1500 ms.
    EXPECT_EQ(smtp.received(3, 1500).size(), 2);

    // A new mail from the same sender is still taken.
    writeMail(QStringLiteral("ann@x.com"), QStringLiteral("sales@acme.com"), QStringLiteral("Web enquiry"),
              QStringLiteral("Name: Ann\n"), kWhen.addSecs(60));
    load();
    EXPECT_EQ(rowCount(QStringLiteral("sales")), 2);
    EXPECT_EQ(smtp.received(3).size(), 3);
}

// Runs a tick of the automatic fetch while the first message box is open.
class TickingPrompts : public ScriptedPrompts {
public:
    // Cleared before it runs, so it runs for the first message only, even if a tick shows a
    // message of its own.
    std::function<void()> duringFirstBox;
    core::MsgAnswer message(const QString &text, const QString &title, core::MsgButtons buttons,
                            core::MsgIcon icon) override
    {
        if (duringFirstBox) {
            auto run = std::move(duringFirstBox);
            duringFirstBox = nullptr;
            // Four ticks run while the first message is open.
            for (int i = 0; i < 4; ++i)
                run();
        }
        return ScriptedPrompts::message(text, title, buttons, icon);
    }
};

TEST_F(ReadOnlyInbox, TicksWhileTheLoadsFirstErrorIsShownLoadNoOtherInbox)
{
    // The account list cannot be read: the load fails before the intake starts.
    sql(QStringLiteral("ALTER TABLE email_tbl RENAME TO email_tbl_gone"));
    TickingPrompts ticking;
    core::Prompts::install(&ticking);
    int loads = 0;
    core::AutoFetch autoFetch(core::AutoFetch::Hooks{
        [] { return 1; },
        [] { return false; }, // the window under construction is not registered yet
        [] { return false; },
        [&loads] {
            // Counts loads that a tick starts. Each load builds a window and schedules its
            // deletion.
            ++loads;
            auto *extra = new mailfrm;
            extra->deleteLater();
        },
        {},
    });
    QList<core::AutoFetch::Tick> ticks;
    ticking.duringFirstBox = [&] { ticks.append(autoFetch.tick()); };
    // Building the window shows its first error, and the four ticks run during that error.
    auto *w = new mailfrm;
    // The fixture's prompts are reinstalled before ticking goes out of scope.
    core::Prompts::install(&prompts);
    delete w;

    // No tick loads another window, and all four report Busy.
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(ticks, QList<core::AutoFetch::Tick>(4, core::AutoFetch::Tick::Busy));
    // The one failing load: its description and its number.
    EXPECT_EQ(ticking.messages().size(), 2) << ticking.messages().join(QLatin1Char('\n')).toStdString();
}

} // namespace
