#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/restoring/backupfiles.h"
#include "core/restoring/keepreplaced.h"
#include "core/unsubsettings.h"
#include "offerwait.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"
#include "sending/sendbatch.h"
#include "sending/sendjournal.h"
#include "sending/sendqueue.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "sending/unsubdata.h"
#include "support/damagedpage.h"
#include "support/killatfilecall.h"
#include "support/peers.h"
#include "support/smallmount.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include <iostream>

using namespace sending;

namespace {

platform::MailClientConfig configFor(int port)
{
    return smtpConfig(port, QStringLiteral("news@acme.com"));
}

// The sending process of the tests below: runs a mailing until it is killed.
TEST(KilledSendChild, RunsTheMailingItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_SEND_CHILD_DB"))
        GTEST_SKIP() << "run by KilledSendTest in a process of its own";
    QSqlDatabase db = platform::sql::openSqlite(qEnvironmentVariable("LQ_SEND_CHILD_DB"), QStringLiteral("child"));
    platform::SmtpSender sender(configFor(qEnvironmentVariableIntValue("LQ_SEND_CHILD_PORT")));
    run_mailing(db, qEnvironmentVariable("LQ_SEND_CHILD_MAILING").toLongLong(), sender,
                [](int, int) { QThread::usleep(1000); });
}

// The program of KilledSendTest.TheProgramsEndLeavesNoWorkerToWriteAfterIt: it resumes a
// mailing, and its end is asked at once.
TEST(EndingSendChild, EndsWhileItsMailingRuns)
{
    if (qEnvironmentVariableIsEmpty("LQ_END_CHILD_MAILING"))
        GTEST_SKIP() << "run by KilledSendTest in a process of its own";
    register_screens(); // as the program: its end stops the runs
    SendBatch batch(qEnvironmentVariable("LQ_END_CHILD_MAILING").toLongLong(),
                    configFor(qEnvironmentVariableIntValue("LQ_END_CHILD_PORT")));
    batch.start();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); // File > Exit
    QCoreApplication::exec();
    // From here on the program takes its database connections down.
    if (!SendBatch::waitForWorkers(0))
        std::cout << "A WORKER OUTLIVED THE PROGRAM'S END" << std::endl;
}

// The setting aside of KilledSendTest.AJournalSetAsideOntoAnotherDiskIsWholeInOnePlaceWhereverItIsKilled,
// in a process of its own, killed at a call that changes a file.
TEST(KilledSetAsideChild, SetsTheJournalsAside)
{
    if (qEnvironmentVariableIsEmpty("LQ_ASIDE_CHILD_LIVE"))
        GTEST_SKIP() << "run by KilledSendTest in a process of its own";
    KillAtFileCall kill(qEnvironmentVariable("LQ_ASIDE_CHILD_FOLDERS").split(QLatin1Char('\n')),
                        qEnvironmentVariableIntValue("LQ_ASIDE_CHILD_KILL_AT"));
    const QStringList lines = core::restoring::setAsideFilesOf(qEnvironmentVariable("LQ_ASIDE_CHILD_LIVE"),
                                                               qEnvironmentVariable("LQ_ASIDE_CHILD_KEPT"));
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('|')).toStdString();
}

class KilledSendTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        register_screens(); // as the program: the restore plays the sending journals first
    }
    void TearDown() override
    {
        SendJournal::setBootIdForTests({});
        TestHome::TearDown();
    }
    qint64 mailing(int n)
    {
        MailingSpec spec;
        spec.list = true;
        spec.body = QStringLiteral("Body");
        for (int i = 0; i < n; ++i) {
            to << QStringLiteral("r%1@x.com").arg(i);
            spec.rows.append({to.last(), QStringLiteral("Offer"), QStringLiteral("Dear")});
        }
        return prepare_mailing(db(), spec, QString());
    }
    // Starts the mailing in a child process and kills it (SIGKILL) once the peer
    // has accepted at least `accepted` recipients in all and, with `holds`, once it
    // has the whole of its holds-th mail (one it keeps unanswered).
    void sendAndKill(const SmtpPeer &peer, qint64 id, int accepted, int holds = 0)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LQ_SEND_CHILD_DB"), homeFile(QStringLiteral("mailapp.mdb")));
        env.insert(QStringLiteral("LQ_SEND_CHILD_PORT"), QString::number(peer.port()));
        env.insert(QStringLiteral("LQ_SEND_CHILD_MAILING"), QString::number(id));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KilledSendChild.RunsTheMailingItIsGiven")});
        ASSERT_TRUE(child.waitForStarted());
        QDeadlineTimer deadline(30000);
        while (peer.recipientsAccepted().size() < accepted && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_GE(peer.recipientsAccepted().size(), accepted);
        if (holds > 0) {
            ASSERT_GE(peer.received(holds, int(std::max<qint64>(deadline.remainingTime(), 1))).size(), holds);
        }
        child.kill();
        child.waitForFinished();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the mailing ended before it was killed";
    }
    // The recipients of the n-th mail the peer received; empty when it has not come
    // in time (a loaded machine may take a while to write it down).
    QString recipientsOfMail(const SmtpPeer &peer, int n)
    {
        const QList<ReceivedMail> got = peer.received(n, 30000);
        return got.size() >= n ? got.at(n - 1).rcptTo.join(QLatin1Char(',')) : QString();
    }
    QHash<QString, int> timesReceived(const SmtpPeer &peer, int atLeast)
    {
        QHash<QString, int> times;
        for (const ReceivedMail &m : peer.received(atLeast, 30000))
            ++times[m.rcptTo.join(QLatin1Char(','))];
        return times;
    }
    // The mails in doubt given up on, the next run mails everybody else once, and those
    // at most once in all.
    void sendTheRestNotAgain(const SmtpPeer &peer, qint64 id, const QStringList &doubt)
    {
        resolve_doubt(db(), id, false);
        platform::SmtpSender sender(configFor(peer.port()));
        ASSERT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
        const QHash<QString, int> times = timesReceived(peer, int(to.size() - doubt.size()));
        for (const QString &a : to) {
            if (doubt.contains(a))
                EXPECT_LE(times.value(a), 1) << a.toStdString();
            else
                EXPECT_EQ(times.value(a), 1) << a.toStdString();
        }
    }
    // The program set to send through peer, and a mailing of n recipients backed up
    // while every mail of it is still to go.
    qint64 mailingBackedUp(const SmtpPeer &peer, int n)
    {
        platform::MailClientConfig config = configFor(peer.port());
        config.maildir = home();
        config.save();
        const qint64 id = mailing(n);
        core::copy_database_to(backupFile());
        return id;
    }
    QString backupFile() const { return QDir(m_backups.path()).filePath(QStringLiteral("LumenquillWizard.mdb")); }
    QStringList to;

private:
    QTemporaryDir m_backups;
};

// Killed three times while sending 1,000 mails, the start's question about the
// mail in doubt answered both ways: at most the mail on the connection is in
// doubt, and everybody else gets the mail exactly once.
TEST_F(KilledSendTest, AtMostTheMailBeingHandedOverIsInDoubtAndEveryoneElseGetsItOnce)
{
    // The 150th mail is kept by the server and never answered: the first kill
    // comes while the client waits for that answer.
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("150")}));
    const qint64 id = mailing(1000);

    struct Kill {
        int accepted;   // recipients the peer accepted when the child is killed
        bool sendAgain; // the answer to the question about the mail in doubt
    };
    const Kill kills[] = {{150, true}, {500, false}, {850, true}};
    QHash<QString, bool> answered; // the mail in doubt of each kill and the answer given
    for (const Kill &k : kills) {
        SCOPED_TRACE(k.accepted);
        sendAndKill(peer, id, k.accepted, k.accepted == 150 ? 150 : 0);
        if (HasFatalFailure())
            return;
        // At the next start: the mailing is offered, and only the mail the
        // server may have is in doubt.
        const QVector<QueueState> open = unfinished_mailings(db());
        ASSERT_EQ(open.size(), 1);
        const QStringList doubt = mails_in_doubt(db(), id);
        ASSERT_LE(doubt.size(), 1);
        if (k.accepted == 150) { // the server holds it unanswered: exactly that one
            ASSERT_EQ(doubt, QStringList{recipientsOfMail(peer, 150)});
        }
        for (const QString &d : doubt) {
            // One the peer received or was receiving.
            EXPECT_TRUE(peer.recipientsAccepted().contains(d)) << d.toStdString();
            answered.insert(d, k.sendAgain);
        }
        EXPECT_EQ(open[0].attempting, doubt.size());
        // Rows reserved ahead but never handed over are pending again.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE state NOT IN ('pending', "
                                        "'attempting', 'sent', 'unconfirmed')"))
                      .toLongLong(),
                  0);
        resolve_doubt(db(), id, k.sendAgain);
    }
    platform::SmtpSender sender(configFor(peer.port()));
    ASSERT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());

    int expected = 1000;
    for (auto it = answered.cbegin(); it != answered.cend(); ++it) {
        if (!it.value())
            --expected; // "do not send again": at most the one the server had
    }
    const QHash<QString, int> times = timesReceived(peer, expected);
    for (const QString &a : to) {
        const auto doubt = answered.constFind(a);
        if (doubt == answered.cend())
            EXPECT_EQ(times.value(a), 1) << a.toStdString();
        else if (doubt.value())
            EXPECT_GE(times.value(a), 1) << a.toStdString(); // sent again, as the user chose
        else
            EXPECT_LE(times.value(a), 1) << a.toStdString();
    }
    // Every accepted mail is logged once, and so is the one not sent again that the
    // server may have.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong(),
              scalar(QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE state IN ('sent', 'unconfirmed')"))
                  .toLongLong());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT lqx_to) FROM sentitems_tbl")).toLongLong(),
              scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong());
}

// The same through the question at the next start, answered both ways: the
// mail the server holds unanswered is the only one asked about.
TEST_F(KilledSendTest, TheStartsQuestionNamesOnlyTheMailTheServerHas)
{
    for (const bool sendAgain : {true, false}) {
        SCOPED_TRACE(sendAgain ? "send again" : "do not send again");
        SmtpPeer peer;
        ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("300")}));
        platform::MailClientConfig config = configFor(peer.port());
        config.maildir = home();
        config.save();
        to.clear();
        const qint64 id = mailing(1000);
        sendAndKill(peer, id, 300, 300);
        if (HasFatalFailure())
            return;
        const QString held = recipientsOfMail(peer, 300);
        ASSERT_FALSE(held.isEmpty());

        prompts.clear();
        prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
        prompts.answer(sendAgain ? core::MsgAnswer::Yes : core::MsgAnswer::No);
        offerUnfinishedAndWait();
        ASSERT_GE(prompts.messages().size(), 2);
        EXPECT_EQ(prompts.messages()[0],
                  QStringLiteral("A mailing was interrupted after 299 of 1000 mails. Send the remaining mails now?"));
        EXPECT_EQ(prompts.messages()[1], QStringLiteral("Sending stopped while these mails were in progress; they "
                                                        "may already have been delivered:\n\n") +
                                             held + QStringLiteral("\n\nSend them again?"));
        // Its Yes may deliver a mail twice: Enter leaves it unsent.
        const auto asked = std::find_if(prompts.shown().begin(), prompts.shown().end(), [](const auto &p) {
            return p.text.startsWith(QStringLiteral("Sending stopped while these mails"));
        });
        ASSERT_NE(asked, prompts.shown().end());
        EXPECT_EQ(asked->buttons, core::MsgButtons::YesNoDefaultNo);
        EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
        const QHash<QString, int> times = timesReceived(peer, sendAgain ? 1001 : 1000);
        for (const QString &a : to)
            EXPECT_EQ(times.value(a), a == held && sendAgain ? 2 : 1) << a.toStdString();
        EXPECT_EQ(queue_state(db(), id).sent, sendAgain ? 1000 : 999);
    }
}

// A mailing goes on from the From it began with. Six mails begun through server A as
// news@acme.com, killed while A holds the third; Mail Settings then name server B and
// other@acme.com, and the start's offer is taken: the rest go through B from news@acme.com,
// the address their unsubscribe header names, and the offer says so.
TEST_F(KilledSendTest, AMailingResumedUnderOtherMailSettingsKeepsTheFromItBeganWith)
{
    core::switch_unsubscribe_requests_on(db(), QDate(2024, 3, 1));
    SmtpPeer a;
    ASSERT_TRUE(a.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("3")}));
    platform::MailClientConfig config = configFor(a.port());
    config.maildir = home();
    config.save();
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Our offer. Reply with Keyword Entry no: to stop.");
    for (int i = 0; i < 6; ++i) {
        to << QStringLiteral("r%1@x.com").arg(i);
        spec.rows.append({to.last(), QStringLiteral("Offer"), QStringLiteral("Dear")});
    }
    assign_entry_numbers(db(), to);
    const qint64 id = prepare_mailing(db(), spec, config.fromAddress, config.fromName);
    sendAndKill(a, id, 3, 3);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(recipientsOfMail(a, 3), QStringLiteral("r2@x.com"));

    SmtpPeer b;
    ASSERT_TRUE(b.start());
    platform::MailClientConfig other = smtpConfig(b.port(), QStringLiteral("other@acme.com"));
    other.maildir = home();
    other.save();
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    prompts.answer(core::MsgAnswer::No);  // the one A holds is not sent again
    offerUnfinishedAndWait();
    ASSERT_GE(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages()[0],
              QStringLiteral("A mailing was interrupted after 2 of 6 mails. It goes on from news@acme.com, the address "
                             "it began with, and not from other@acme.com of the Mail Settings. Send the remaining "
                             "mails now?"));
    const QList<ReceivedMail> got = b.received(3, 30000);
    ASSERT_EQ(got.size(), 3);
    QStringList mailed;
    for (const ReceivedMail &m : got) {
        const QString rcpt = m.rcptTo.join(QLatin1Char(','));
        mailed << rcpt;
        const QByteArray number = entry_number_of(db(), rcpt).toUtf8();
        ASSERT_FALSE(number.isEmpty()) << rcpt.toStdString();
        EXPECT_EQ(m.mailFrom, QStringLiteral("news@acme.com")) << rcpt.toStdString();
        EXPECT_TRUE(m.data.contains("\r\nFrom: news@acme.com\r\n")) << m.data.toStdString();
        EXPECT_TRUE(
            m.data.contains("\r\nList-Unsubscribe: <mailto:news@acme.com?subject=UNSUBSCRIBE%20" + number + ">\r\n"))
            << m.data.toStdString();
        EXPECT_FALSE(m.data.contains("other@acme.com")) << m.data.toStdString();
    }
    mailed.sort();
    EXPECT_EQ(mailed,
              (QStringList{QStringLiteral("r3@x.com"), QStringLiteral("r4@x.com"), QStringLiteral("r5@x.com")}));
    EXPECT_EQ(b.received(4, 800).size(), 3);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// A backup taken while a mailing was open; a first run sends 50 mails and fails, a
// second is killed. The backup restored before the mailing was read again: what the
// first run sent comes over from the replaced database, what the killed one sent
// from its journal, and the next start sends every other recipient exactly once.
TEST_F(KilledSendTest, ABackupRestoredOverAKilledMailingSendsNobodyTwice)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start(
        {}, {}, {},
        {QStringLiteral("--fail-after"), QStringLiteral("50"), QStringLiteral("--hang-at"), QStringLiteral("100")}));
    platform::MailClientConfig config = configFor(peer.port());
    config.maildir = home();
    config.save();
    const qint64 id = mailing(300);
    QTemporaryDir backups;
    const QString backup = QDir(backups.path()).filePath(QStringLiteral("LumenquillWizard.mdb"));
    core::copy_database_to(backup); // every mail of the mailing still to go
    {
        platform::SmtpSender sender(config);
        ASSERT_EQ(run_mailing(db(), id, sender).end, RunReport::Failed);
    }
    ASSERT_EQ(queue_state(db(), id).sent, 50);
    sendAndKill(peer, id, 100, 100);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QFile::exists(homeFile(QStringLiteral("mailapp.mdb-sending-%1").arg(id))));
    const QString held = recipientsOfMail(peer, 100);
    ASSERT_FALSE(held.isEmpty());

    ASSERT_FALSE(core::restore_database(backup).isEmpty());
    ASSERT_TRUE(core::open_database());
    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    prompts.answer(core::MsgAnswer::No);  // not the one the server holds unanswered
    offerUnfinishedAndWait();
    ASSERT_GE(prompts.messages().size(), 2);
    EXPECT_EQ(prompts.messages()[0],
              QStringLiteral("A mailing was interrupted after 99 of 300 mails. Send the remaining mails now?"));
    EXPECT_TRUE(prompts.messages()[1].contains(held)) << prompts.messages()[1].toStdString();
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    const QHash<QString, int> times = timesReceived(peer, 300);
    for (const QString &a : to)
        EXPECT_EQ(times.value(a), 1) << a.toStdString();
    // The one not sent again is logged too: the server had it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong(), 300);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE lqx_to = ?"), {held}).toLongLong(), 1);
}

// The program ends while the mailing it resumes waits for a database another program
// holds for writing, to read the journal of the run killed before: the worker gives up
// that wait and ends by itself (the process is not ended for it as a kill would end it),
// no worker is left to write after the program's end, and what the killed run and the
// ended one left is read as after a kill: the next run mails everybody else once.
TEST_F(KilledSendTest, TheProgramsEndLeavesNoWorkerToWriteAfterIt)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const qint64 id = mailing(100);
    sendAndKill(peer, id, 20); // its journal waits for the next reading of the mailing
    if (HasFatalFailure())
        return;
    const QString other = QStringLiteral("another-program");
    {
        QSqlDatabase holder = platform::sql::openSqlite(homeFile(QStringLiteral("mailapp.mdb")), other);
        platform::sql::exec(holder, QStringLiteral("BEGIN IMMEDIATE"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LQ_END_CHILD_MAILING"), QString::number(id));
        env.insert(QStringLiteral("LQ_END_CHILD_PORT"), QString::number(peer.port()));
        program.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=EndingSendChild.EndsWhileItsMailingRuns")});
        ASSERT_TRUE(program.waitForFinished(120000));
        const qint64 took = timer.elapsed();
        const QByteArray said = program.readAllStandardOutput();
        const QByteArray warned = program.readAllStandardError();
        platform::sql::exec(holder, QStringLiteral("ROLLBACK"));
        holder.close();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << said.toStdString() << warned.toStdString();
        EXPECT_FALSE(warned.contains("did not stop within")) << warned.toStdString();
        EXPECT_FALSE(said.contains("OUTLIVED")) << said.toStdString();
        EXPECT_LT(took, 40000); // the end waits for the run ten seconds at most
    }
    QSqlDatabase::removeDatabase(other);

    const QStringList doubt = mails_in_doubt(db(), id);
    ASSERT_LE(doubt.size(), 1);
    sendTheRestNotAgain(peer, id, doubt);
}

// A mailing backed up while open, killed while the server holds one mail, then a bad page
// in the send queue and the restore accepted at the start. The journal cannot be played
// into the damaged database; what it knows still holds for the restored queue: only the
// mail on the connection and the mails whose rows could not be read are asked about.
enum class QueuePage { AfterTheHeldMail, HoldingTheHeldMail };

class KilledThenDamagedTest : public KilledSendTest, public ::testing::WithParamInterface<QueuePage> {};

TEST_P(KilledThenDamagedTest, OnlyTheMailOnTheConnectionAndTheRowsNotReadAreAskedAbout)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("120")}));
    const qint64 id = mailingBackedUp(peer, 300);
    sendAndKill(peer, id, 120, 120);
    if (HasFatalFailure())
        return;
    const QString held = recipientsOfMail(peer, 120);
    const int heldPos = int(to.indexOf(held));
    ASSERT_GE(heldPos, 0);

    // Queue rows are numbered in list order: the n-th row is the mail of to[n - 1].
    const LeafPage page = leafHoldingRow(db(), QStringLiteral("send_queue_tbl"),
                                         GetParam() == QueuePage::AfterTheHeldMail ? 250 : heldPos + 1);
    ASSERT_NE(page.page, 0);
    if (GetParam() == QueuePage::AfterTheHeldMail) {
        ASSERT_GT(page.rowsBefore, heldPos);
    } else {
        ASSERT_LT(page.rowsBefore, heldPos);                 // mails that went
        ASSERT_GT(page.rowsBefore + page.rows, heldPos + 1); // and mails never handed over
    }
    QStringList unread; // never handed over, on the bad page
    for (int i = std::max(page.rowsBefore, heldPos + 1); i < page.rowsBefore + page.rows; ++i)
        unread << to[i];
    QStringList doubt = unread;
    doubt.prepend(held);
    const qint64 pageSize = pageSizeOf(db());
    core::close_database();
    ASSERT_TRUE(damagePage(core::database_path(), page.page, pageSize));

    prompts.clear();
    prompts.answer(core::MsgAnswer::Yes); // restore it from a backup
    prompts.answerPath(backupFile());
    prompts.answer(core::MsgAnswer::Ok);  // what could not be carried
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    prompts.answer(core::MsgAnswer::No);  // the mails in doubt: not again
    ASSERT_TRUE(core::open_database());   // the start
    offerUnfinishedAndWait();
    const QStringList told = prompts.messages();
    ASSERT_GE(told.size(), 4) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral(": %1 of its mails may already have gone out").arg(unread.size())))
        << told[1].toStdString();
    EXPECT_FALSE(told[1].contains(QStringLiteral("The record of an interrupted mailing"))) << told[1].toStdString();
    EXPECT_EQ(
        told[2],
        QStringLiteral("A mailing was interrupted after %1 of 300 mails. Send the remaining mails now?").arg(heldPos));
    EXPECT_EQ(told[3], QStringLiteral("Sending stopped while these mails were in progress; they may already have been "
                                      "delivered:\n\n") +
                           doubt.join(QLatin1Char('\n')) + QStringLiteral("\n\nSend them again?"));
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());

    // Everyone else has the mail once; of those asked about, only the held one reached the server.
    const QHash<QString, int> times = timesReceived(peer, 300 - int(unread.size()));
    for (const QString &a : to)
        EXPECT_EQ(times.value(a), unread.contains(a) ? 0 : 1) << a.toStdString();
    EXPECT_EQ(peer.received(301 - int(unread.size()), 1000).size(), 300 - unread.size());
    // Those not sent again are logged as mails that may have gone; everybody once.
    EXPECT_EQ(queue_state(db(), id).skipped, doubt.size());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong(), 300);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT lqx_to) FROM sentitems_tbl")).toLongLong(), 300);
}

INSTANTIATE_TEST_SUITE_P(Pages, KilledThenDamagedTest,
                         ::testing::Values(QueuePage::AfterTheHeldMail, QueuePage::HoldingTheHeldMail),
                         [](const ::testing::TestParamInfo<QueuePage> &info) {
                             return info.param == QueuePage::AfterTheHeldMail ? std::string("AfterTheHeldMail")
                                                                              : std::string("HoldingTheHeldMail");
                         });

// A power loss may take the journal's last lines with it: then every mail that
// may have gone is asked about, and none goes twice unasked.
TEST_F(KilledSendTest, AfterARestartOfTheMachineNothingGoesTwiceUnasked)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    const qint64 id = mailing(300);
    sendAndKill(peer, id, 60);
    if (HasFatalFailure())
        return;
    const QString journal = homeFile(QStringLiteral("mailapp.mdb-sending-%1").arg(id));
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2)); // the tail never reached the disk
    f.close();
    SendJournal::setBootIdForTests("another boot");

    ASSERT_EQ(unfinished_mailings(db()).size(), 1);
    const QStringList doubt = mails_in_doubt(db(), id);
    const QSet<QString> asked(doubt.cbegin(), doubt.cend());
    // Everything the server may have is either known sent or asked about.
    for (const QString &a : peer.recipientsAccepted()) {
        const QString state =
            scalar(QStringLiteral("SELECT state FROM send_queue_tbl WHERE address = ?"), {a}).toString();
        EXPECT_TRUE(state == QLatin1String("sent") || asked.contains(a))
            << a.toStdString() << " " << state.toStdString();
    }
    sendTheRestNotAgain(peer, id, doubt);
}

// A restore sets the replaced database's mailing journals aside beside its kept copy. A
// backup folder on another file system takes a copy: killed at any of its writes, syncs,
// renames and removals, the journal is whole in one of the two places and torn under
// neither name, and what the kill left under a temporary name goes with the next clearing.
TEST_F(KilledSendTest, AJournalSetAsideOntoAnotherDiskIsWholeInOnePlaceWhereverItIsKilled)
{
    QTemporaryDir place;
    const QString folder = QDir(place.path()).filePath(QStringLiteral("backup"));
    SmallMount disk(folder, 4 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << disk.error().toStdString();
    const QString live = core::database_path();
    const QString journal = live + QStringLiteral("-sending-7");
    const QString kept = QDir(folder).filePath(QStringLiteral("mailapp-replaced-2026-01-02-030405.mdb"));
    const QString aside = kept + QStringLiteral("-sending-7");
    {
        SendJournal written(db(), 7, journal);
        ASSERT_TRUE(written.open()) << written.error().toStdString();
        for (int row = 1; row <= 2000; ++row) {
            ASSERT_TRUE(written.handingOver(row));
            ASSERT_TRUE(written.outcome(row, QStringLiteral("Sent"), QStringLiteral("1/2/2026 3:04:05 AM"),
                                        QStringLiteral("250 2.0.0 Ok: queued")));
        }
    }
    const auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray whole = bytesOf(journal);
    ASSERT_GT(whole.size(), 64 * 1024);
    core::close_database();

    bool finished = false;
    for (int step = 1; step <= 100 && !finished; ++step) {
        SCOPED_TRACE(step);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LQ_ASIDE_CHILD_LIVE"), live);
        env.insert(QStringLiteral("LQ_ASIDE_CHILD_KEPT"), kept);
        env.insert(QStringLiteral("LQ_ASIDE_CHILD_FOLDERS"),
                   QFileInfo(home()).canonicalFilePath() + QLatin1Char('\n') + QFileInfo(folder).canonicalFilePath());
        env.insert(QStringLiteral("LQ_ASIDE_CHILD_KILL_AT"), QString::number(step));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KilledSetAsideChild.SetsTheJournalsAside")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end";
        finished = child.exitStatus() == QProcess::NormalExit;
        if (finished) {
            ASSERT_EQ(child.exitCode(), 0);
        }
        const bool beside = QFile::exists(journal);
        const bool moved = QFile::exists(aside);
        EXPECT_TRUE(beside || moved) << "no journal anywhere";
        if (beside) {
            EXPECT_EQ(bytesOf(journal), whole) << "the journal beside the database is torn";
        }
        if (moved) {
            EXPECT_EQ(bytesOf(aside), whole) << "the journal set aside is torn";
        }
        if (finished) {
            EXPECT_FALSE(beside);
            EXPECT_TRUE(moved);
        }
        // The next start clears what was left under a temporary name.
        EXPECT_EQ(core::restoring::clear_restore_leftovers(folder), QStringList());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  moved ? QStringList{QFileInfo(aside).fileName()} : QStringList{});
        // The next step starts from the journal beside the database alone.
        if (!beside) {
            ASSERT_TRUE(QFile::copy(aside, journal));
        }
        ASSERT_TRUE(!moved || QFile::remove(aside));
    }
    EXPECT_TRUE(finished) << "the setting aside was killed at every step tried";
}

// A killed mailing left its journal; then the database was destroyed beyond reading
// and the backup, taken before that mailing, restored over it (or copied over it by
// hand). The restored file numbers its next mailing as the killed one: the killed
// one's journal is never read into it, and the new mailing reaches everyone once.
TEST_F(KilledSendTest, AKilledMailingsJournalIsNeverReadIntoTheNextMailingOfARestoredDatabase)
{
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "the backup copied over the database by hand" : "the backup restored");
        QTemporaryDir backups;
        const QString backup = QDir(backups.path()).filePath(QStringLiteral("LumenquillWizard.mdb"));
        core::copy_database_to(backup); // before the mailing
        SmtpPeer killedAt;
        ASSERT_TRUE(killedAt.start());
        to.clear();
        const qint64 killed = mailing(300);
        sendAndKill(killedAt, killed, 100);
        if (HasFatalFailure())
            return;
        const QString journal = homeFile(QStringLiteral("mailapp.mdb-sending-%1").arg(killed));
        ASSERT_TRUE(QFile::exists(journal));

        core::close_database();
        QFile live(core::database_path());
        ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
        live.write(QByteArray(8192, 'x'));
        live.close();
        if (byHand) {
            ASSERT_TRUE(QFile::remove(core::database_path()));
            ASSERT_TRUE(QFile::copy(backup, core::database_path()));
        } else {
            QStringList notCarried;
            const QString kept = core::restore_database(backup, &notCarried);
            // Set aside with the copy of the database it was written for, and told.
            EXPECT_FALSE(QFile::exists(journal));
            EXPECT_TRUE(QFile::exists(kept + QStringLiteral("-sending-%1").arg(killed)));
            EXPECT_TRUE(notCarried.first().startsWith(
                QStringLiteral("The record of an interrupted mailing could not be read into its database (")))
                << notCarried.join(QLatin1Char('|')).toStdString();
        }
        ASSERT_TRUE(core::open_database());

        to.clear();
        const qint64 next = mailing(300);
        ASSERT_EQ(next, killed); // the same number
        SmtpPeer peer;
        ASSERT_TRUE(peer.start());
        {
            platform::SmtpSender sender(configFor(peer.port()));
            ASSERT_EQ(run_mailing(db(), next, sender).end, RunReport::Finished);
        }
        const QHash<QString, int> times = timesReceived(peer, 300);
        for (const QString &a : to)
            EXPECT_EQ(times.value(a), 1) << a.toStdString();
        EXPECT_EQ(peer.received(301, 1000).size(), 300);
        // The log holds what the server received, each mail once.
        const qint64 matchid = queue_state(db(), next).matchid;
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl WHERE matchid = ?"), {matchid}).toInt(),
                  300);
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT count(DISTINCT lqx_to) FROM sentitems_tbl WHERE matchid = ?"), {matchid})
                .toInt(),
            300);
        if (byHand) { // out of the way, not read
            EXPECT_TRUE(QFile::exists(journal + QStringLiteral(".unmatched")));
        }
    }
}

} // namespace
