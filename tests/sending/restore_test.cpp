#include "core/backup.h"
#include "core/database.h"
#include "core/settings.h"
#include "core/unsubsettings.h"
#include "intake/unsubscribe.h"
#include "platform/clock.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"
#include "sending/sendqueue.h"
#include "sending/ui/newmail.h"
#include "sending/unsubdata.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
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
        ASSERT_TRUE(peer.start());
        platform::MailClientConfig c;
        c.maildir = home();
        c.smtpHost = QStringLiteral("127.0.0.1");
        c.smtpPort = peer.port();
        c.fromAddress = QStringLiteral("news@acme.com");
        c.save();
        config = c;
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
        MailingSpec spec;
        spec.list = true;
        spec.body = QStringLiteral("Our offer. Reply with Keyword Entry no: to stop.");
        for (const QString &a : to)
            spec.rows.append({a, QStringLiteral("Offer"), QStringLiteral("Dear")});
        return prepare_mailing(db(), spec, config.fromAddress);
    }

    // The recipient answers as the mail asks him to, with his mail program's "Re:".
    void unsubscribeByReply(const QString &address)
    {
        platform::MailItem m;
        m.senderAddress = address;
        m.toAddress = QStringLiteral("news@acme.com");
        m.subject = QStringLiteral("Re: UNSUBSCRIBE ") + entry_number_of(db(), address);
        m.received = platform::Clock::now();
        m.messageId = QStringLiteral("<u1@x.com>");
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
        const QString kept = core::restore_database(backupFile);
        ASSERT_FALSE(kept.isEmpty());
        keptCopy = kept;
        ASSERT_TRUE(core::open_database());
        offer_unfinished_mailings();
    }

    SmtpPeer peer;
    platform::MailClientConfig config;
    QTemporaryDir backups;
    QString backupFile;
    QString keptCopy;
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

} // namespace
