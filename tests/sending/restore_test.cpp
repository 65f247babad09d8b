#include "core/database.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "intake/unsubscribe.h"
#include "offermailing.h"
#include "offerwait.h"
#include "platform/clock.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"
#include "sending/queuerows.h"
#include "sending/sendqueue.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "sending/unsubdata.h"
#include "support/damagedpage.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

using namespace sending;

namespace {

// A mailing backed up while open, then sent, then the backup restored: what the
// recipients saw and asked for outlives the restore.
class RestoreAfterMailingTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        register_screens(); // as the program: the restore plays the sending journals first
        ASSERT_TRUE(peer.start());
        config = smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home());
        config.save();
        platform::setDefaultSender(nullptr); // confirmations go through this test's server
        core::switch_unsubscribe_requests_on(db(), QDate(2024, 3, 1));
        QDir().mkpath(backups.filePath(QStringLiteral("data")));
        QDir().mkpath(backups.filePath(QStringLiteral("html")));
        core::save_setting(QStringLiteral("backup"), backups.path());
        backupFile = backups.filePath(QStringLiteral("data/LumenquillWizard.mdb"));
    }

    qint64 openMailing(const QStringList &to)
    {
        assign_entry_numbers(db(), to);
        return openOfferMailing(db(), to, config.fromAddress);
    }

    // The recipient answers as the mail asks him to, with his mail program's "Re:".
    void unsubscribeByReply(const QString &address)
    {
        platform::MailItem m;
        m.senderAddress = address;
        m.toAddress = QStringLiteral("news@acme.com");
        m.subject = QStringLiteral("Re: UNSUBSCRIBE ") + entry_number_of(db(), address);
        m.received = platform::Clock::now();
        m.messageId = QStringLiteral("<unsubscribe.%1>").arg(address);
        ASSERT_TRUE(
            intake::handle_unsubscribe_request(m, nullptr, intake::Transport::Mapi, intake::read_unsub_settings()));
    }

    // How often each recipient got the mailing (confirmations of unsubscribing aside).
    QHash<QString, int> offers(int atLeast, int timeoutMs = 5000) const
    {
        QHash<QString, int> times;
        for (const ReceivedMail &m : peer.received(atLeast, timeoutMs)) {
            if (m.data.contains("Subject: Offer"))
                ++times[m.rcptTo.join(QLatin1Char(','))];
        }
        return times;
    }

    // The program ends after a restore; the next start opens the restored file and
    // offers what it finds unfinished.
    void restoreAndRestart()
    {
        QStringList notCarried;
        const QString kept = core::restore_database(backupFile, &notCarried);
        ASSERT_FALSE(kept.isEmpty());
        keptCopy = kept;
        core::tell_not_carried(notCarried, kept);
        ASSERT_TRUE(core::open_database());
        offerUnfinishedAndWait();
    }

    // The mailing of r0..r299, backed up while open, went to its first 150 before the
    // server failed; then r200 and r299, who had not had it yet, unsubscribed.
    qint64 halfwayMailing()
    {
        for (int i = 0; i < 300; ++i)
            to << QStringLiteral("r%1@x.com").arg(i);
        const qint64 id = openMailing(to);
        core::copy_database_to(backupFile);
        SmtpPeer failing;
        if (!failing.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("150")}))
            return 0;
        platform::MailClientConfig atFailing = config;
        atFailing.smtpPort = failing.port();
        platform::SmtpSender sender(atFailing);
        if (run_mailing(db(), id, sender).end != RunReport::Failed || failing.received(150).size() != 150)
            return 0;
        unsubscribeByReply(QStringLiteral("r200@x.com"));
        unsubscribeByReply(QStringLiteral("r299@x.com"));
        return id;
    }
    // One page of the database written over, as a crash does.
    void damage(qint64 page)
    {
        const qint64 pageSize = pageSizeOf(db());
        core::close_database();
        ASSERT_TRUE(damagePage(core::database_path(), page, pageSize));
    }
    // After the restore: everybody who had not had the mail and did not unsubscribe
    // has it once, and the log holds what went.
    void expectEveryoneOnceButWhoUnsubscribed(const QSet<QString> &unsubscribed, qint64 logged)
    {
        const int expected = 150 - int(unsubscribed.size());
        const QHash<QString, int> times = offers(expected);
        for (int i = 0; i < 300; ++i) {
            const QString a = to[i];
            EXPECT_EQ(times.value(a), i < 150 || unsubscribed.contains(a) ? 0 : 1) << a.toStdString();
        }
        EXPECT_EQ(offers(expected + 1, 1000).size(), expected);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong(), logged);
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT lower(lqx_to)) FROM sentitems_tbl")).toLongLong(),
                  logged);
        EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    }

    SmtpPeer peer;
    platform::MailClientConfig config;
    QTemporaryDir backups;
    QString backupFile;
    QString keptCopy;
    QStringList to;
};

TEST_F(RestoreAfterMailingTest, NobodyIsOfferedOrMailedAgainAndTheUnsubscribeStays)
{
    const qint64 id =
        openMailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")});
    core::copy_database_to(backupFile); // the mailing is open in the backup

    platform::SmtpSender sender(config);
    const RunReport report = run_mailing(db(), id, sender);
    ASSERT_EQ(report.end, RunReport::Finished);
    ASSERT_EQ(offers(3).size(), 3);
    unsubscribeByReply(QStringLiteral("bob@x.com"));

    restoreAndRestart();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(queue_state(db(), id).sent, 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = 'bob@x.com'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 3);
    const QHash<QString, int> times = offers(5, 1500);
    EXPECT_EQ(times.size(), 3);
    for (auto it = times.begin(); it != times.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // The replaced database stays beside the backups, as it was before the restore.
    EXPECT_EQ(QFileInfo(keptCopy).absolutePath(), QFileInfo(backupFile).absolutePath());
    ASSERT_TRUE(QFileInfo::exists(keptCopy));
}

TEST_F(RestoreAfterMailingTest, TheRestGoesOnceAndNotToWhoUnsubscribedMeanwhile)
{
    SmtpPeer failing;
    ASSERT_TRUE(failing.start({}, {}, {}, {QStringLiteral("--fail-after"), QStringLiteral("1")}));
    const qint64 id =
        openMailing({QStringLiteral("ann@x.com"), QStringLiteral("bob@x.com"), QStringLiteral("cid@x.com")});
    core::copy_database_to(backupFile);

    platform::MailClientConfig atFailing = config;
    atFailing.smtpPort = failing.port();
    {
        platform::SmtpSender sender(atFailing);
        ASSERT_EQ(run_mailing(db(), id, sender).end, RunReport::Failed);
    }
    ASSERT_EQ(failing.received(1).size(), 1); // ann has it
    ASSERT_EQ(queue_state(db(), id).sent, 1);
    unsubscribeByReply(QStringLiteral("cid@x.com"));

    prompts.answer(core::MsgAnswer::Yes); // send the rest now
    prompts.answer(core::MsgAnswer::Ok);  // the one left out is told
    restoreAndRestart();
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_EQ(prompts.messages().first(),
              QStringLiteral("A mailing was interrupted after 1 of 3 mails. Send the remaining mails now?"));
    const QHash<QString, int> times = offers(1);
    EXPECT_EQ(times, (QHash<QString, int>{{QStringLiteral("bob@x.com"), 1}}));
    EXPECT_EQ(queue_state(db(), id).sent, 2);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
}

// The backup was taken while the mailing was being sent, with mails reserved ahead of
// the connection: restored after the mailing went out, it offers and sends nothing.
TEST_F(RestoreAfterMailingTest, ABackupTakenWhileSendingOffersNothingOnceTheMailingWentOut)
{
    QStringList to;
    for (int i = 0; i < 40; ++i)
        to << QStringLiteral("r%1@x.com").arg(i);
    const qint64 id = openMailing(to);
    qint64 reservedInBackup = 0;
    {
        platform::SmtpSender sender(config);
        const RunReport report = run_mailing(db(), id, sender, [&](int n, int) {
            if (n != 5)
                return;
            // The exit's backup, taken from a connection of its own.
            {
                QSqlDatabase other = platform::sql::openSqlite(core::database_path(), QStringLiteral("backup"));
                platform::sql::exec(other, QStringLiteral("VACUUM INTO ?"), {backupFile});
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("backup"));
        });
        ASSERT_EQ(report.end, RunReport::Finished);
    }
    {
        QSqlDatabase b = platform::sql::openSqlite(backupFile, QStringLiteral("backup-read"));
        reservedInBackup =
            platform::sql::count(b, QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE state = 'reserved'"));
        b.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("backup-read"));
    ASSERT_GT(reservedInBackup, 0);
    ASSERT_EQ(offers(40).size(), 40);

    restoreAndRestart();
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(queue_state(db(), id).sent, 40);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), 40);
    const QHash<QString, int> times = offers(41, 1000);
    EXPECT_EQ(times.size(), 40);
    for (auto it = times.begin(); it != times.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

// The send queue of the replaced database has a bad page holding mails that went and
// mails still to go. The log tells those that went; the rest may have gone for all
// the restore can tell, and are asked about before they go again.
TEST_F(RestoreAfterMailingTest, ABadPageInTheSendQueueAsksAboutItsMailsAndSendsNobodyTwiceUnasked)
{
    const qint64 id = halfwayMailing();
    ASSERT_NE(id, 0);
    const LeafPage page = leafHoldingRow(db(), QStringLiteral("send_queue_tbl"), 150);
    ASSERT_LT(page.rowsBefore, 150); // mails that went
    const int lastOnPage = page.rowsBefore + page.rows;
    ASSERT_GT(lastOnPage, 150); // and mails still to go, none of them unsubscribed
    ASSERT_LT(lastOnPage, 200);
    // One of them unsubscribed too: sent again, his mail still does not go; as it may have
    // gone before, it is logged as a mail that may have been sent.
    const QString inDoubtUnsubscribed = to[lastOnPage - 1];
    unsubscribeByReply(inDoubtUnsubscribed);
    damage(page.page);

    prompts.answer(core::MsgAnswer::Ok);  // what could not be carried
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    prompts.answer(core::MsgAnswer::Ok);  // who unsubscribed is left out
    prompts.answer(core::MsgAnswer::Yes); // the mails in doubt: send them
    restoreAndRestart();
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral(": %1 of its mails may already have gone out; you will be asked "
                                                "before they are sent again.")
                                     .arg(lastOnPage - 150)))
        << told[0].toStdString();
    EXPECT_EQ(told[1],
              QStringLiteral("A mailing was interrupted after 150 of 300 mails. Send the remaining mails now?"));
    EXPECT_EQ(told[2], QStringLiteral("2 recipients unsubscribed since the list was made and were left out."));
    EXPECT_EQ(told[3], QStringLiteral("Sending stopped while these mails were in progress; they may already have "
                                      "been delivered:\n\n") +
                           to.mid(150, lastOnPage - 150).join(QLatin1Char('\n')) +
                           QStringLiteral("\n\nSend them again?"));
    expectEveryoneOnceButWhoUnsubscribed(
        {QStringLiteral("r200@x.com"), QStringLiteral("r299@x.com"), inDoubtUnsubscribed}, 298);
    EXPECT_EQ(queue_state(db(), id).sent, 297);
    EXPECT_EQ(queue_row_states(db(), id).value(lastOnPage - 1), QStringLiteral("unconfirmed"));
}

// The log of sent mails of the replaced database has a bad page: the queue still
// tells who had the mail, and the user is told how much of the log is gone.
TEST_F(RestoreAfterMailingTest, ABadPageInTheLogOfSentMailsCostsOnlyItsEntries)
{
    ASSERT_NE(halfwayMailing(), 0);
    const LeafPage page = leafHoldingRow(db(), QStringLiteral("sentitems_tbl"), 75);
    ASSERT_GT(page.rowsBefore, 0);
    ASSERT_LT(page.rowsBefore + page.rows, 150);
    damage(page.page);

    prompts.answer(core::MsgAnswer::Ok);  // what could not be carried
    prompts.answer(core::MsgAnswer::Yes); // send the remaining mails now
    prompts.answer(core::MsgAnswer::Ok);  // who unsubscribed is left out
    restoreAndRestart();
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 3) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("\n- Log of sent mails: up to %1 entries could not be read; the "
                                                "audit does not show those mails.\n")
                                     .arg(page.rows)))
        << told[0].toStdString();
    EXPECT_EQ(told[1],
              QStringLiteral("A mailing was interrupted after 150 of 300 mails. Send the remaining mails now?"));
    EXPECT_EQ(told[2], QStringLiteral("2 recipients unsubscribed since the list was made and were left out."));
    expectEveryoneOnceButWhoUnsubscribed({QStringLiteral("r200@x.com"), QStringLiteral("r299@x.com")},
                                         150 - page.rows + 148);
}

// Blocked addresses whose rows lie on a bad page are read back from the index on them;
// when that is damaged too, the user is told to check them.
TEST_F(RestoreAfterMailingTest, BlockedAddressesOnABadPageComeBackFromTheirIndexOrAreToldAsLost)
{
    for (const bool indexToo : {false, true}) {
        SCOPED_TRACE(indexToo ? "the index damaged too" : "the table's page");
        to.clear();
        for (int i = 0; i < 20; ++i)
            to << QStringLiteral("m%1.r%2@x.com").arg(indexToo).arg(i);
        const qint64 id = openMailing(to);
        core::copy_database_to(backupFile);
        // Since the backup: many unsubscribed, among them two of the mailing.
        for (int i = 0; i < 400; ++i) {
            sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"),
                {QStringLiteral("someone.who.unsubscribed.%1@example.com").arg(i)});
            if (i == 200)
                unsubscribeByReply(to[5]);
        }
        unsubscribeByReply(to[15]);
        const int row = scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE rowid <= (SELECT rowid FROM "
                                              "unsubscribe_tbl WHERE email = ?)"),
                               {to[5]})
                            .toInt();
        const qint64 tablePage = leafHoldingRow(db(), QStringLiteral("unsubscribe_tbl"), row).page;
        const int inIndex =
            scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email <= ?"), {to[5]}).toInt();
        const qint64 indexPage = leafHoldingRow(db(), QStringLiteral("unsubscribe_tbl_email"), inIndex).page;
        ASSERT_NE(tablePage, 0);
        ASSERT_NE(indexPage, 0);
        const qint64 pageSize = pageSizeOf(db());
        core::close_database();
        ASSERT_TRUE(damagePage(core::database_path(), tablePage, pageSize));
        if (indexToo) {
            ASSERT_TRUE(damagePage(core::database_path(), indexPage, pageSize));
        }

        prompts.clear();
        if (indexToo)
            prompts.answer(core::MsgAnswer::Ok); // what could not be carried
        prompts.answer(core::MsgAnswer::No);     // the mailing is not sent now
        prompts.answer(core::MsgAnswer::Yes);    // but kept for later
        restoreAndRestart();
        const QStringList told = prompts.messages();
        ASSERT_EQ(told.size(), indexToo ? 3 : 2) << told.join(QLatin1Char('|')).toStdString();
        if (indexToo) {
            EXPECT_TRUE(told[0].contains(QStringLiteral("\n- Unsubscribe requests: some could not be read. Please "
                                                        "check the blocked addresses in the Subscription Manager "
                                                        "before the next mailing.")))
                << told[0].toStdString();
        }
        // Whatever could be read blocks its address.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = ?"), {to[15]}).toInt(), 1);
        if (!indexToo) {
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 402);
            EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = ?"), {to[5]}).toInt(),
                      1);
            EXPECT_EQ(skip_unsubscribed(db(), id), 2);
        }
        drop_mailing(db(), id);
        core::close_database();
    }
}

} // namespace
