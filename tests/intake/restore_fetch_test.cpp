#include "intakefixture.h"

#include "accounts/accounts.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/restoring/backup.h"
#include "core/ui/screens.h"
#include "intake/mailtable.h"
#include "intake/ui/mailfrm.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"
#include "support/damagedpage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

#include <functional>

using core::Screens;
using intake::mailfrm;

namespace {

const QDateTime kWhen(QDate(2024, 3, 1), QTime(10, 15, 30));
const QStringList kAnnBobCid{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")};
// The line of the restore's message for a mark of an earlier restore that cannot be read.
const QString kEarlierRestoreUnread = QStringLiteral("\n- The record of an earlier restore could not be read: "
                                                     "enquiries fetched before it may be answered again by the next "
                                                     "fetch.");

// Mails fetched after a backup, then the backup restored.
class RestoreFixture : public IntakeFixture {
protected:
    explicit RestoreFixture(bool moving) : m_moving(moving) {}
    void SetUp() override
    {
        IntakeFixture::SetUp();
        useMailtoHandler(m_moving ? QString() : QStringLiteral("mailreader.desktop"));
        ASSERT_TRUE(startSmtp());
        addSalesWithLeadsMap();
    }
    void TearDown() override
    {
        Screens::reset();
        IntakeFixture::TearDown();
    }

    void enquiry(const QString &name, int second)
    {
        writeMail(name.toLower() + QStringLiteral("@x.com"), QStringLiteral("sales@acme.com"),
                  QStringLiteral("Web enquiry"), QStringLiteral("Name: %1\n").arg(name), kWhen.addSecs(second));
    }

    // A fetch as Fetch Mail runs it: the inbox window's load.
    mailfrm *load()
    {
        Screens::unload(QStringLiteral("mailfrm"));
        return Screens::load<mailfrm>(QStringLiteral("mailfrm"));
    }

    // Ann's enquiry fetched and answered, then the backup taken.
    void fetchAndBackUp()
    {
        enquiry(QStringLiteral("Ann"), 0);
        ASSERT_NE(load(), nullptr);
        m_backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
        core::copy_database_to(m_backup);
    }

    void restore()
    {
        m_kept = core::restore_database(m_backup);
        ASSERT_FALSE(m_kept.isEmpty());
        ASSERT_TRUE(core::open_database());
    }

    // The start on a damaged database: the restore it offers accepted, the backup chosen.
    void restoreAtTheStart(const QString &backup)
    {
        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes); // restore it from a backup
        prompts.answerPath(backup);
        ASSERT_TRUE(core::open_database());
    }

    // Mails logged since: the file grows past the pages it had.
    void logMailsSent()
    {
        for (int i = 0; i < 300; ++i)
            sql(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body) VALUES (?, "
                               "'Offer', '3/2/2024 10:00:00 AM', ?)"),
                {QStringLiteral("r%1@y.com").arg(i), QString(2000, QLatin1Char('x'))});
    }

    // Whether the table list and every page of these tables and their indexes lie in the
    // first half of the database file.
    bool inFirstHalf(const QStringList &tables) const
    {
        QStringList quoted;
        for (const QString &t : tables)
            quoted << QStringLiteral("'") + t + QStringLiteral("'");
        const qint64 last =
            scalar(QStringLiteral("SELECT max(pageno) FROM dbstat WHERE name = 'sqlite_schema' OR name IN (SELECT "
                                  "name FROM sqlite_master WHERE tbl_name IN (%1))")
                       .arg(quoted.join(QLatin1Char(','))))
                .toLongLong();
        return last <= scalar(QStringLiteral("PRAGMA page_count")).toLongLong() / 2;
    }

    // The database closed and cut to the first half of its pages, as a crash leaves it.
    void cutToHalf()
    {
        const qint64 pageSize = pageSizeOf(db());
        const qint64 pages = scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
        core::close_database();
        QFile live(core::database_path());
        ASSERT_TRUE(live.resize(pages / 2 * pageSize));
    }

    // The database closed and the pages torn, as a crash leaves them.
    void tearPages(const QList<qint64> &pages)
    {
        const qint64 pageSize = pageSizeOf(db());
        core::close_database();
        for (const qint64 page : pages)
            ASSERT_TRUE(damagePage(core::database_path(), page, pageSize)) << page;
    }

    // A first restore, then the page of the database it made that pageOf picks (of its table
    // list or its mark) torn, and the backup restored again at the start.
    void restoreOverAnEarlierRestoreTornAt(const std::function<qint64()> &pageOf)
    {
        fetchDeleteAndRestore();
        if (HasFatalFailure())
            return;
        const qint64 page = pageOf();
        ASSERT_GT(page, 1);
        tearPages({page});
        if (HasFatalFailure())
            return;
        restoreAtTheStart(m_backup);
    }

    // Ann's enquiry before the backup, Bob's and Cid's after it: each answered.
    void fetchTwoSinceTheBackup()
    {
        fetchAndBackUp();
        if (HasFatalFailure())
            return;
        enquiry(QStringLiteral("Bob"), 10);
        enquiry(QStringLiteral("Cid"), 20);
        ASSERT_NE(load(), nullptr);
        ASSERT_EQ(smtp.received(3).size(), 3);
        Screens::unload(QStringLiteral("mailfrm"));
    }

    // Ann's enquiry, then the older backup; Bob's, then the newer backup; then Cid's and
    // Dan's: each answered. The inbox of the last fetch stays open.
    void fetchAroundTwoBackups()
    {
        fetchAndBackUp();
        if (HasFatalFailure())
            return;
        m_older = m_backup;
        enquiry(QStringLiteral("Bob"), 10);
        ASSERT_NE(load(), nullptr);
        m_newer = QDir(home()).filePath(QStringLiteral("newer.mdb"));
        core::copy_database_to(m_newer);
        enquiry(QStringLiteral("Cid"), 20);
        enquiry(QStringLiteral("Dan"), 30);
        ASSERT_NE(load(), nullptr);
        ASSERT_EQ(smtp.received(4).size(), 4);
    }

    // The user deletes a sender's mail in the inbox.
    static void deleteInInbox(mailfrm *w, const QString &sender)
    {
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
        ASSERT_NE(list, nullptr);
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == sender);
        w->findChild<QPushButton *>(QStringLiteral("Indelete_b"))->click();
    }

    // Ann before the backup; Bob, Cid and Dan after it, each answered; Dan's mail deleted
    // in the inbox; then the backup restored (after beforeRestore is done to the backup file).
    void fetchDeleteAndRestore(const std::function<void(const QString &backup)> &beforeRestore = {})
    {
        fetchAndBackUp();
        if (HasFatalFailure())
            return;

        enquiry(QStringLiteral("Bob"), 10);
        enquiry(QStringLiteral("Cid"), 20);
        enquiry(QStringLiteral("Dan"), 30);
        mailfrm *w = load();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(rowCount(QStringLiteral("Leads")), 4);
        ASSERT_EQ(smtp.received(4).size(), 4);
        deleteInInbox(w, QStringLiteral("dan@x.com"));
        ASSERT_EQ(rowCount(QStringLiteral("sales")), 3);
        Screens::unload(QStringLiteral("mailfrm"));

        if (beforeRestore)
            beforeRestore(m_backup);
        restore();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(rowCount(QStringLiteral("sales")), 1);
    }

    // The mails as the fetch took them, from the inbox or from the program's folder.
    QList<platform::MailItem> takenMails() const
    {
        const platform::MailStore store(maildir());
        return m_moving ? store.folder(QStringLiteral("Lumen_Quill_wizard")) : store.inbox();
    }

    // Every recipient of the automatic responses the SMTP server got, sorted; one more
    // than expected is waited for a while, so that a response too many shows.
    // Ann, Bob and Cid are in the contact table, and each was answered once.
    void expectAnnBobAndCidAnsweredOnce(const QString &contacts)
    {
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM \"%1\" ORDER BY lqx_RecDate").arg(contacts)),
                  kAnnBobCid);
        EXPECT_EQ(answered(3), kAnnBobCid);
    }

    QStringList answered(int expected)
    {
        QStringList to;
        for (const ReceivedMail &mail : smtp.received(expected + 1, 1500))
            to += mail.rcptTo;
        to.sort();
        return to;
    }

    static QString status(const mailfrm *w)
    {
        const auto *label = w->findChild<QLabel *>(QStringLiteral("Label3"));
        return label ? label->text() : QStringLiteral("(no status label)");
    }

    // Two fetches, each leaving the mails and contacts of these senders (in received
    // order), every mail parsed.
    void fetchTwiceKeeping(const QStringList &senders)
    {
        for (int round = 0; round < 2; ++round) {
            ASSERT_NE(load(), nullptr);
            EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")), senders)
                << "round " << round;
            EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), senders)
                << "round " << round;
            EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_processed = 0")), 0);
        }
    }

    QStringList column(const QString &statement) const
    {
        QStringList out;
        QSqlQuery q = platform::sql::exec(db(), statement);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    QString m_backup;
    QString m_kept;           // the restore's copy of the database it replaced
    QString m_older, m_newer; // of fetchAroundTwoBackups

private:
    bool m_moving;
};

// On the path that moves taken mails (param true) and on the one that only reads the store.
class RestoreThenFetch : public RestoreFixture, public ::testing::WithParamInterface<bool> {
protected:
    RestoreThenFetch() : RestoreFixture(GetParam()) {}
};

class RestoreThenFetchStoreOnlyRead : public RestoreFixture {
protected:
    RestoreThenFetchStoreOnlyRead() : RestoreFixture(false) {}
};

// Cases of a kind, where the store is only read.
template <class Case> class StoreOnlyReadCases : public RestoreFixture, public ::testing::WithParamInterface<Case> {
protected:
    StoreOnlyReadCases() : RestoreFixture(false) {}
};

TEST_P(RestoreThenFetch, EveryEnquirySinceTheBackupComesBackOnceAndADeletedOneStaysDeleted)
{
    fetchDeleteAndRestore();
    if (HasFatalFailure())
        return;
    // A new enquiry after the restore is answered as any new one.
    enquiry(QStringLiteral("Eve"), 40);
    const QStringList expected{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"),
                               QStringLiteral("eve@x.com")};
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(load(), nullptr);
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")), expected)
            << "round " << round;
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), expected)
            << "round " << round;
        EXPECT_EQ(rowCount(QStringLiteral("sales"), QStringLiteral("WHERE lqx_processed = 0")), 0);
    }
    // Bob and Cid were answered when they first came; whatever took them again sends nothing.
    EXPECT_EQ(answered(5),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"),
                           QStringLiteral("dan@x.com"), QStringLiteral("eve@x.com")}));
    if (GetParam()) {
        EXPECT_EQ(messageFiles().size(), 0);
        EXPECT_EQ(messageFiles(QStringLiteral("Lumen_Quill_wizard")).size(), 5);
    } else {
        EXPECT_EQ(messageFiles().size(), 5);
    }
}

// The fetch after the restore stores Bob's and Cid's mails again (from the program's
// folder, or from the inbox where the store is only read): its count says so.
TEST_P(RestoreThenFetch, TheCountTellsTheMailsTakenAgain)
{
    fetchDeleteAndRestore();
    if (HasFatalFailure())
        return;
    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")), kAnnBobCid);
    // Four mails looked at (Ann's, Bob's, Cid's and the deleted Dan's), two rows stored.
    EXPECT_EQ(status(w), QStringLiteral("2 of 4 mails processed"));
    // Nothing new the next time.
    w = load();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(status(w),
              GetParam() ? QStringLiteral("0 of 0 mails processed") : QStringLiteral("0 of 4 mails processed"));
}

TEST_P(RestoreThenFetch, AFetchEndedBeforeParsingTheMailsItTookAgainAnswersNoneOfThemAgain)
{
    fetchDeleteAndRestore();
    if (HasFatalFailure())
        return;
    // That fetch stored Bob's and Cid's mails again, as the intake stores them, and
    // ended there (the program killed), the restore's mark still in place.
    const QString table = intake::quoted_mail_table(QStringLiteral("sales"));
    for (const platform::MailItem &mail : takenMails()) {
        if (mail.senderAddress == QLatin1String("bob@x.com") || mail.senderAddress == QLatin1String("cid@x.com"))
            intake::insert_mail(table, intake::fetched_mail(mail));
    }

    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")), kAnnBobCid);
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), kAnnBobCid);
    EXPECT_EQ(smtp.received(5, 1500).size(), 4);
}

// Bob's mail stored by a fetch that ended before parsing it (and, where taken mails are
// moved, moved into the program's folder): he was never answered, and is answered once.
TEST_P(RestoreThenFetch, AMailTheReplacedDatabaseHadNotParsedYetIsAnsweredOnce)
{
    fetchAndBackUp();
    if (HasFatalFailure())
        return;
    enquiry(QStringLiteral("Cid"), 20);
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(smtp.received(2).size(), 2);
    Screens::unload(QStringLiteral("mailfrm"));
    enquiry(QStringLiteral("Bob"), 10);
    platform::MailStore store(maildir());
    for (const platform::MailItem &mail : store.inbox()) {
        if (mail.senderAddress != QLatin1String("bob@x.com"))
            continue;
        intake::insert_mail(intake::quoted_mail_table(QStringLiteral("sales")), intake::fetched_mail(mail));
        if (GetParam())
            store.move(mail, store.findFolder(QStringLiteral("Lumen_Quill_wizard")));
    }
    ASSERT_EQ(takenMails().size(), 3);
    restore();
    if (HasFatalFailure())
        return;

    ASSERT_NE(load(), nullptr);
    expectAnnBobAndCidAnsweredOnce(QStringLiteral("Leads"));
}

// A backup taken while the mark of an earlier restore was still there brings that mark along,
// written before marks named the replaced database's copy.
TEST_F(RestoreThenFetchStoreOnlyRead, ABackupCarryingAnOlderMarkStillKnowsWhoWasAnswered)
{
    fetchDeleteAndRestore([](const QString &backup) {
        const QString name = QStringLiteral("older_mark");
        {
            QSqlDatabase file = platform::sql::openSqlite(backup, name);
            platform::sql::exec(file, QStringLiteral("CREATE TABLE lq_restored (restored_at TEXT)"));
            platform::sql::exec(file, QStringLiteral("INSERT INTO lq_restored VALUES ('2024-02-01T09:00:00')"));
            file.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    if (HasFatalFailure())
        return;
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), kAnnBobCid);
    EXPECT_EQ(answered(4), (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"),
                                        QStringLiteral("cid@x.com"), QStringLiteral("dan@x.com")}));
    EXPECT_EQ(rowCount(QStringLiteral("sqlite_master"), QStringLiteral("WHERE name = 'lq_restored'")), 0);
}

// Two backups, the newer restored and at once the older: the mails fetched after the
// newer one are known only to the copy the first restore kept.
TEST_P(RestoreThenFetch, RestoresInARowAnswerEveryEnquiryOnce)
{
    fetchAroundTwoBackups();
    if (HasFatalFailure())
        return;
    mailfrm *w = Screens::find<mailfrm>(QStringLiteral("mailfrm"));
    ASSERT_NE(w, nullptr);
    deleteInInbox(w, QStringLiteral("dan@x.com"));
    Screens::unload(QStringLiteral("mailfrm"));

    for (const QString &backup : {m_newer, m_older}) {
        m_backup = backup;
        restore();
        if (HasFatalFailure())
            return;
    }
    ASSERT_EQ(rowCount(QStringLiteral("sales")), 1);
    enquiry(QStringLiteral("Eve"), 40);
    const QStringList expected{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"),
                               QStringLiteral("eve@x.com")};
    fetchTwiceKeeping(expected);
    EXPECT_EQ(answered(5),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"),
                           QStringLiteral("dan@x.com"), QStringLiteral("eve@x.com")}));
}

// Bob's and Cid's enquiries fetched and answered after the backup; then a bad page at the
// root of the account's mail table, and the restore accepted at the start. The contact
// rows made of their mails tell they were answered; where those cannot be read either,
// the user is told before the fetch.
class RestoreOverADamagedMailTable : public StoreOnlyReadCases<bool> {};

TEST_P(RestoreOverADamagedMailTable, AnswersEachEnquiryOnceOrTellsBeforeTheFetch)
{
    const bool contactsToo = GetParam();
    fetchTwoSinceTheBackup();
    if (HasFatalFailure())
        return;
    QList<qint64> pages{rootPageOf(db(), QStringLiteral("sales"))};
    if (contactsToo)
        pages << rootPageOf(db(), QStringLiteral("Leads"));
    tearPages(pages);
    if (HasFatalFailure())
        return;

    restoreAtTheStart(m_backup);
    if (HasFatalFailure())
        return;
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), contactsToo ? 2 : 1) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The database mailapp.mdb is damaged"))) << told[0].toStdString();
    if (contactsToo) {
        EXPECT_TRUE(told[1].contains(QStringLiteral("\n- Enquiries fetched since the backup: up to 2 could not be "
                                                    "read, nor whether they were answered; the next fetch may answer "
                                                    "them again.\n")))
            << told[1].toStdString();
    }

    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), kAnnBobCid);
    if (contactsToo) {
        EXPECT_EQ(answered(5),
                  (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("bob@x.com"),
                               QStringLiteral("cid@x.com"), QStringLiteral("cid@x.com")}));
    } else {
        EXPECT_EQ(answered(3), kAnnBobCid);
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, RestoreOverADamagedMailTable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("ContactTableToo") : std::string("MailTableOnly");
                         });

// Bob's and Cid's enquiries fetched and answered after the backup, mails logged since; then
// a crash damages the database: the file cut to half its size, or a leaf of its table list
// torn that lists none of the intake's tables but comes before those that do. The restore
// offered at the start is accepted. The kept copy of the damaged file still tells who was
// answered: the fetch answers nobody again, and nothing is told of enquiries.
enum class Crash { CutToHalf, TornTableListLeaf };

class RestoreOverACrashedFile : public StoreOnlyReadCases<Crash> {};

TEST_P(RestoreOverACrashedFile, TheKeptCopyStillTellsWhoWasAnswered)
{
    fetchTwoSinceTheBackup();
    if (HasFatalFailure())
        return;
    logMailsSent();
    // What the fetch reads of the kept copy: the accounts, the maps, the counters, the
    // mail table and the contact table.
    const QStringList intakeTables{QStringLiteral("email_tbl"), QStringLiteral("table_list_tbl"),
                                   QStringLiteral("sqlite_sequence"), QStringLiteral("sales"), QStringLiteral("Leads")};
    if (GetParam() == Crash::CutToHalf) {
        ASSERT_TRUE(inFirstHalf(intakeTables));
        cutToHalf();
    } else {
        const qint64 leaf = tableListLeafBefore(db(), intakeTables);
        ASSERT_NE(leaf, 0);
        tearPages({leaf});
    }
    if (HasFatalFailure())
        return;

    restoreAtTheStart(m_backup);
    if (HasFatalFailure())
        return;
    const QStringList told = prompts.messages();
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The database mailapp.mdb is damaged"))) << told[0].toStdString();
    EXPECT_FALSE(told.join(QLatin1Char('|')).contains(QStringLiteral("Enquiries fetched since the backup")))
        << told.join(QLatin1Char('|')).toStdString();

    ASSERT_NE(load(), nullptr);
    expectAnnBobAndCidAnsweredOnce(QStringLiteral("Leads"));
    // The copies made to read it are gone; the kept copy stays.
    const QDir folder(QFileInfo(m_backup).absolutePath());
    EXPECT_EQ(folder.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(folder.entryList({QStringLiteral("mailapp-replaced-*.mdb")}, QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Damage, RestoreOverACrashedFile, ::testing::Values(Crash::CutToHalf, Crash::TornTableListLeaf),
                         [](const ::testing::TestParamInfo<Crash> &info) {
                             return info.param == Crash::CutToHalf ? std::string("CutToHalf")
                                                                   : std::string("TornTableListLeaf");
                         });

// Bob's and Cid's enquiries fetched and answered after the backup; then a crash takes the
// page of the table list that names the account's mail table and its contact table: the
// file cut short there, or that page torn. The kept copy cannot tell who was answered; its
// counters still tell two came since the backup. The user is told before the fetch, in
// either intake mode; where taken mails were moved, the fetch takes them again from the
// program's folder without answering them.
enum class ListLoss { CutAtTheLastPage, TornPage };

class RestoreOverALostTableListPage : public RestoreFixture,
                                      public ::testing::WithParamInterface<std::tuple<bool, ListLoss>> {
protected:
    RestoreOverALostTableListPage() : RestoreFixture(std::get<0>(GetParam())) {}
};

TEST_P(RestoreOverALostTableListPage, TellsBeforeTheFetchThatEnquiriesMayBeAnsweredAgain)
{
    const bool moving = std::get<0>(GetParam());
    fetchTwoSinceTheBackup();
    if (HasFatalFailure())
        return;
    // The same crash again after the fetch that followed the restore, and the same backup.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        logMailsSent();
        const qint64 pageSize = pageSizeOf(db());
        const qint64 leaf = tableListLeafOf(db(), QStringLiteral("sales"));
        ASSERT_GT(leaf, 1); // the list has grown past its first page
        ASSERT_EQ(tableListLeafOf(db(), QStringLiteral("Leads")), leaf);
        if (std::get<1>(GetParam()) == ListLoss::CutAtTheLastPage) {
            // What the intake reads besides lies before the cut.
            const qint64 lastBefore =
                scalar(QStringLiteral("SELECT max(pageno) FROM dbstat WHERE name IN ('email_tbl', 'table_list_tbl', "
                                      "'sqlite_sequence') OR (name = 'sqlite_schema' AND pageno <> ?)"),
                       {leaf})
                    .toLongLong();
            ASSERT_LT(lastBefore, leaf);
            core::close_database();
            QFile live(core::database_path());
            ASSERT_TRUE(live.resize((leaf - 1) * pageSize));
        } else {
            tearPages({leaf});
            if (HasFatalFailure())
                return;
        }

        restoreAtTheStart(m_backup);
        if (HasFatalFailure())
            return;
        const QString told = prompts.messages().join(QLatin1Char('|'));
        EXPECT_TRUE(told.contains(QStringLiteral("\n- Enquiries fetched since the backup: up to 2 could not be "
                                                 "read, nor whether they were answered; the next fetch may answer "
                                                 "them again.")))
            << told.toStdString();

        ASSERT_NE(load(), nullptr);
        Screens::unload(QStringLiteral("mailfrm"));
        EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")), kAnnBobCid);
        // Taken again from the program's folder, their mails are not answered again; where
        // they are still in the inbox, they are, as the user was told.
        QStringList expected{QStringLiteral("ann@x.com")};
        for (int i = 0; i <= (moving ? 0 : round); ++i)
            expected << QStringLiteral("bob@x.com") << QStringLiteral("cid@x.com");
        expected.sort();
        EXPECT_EQ(answered(int(expected.size())), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, RestoreOverALostTableListPage,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(ListLoss::CutAtTheLastPage, ListLoss::TornPage)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, ListLoss>> &info) {
                             return std::string(std::get<0>(info.param) ? "MovingTakenMails" : "StoreOnlyRead") +
                                    (std::get<1>(info.param) == ListLoss::CutAtTheLastPage ? "CutAtTheLastPage"
                                                                                           : "TornPage");
                         });

// A second account made later than the first, with many maps between its mail table and its
// contact table; Bob's and Cid's enquiries to it fetched and answered after the backup, then
// the page of the table list naming its mail table (and not its contact table) torn. The
// mail table cannot be read, so the contact rows made of its mails tell who was answered:
// nobody is answered twice, and there is nothing to tell.
TEST_F(RestoreThenFetchStoreOnlyRead, AMailTableTheKeptCopyCannotListIsReadThroughItsContactRows)
{
    addAccount(QStringLiteral("support"), QStringLiteral("support@acme.com"));
    for (int i = 0; i < 40; ++i)
        platform::sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Enquiries from form %1").arg(i));
    const int account = scalar(QStringLiteral("SELECT id FROM email_tbl WHERE query = 'support'")).toInt();
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator, "
                       "subject) VALUES ('Tickets', '2024-03-01', ?, -1, 'Line', 'Support request')"),
        {account});
    platform::sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Tickets"));
    const int map = scalar(QStringLiteral("SELECT table_id FROM table_list_tbl WHERE table_name = 'Tickets'")).toInt();
    sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) VALUES "
                       "('Name', 'Line1', 'Name: ', 0, ?, 0)"),
        {map});
    platform::sql::addTextColumn(db(), QStringLiteral("Tickets"), QStringLiteral("Name"));
    sql(QStringLiteral("INSERT INTO autocontent (Mapname, SubjectType, Subject, GreetText, GreetField, autocontent, "
                       "enable) VALUES ('Tickets', 1, 'Thanks', 'Dear', 'Name', 'We help soon.', -1)"));
    const auto request = [this](const QString &name, int second) {
        writeMail(name.toLower() + QStringLiteral("@x.com"), QStringLiteral("support@acme.com"),
                  QStringLiteral("Support request"), QStringLiteral("Name: %1\n").arg(name), kWhen.addSecs(second));
    };
    request(QStringLiteral("Ann"), 0);
    ASSERT_NE(load(), nullptr);
    m_backup = QDir(home()).filePath(QStringLiteral("backup.mdb"));
    core::copy_database_to(m_backup);
    request(QStringLiteral("Bob"), 10);
    request(QStringLiteral("Cid"), 20);
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(smtp.received(3).size(), 3);
    Screens::unload(QStringLiteral("mailfrm"));
    ASSERT_EQ(rowCount(QStringLiteral("Tickets")), 3);

    const qint64 leaf = tableListLeafOf(db(), QStringLiteral("support"));
    ASSERT_GT(leaf, 1);
    ASSERT_NE(tableListLeafOf(db(), QStringLiteral("Tickets")), leaf);
    ASSERT_NE(tableListLeafOf(db(), QStringLiteral("email_tbl")), leaf);
    ASSERT_NE(tableListLeafOf(db(), QStringLiteral("table_list_tbl")), leaf);
    tearPages({leaf});
    if (HasFatalFailure())
        return;

    restoreAtTheStart(m_backup);
    if (HasFatalFailure())
        return;
    const QString told = prompts.messages().join(QLatin1Char('|'));
    EXPECT_FALSE(told.contains(QStringLiteral("Enquiries fetched since the backup"))) << told.toStdString();
    ASSERT_NE(load(), nullptr);
    expectAnnBobAndCidAnsweredOnce(QStringLiteral("Tickets"));
}

// The database a first restore made, with its mark, and the page of its table list naming
// the mark torn: the mark may be there, so the user is told, not left to learn it from
// answers sent twice.
TEST_F(RestoreThenFetchStoreOnlyRead, AnEarlierRestoresMarkOnATornTableListPageIsTold)
{
    restoreOverAnEarlierRestoreTornAt([this] { return tableListLeafOf(db(), QStringLiteral("lq_restored")); });
    if (HasFatalFailure())
        return;
    const QString told = prompts.messages().join(QLatin1Char('|'));
    EXPECT_TRUE(told.contains(kEarlierRestoreUnread)) << told.toStdString();
}

// Two backups, the newer restored; before any fetch a crash cuts the restored database to
// half its size and the start restores the older. The mark naming the first restore's copy
// (the one that knows Cid and Dan were answered) is read from the cut file.
TEST_F(RestoreThenFetchStoreOnlyRead, RestoresInARowOverACutFileAnswerEveryEnquiryOnce)
{
    fetchAroundTwoBackups();
    if (HasFatalFailure())
        return;
    Screens::unload(QStringLiteral("mailfrm"));
    m_backup = m_newer;
    restore();
    if (HasFatalFailure())
        return;

    logMailsSent();
    ASSERT_TRUE(inFirstHalf({QStringLiteral("lq_restored")}));
    cutToHalf();
    if (HasFatalFailure())
        return;

    restoreAtTheStart(m_older);
    if (HasFatalFailure())
        return;
    const QString told = prompts.messages().join(QLatin1Char('|'));
    EXPECT_FALSE(told.contains(QStringLiteral("Enquiries fetched since the backup"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("The record of an earlier restore"))) << told.toStdString();

    fetchTwiceKeeping({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"),
                       QStringLiteral("dan@x.com")});
    EXPECT_EQ(answered(4), (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"),
                                        QStringLiteral("cid@x.com"), QStringLiteral("dan@x.com")}));
}

// The database a first restore made, with its mark, damaged on the mark's page and replaced by
// the backup at the start: which copy knew the enquiries fetched since cannot be read, and
// the user is told before the fetch answers them again.
TEST_F(RestoreThenFetchStoreOnlyRead, AnEarlierRestoresMarkThatCannotBeReadIsToldBeforeTheFetch)
{
    restoreOverAnEarlierRestoreTornAt([this] { return rootPageOf(db(), QStringLiteral("lq_restored")); });
    if (HasFatalFailure())
        return;
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[1].contains(kEarlierRestoreUnread + QLatin1Char('\n'))) << told[1].toStdString();
}

// Where the replaced database's copy cannot be read, the fetch goes on as if there were none:
// nothing is lost, nothing is told but in the error log, a new enquiry is answered.
enum class Spoiled { Gone, NoDatabase, MarkWithoutCopy };

class RestoreThenFetchUnreadableCopy : public StoreOnlyReadCases<Spoiled> {};

TEST_P(RestoreThenFetchUnreadableCopy, LeavesTheFetchWhole)
{
    fetchDeleteAndRestore();
    if (HasFatalFailure())
        return;
    switch (GetParam()) {
    case Spoiled::Gone:
        ASSERT_TRUE(QFile::remove(m_kept));
        break;
    case Spoiled::NoDatabase: {
        QFile f(m_kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        break;
    }
    case Spoiled::MarkWithoutCopy:
        sql(QStringLiteral("ALTER TABLE lq_restored DROP COLUMN replaced_copy"));
        break;
    }
    enquiry(QStringLiteral("Eve"), 40);
    prompts.clear();
    ASSERT_NE(load(), nullptr);
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com"),
                           QStringLiteral("eve@x.com")}));
    EXPECT_TRUE(answered(7).contains(QStringLiteral("eve@x.com")));
    EXPECT_EQ(rowCount(QStringLiteral("sqlite_master"), QStringLiteral("WHERE name = 'lq_restored'")), 0);
    QFile log(core::errorlog_path());
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    EXPECT_EQ(logged.contains(m_kept), GetParam() != Spoiled::MarkWithoutCopy) << logged.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Copies, RestoreThenFetchUnreadableCopy,
                         ::testing::Values(Spoiled::Gone, Spoiled::NoDatabase, Spoiled::MarkWithoutCopy),
                         [](const ::testing::TestParamInfo<Spoiled> &info) {
                             switch (info.param) {
                             case Spoiled::Gone:
                                 return std::string("Gone");
                             case Spoiled::NoDatabase:
                                 return std::string("NoDatabase");
                             case Spoiled::MarkWithoutCopy:
                                 return std::string("MarkWithoutCopy");
                             }
                             return std::string();
                         });

// An account renamed on the Accounts page keeps the mail table it was made with: a restore
// brings that table back with its mails (and every other account's), whether the new name is
// free or its own mail map's, and the next fetch takes the account's new mail into it.
class RestoreARenamedAccount : public StoreOnlyReadCases<const char *> {};

TEST_P(RestoreARenamedAccount, BringsBackItsMailTableAndTakesItsNewMail)
{
    addAccount(QStringLiteral("support"), QStringLiteral("support@acme.com"));
    const QString renamed = QString::fromLatin1(GetParam());
    const accounts::Outcome changed =
        accounts::change_account(QStringLiteral("sales"), renamed, QStringLiteral("sales@acme.com"));
    ASSERT_TRUE(changed.done()) << changed.message.toStdString();
    ASSERT_EQ(scalar(QStringLiteral("SELECT table_name FROM email_tbl WHERE query = ?"), {renamed}).toString(),
              QStringLiteral("sales"));
    writeMail(QStringLiteral("sue@x.com"), QStringLiteral("support@acme.com"), QStringLiteral("Question"),
              QStringLiteral("Hello\n"), kWhen.addSecs(5));
    fetchAndBackUp();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(rowCount(QStringLiteral("sales")), 1);
    ASSERT_EQ(rowCount(QStringLiteral("support")), 1);

    prompts.clear();
    restore();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales")), QStringList{QStringLiteral("ann@x.com")});
    enquiry(QStringLiteral("Eve"), 40);
    mailfrm *w = load();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM sales ORDER BY lqx_recdate")),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("eve@x.com")}));
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_Email FROM support")), QStringList{QStringLiteral("sue@x.com")});
    EXPECT_EQ(column(QStringLiteral("SELECT lqx_email FROM Leads ORDER BY lqx_RecDate")),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("eve@x.com")}));
    // The inbox lists every account's mails.
    auto *list = w->findChild<QTreeWidget *>(QStringLiteral("LV_sub"));
    ASSERT_NE(list, nullptr);
    QStringList listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        listed << list->topLevelItem(i)->text(0);
    listed.sort();
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("eve@x.com"), QStringLiteral("sue@x.com")}));
}

INSTANTIATE_TEST_SUITE_P(Names, RestoreARenamedAccount, ::testing::Values("prospects", "Leads"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[0] == 'L' ? "ToItsMailMapsName" : "ToAFreeName");
                         });

INSTANTIATE_TEST_SUITE_P(Paths, RestoreThenFetch, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? std::string("MovingTakenMails") : std::string("StoreOnlyRead");
});

} // namespace
