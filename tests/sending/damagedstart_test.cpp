#include "core/appflags.h"
#include "core/database.h"
#include "core/programend.h"
#include "core/programtables.h"
#include "core/restoring/backup.h"
#include "core/settings.h"
#include "core/ui/register.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "core/unsubsettings.h"
#include "intake/mailtable.h"
#include "offermailing.h"
#include "platform/mailsender.h"
#include "platform/sqldb.h"
#include "sending/queuerows.h"
#include "sending/sendqueue.h"
#include "sending/ui/register.h"
#include "sending/unsubdata.h"
#include "support/damagedpage.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace sending;
using core::Screens;

namespace {

const QStringList kCarried = {"unsubscribe_tbl",  "unsub_entryno",  "match_tbl",       "sentitems_tbl",
                              "send_mailing_tbl", "send_queue_tbl", "lq_deleted_mail", "lq_unsub_request",
                              "lq_mail_identity", "unsub_detail"};

// The program started on a database a crash damaged after a mailing: the restore is
// offered whatever the damage, and what happened since the backup comes over as far as
// it can be read; the rest is told.
class DamagedStartTest : public TestHome {
protected:
    void SetUp() override
    {
        TestHome::SetUp();
        Screens::reset();
        core::reset_app_flags();
        core::set_program_end_handler([this](int) { ++ends; });
        core::register_screens();
        register_screens();
        ASSERT_TRUE(peer.start());
        config = smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home());
        config.save();
        QDir().mkpath(backups.filePath(QStringLiteral("data")));
        QDir().mkpath(backups.filePath(QStringLiteral("html")));
        core::save_setting(QStringLiteral("backup"), backups.path());
        backupFile = backups.filePath(QStringLiteral("data/LumenquillWizard.mdb"));
        sql(QStringLiteral("UPDATE install_tbl SET install = -1"));
    }
    void TearDown() override
    {
        Screens::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        core::set_program_end_handler(nullptr);
        core::reset_app_flags();
        TestHome::TearDown();
    }

    // Backed up, then a mailing to 60 went out whole, three readers unsubscribed and a
    // mail was deleted in the inbox.
    void mailingSinceTheBackup()
    {
        write_unsub_detail(db(), default_unsub_detail(db()));
        // Requests were met before: the table of them is listed, on a leaf of its own.
        core::ensure_unsub_request_table(db());
        // The maps of the user's mail formats, each with its contact table: the table list
        // has leaves listing only them.
        for (int i = 0; i < 30; ++i)
            platform::sql::cloneTable(db(), QStringLiteral("model_tbl"),
                                      QStringLiteral("Enquiries from form %1").arg(i));
        platform::sql::cloneTable(db(), QStringLiteral("model_for_first"), QStringLiteral("Sales"));
        sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES ('Sales', 'sales@acme.com', "
                           "'Sales')"));
        sql(QStringLiteral("INSERT INTO Sales (lqx_Email, lqx_subject, lqx_recdate, lqx_body) VALUES "
                           "('ann@y.com', 'Enquiry', '2024-03-01 10:00:00', 'Hello')"));
        core::copy_database_to(backupFile);
        intake::remember_deleted(QStringLiteral("Sales"), 1);
        sql(QStringLiteral("DELETE FROM Sales WHERE message_id = 1"));
        for (int i = 0; i < 60; ++i)
            to << QStringLiteral("r%1@x.com").arg(i);
        assign_entry_numbers(db(), to);
        for (const QString &a : to)
            given.insert(entry_number_of(db(), a));
        mailing = openOfferMailing(db(), to, config.fromAddress);
        platform::SmtpSender sender(config);
        ASSERT_EQ(run_mailing(db(), mailing, sender).end, RunReport::Finished);
        ASSERT_EQ(peer.received(60).size(), 60);
        for (const int i : {3, 30, 59})
            sql(QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"), {to[i]});
    }

    // The start as the program makes it, the offer accepted and the backup chosen.
    bool startAcceptingTheRestore()
    {
        prompts.answer(core::MsgAnswer::Yes);
        prompts.answerPath(backupFile);
        const bool started = core::Main();
        if (started)
            core::run_start_tasks();
        return started;
    }

    int ends = 0;
    SmtpPeer peer;
    platform::MailClientConfig config;
    QTemporaryDir backups;
    QString backupFile;
    QStringList to;
    QSet<QString> given;
    qint64 mailing = 0;
};

TEST_F(DamagedStartTest, ALeafOfTheTableListOverwrittenIsOfferedARestoreThatCarriesEverything)
{
    mailingSinceTheBackup();
    // A leaf listing only the maps' tables, before leaves listing tables a restore carries.
    const qint64 leaf = tableListLeafBefore(db(), kCarried);
    ASSERT_NE(leaf, 0);
    const qint64 pageSize = pageSizeOf(db());
    core::close_database();
    ASSERT_TRUE(damagePage(core::database_path(), leaf, pageSize));

    ASSERT_TRUE(startAcceptingTheRestore());
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The database mailapp.mdb is damaged ("))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("Would you like to restore it from a backup?")));
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("menuFrm")));
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(core::database_damage(), QString());

    // Everything since the backup came over.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT lower(lqx_to)) FROM sentitems_tbl")).toInt(), 60);
    EXPECT_EQ(queue_state(db(), mailing).sent, 60);
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toInt(), 60);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM lq_deleted_mail")).toInt(), 1);
    EXPECT_EQ(assign_entry_numbers(db(), {QStringLiteral("new@y.com")}), 1);
    EXPECT_FALSE(given.contains(entry_number_of(db(), QStringLiteral("new@y.com"))));
}

// A crash that leaves the file cut short: the restore is offered, what lies before the
// cut comes over, and whatever of the mailing's facts lay beyond it is told.
TEST_F(DamagedStartTest, AFileCutToHalfItsSizeIsOfferedARestoreAndWhatItLostIsTold)
{
    mailingSinceTheBackup();
    core::close_database();
    QFile live(core::database_path());
    const qint64 size = live.size();
    ASSERT_TRUE(live.resize(size / 2));

    ASSERT_TRUE(startAcceptingTheRestore());
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 2) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The database mailapp.mdb is damaged ("))) << told[0].toStdString();
    EXPECT_TRUE(
        told[1].startsWith(QStringLiteral("Not everything that happened since the backup could be carried over")))
        << told[1].toStdString();
    EXPECT_TRUE(Screens::isVisible(QStringLiteral("menuFrm")));
    EXPECT_EQ(core::database_damage(), QString());

    // Nothing is lost untold: each fact came over or its loss is in the message.
    const QRegularExpression logLost(QStringLiteral("Log of sent mails: up to (\\d+) entries could not be read"));
    const QRegularExpressionMatch m = logLost.match(told[1]);
    const int logged = scalar(QStringLiteral("SELECT count(DISTINCT lower(lqx_to)) FROM sentitems_tbl")).toInt();
    if (m.hasMatch()) {
        EXPECT_GE(logged + m.captured(1).toInt(), 60) << told[1].toStdString();
    } else if (!told[1].contains(QStringLiteral("Log of sent mails: some entries could not be read"))) {
        EXPECT_EQ(logged, 60) << told[1].toStdString();
    }
    if (!told[1].contains(QStringLiteral("Unsubscribe requests: "))) {
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM unsubscribe_tbl")).toInt(), 3) << told[1].toStdString();
    }
    EXPECT_EQ(assign_entry_numbers(db(), {QStringLiteral("new@y.com")}), 1);
    if (!told[1].contains(QStringLiteral("may be given out again"))) {
        EXPECT_FALSE(given.contains(entry_number_of(db(), QStringLiteral("new@y.com")))) << told[1].toStdString();
    }
    // Nobody is mailed again: the mailing went out whole.
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    EXPECT_EQ(peer.received(61, 0).size(), 60);
}

// A mailing whose one recipient the server deferred (452) while it took the rest, then the
// exit's backup, then a crash damaged the file: cut short, or cut so short that nothing of
// it can be read.
class DeferredThenDamagedTest : public DamagedStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeferredThenDamagedTest, ADeferralStaysADeferralWhereTheLogTellsNothingWentSince)
{
    const bool nothingRead = GetParam();
    SmtpPeer deferring;
    ASSERT_TRUE(deferring.start({}, {}, {}, {QStringLiteral("--defer-rcpt"), QStringLiteral("full")}));
    write_unsub_detail(db(), default_unsub_detail(db()));
    for (int i = 0; i < 60; ++i)
        to << (i == 30 ? QStringLiteral("full@x.com") : QStringLiteral("r%1@x.com").arg(i));
    assign_entry_numbers(db(), to);
    mailing = openOfferMailing(db(), to, config.fromAddress);
    platform::MailClientConfig atDeferring = config;
    atDeferring.smtpPort = deferring.port();
    {
        platform::SmtpSender sender(atDeferring);
        const RunReport report = run_mailing(db(), mailing, sender);
        ASSERT_EQ(report.end, RunReport::Finished);
        ASSERT_EQ(report.deferred.size(), 1);
    }
    ASSERT_EQ(deferring.received(59).size(), 59);
    ASSERT_EQ(queue_row_states(db(), mailing).value(30), QStringLiteral("deferred"));
    const qint64 pageSize = pageSizeOf(db());
    core::copy_database_to(backupFile);
    core::close_database();
    QFile live(core::database_path());
    ASSERT_TRUE(live.resize(nothingRead ? 2 * pageSize : live.size() / 2));

    prompts.answer(core::MsgAnswer::Yes); // restore it from a backup
    prompts.answerPath(backupFile);
    prompts.answer(core::MsgAnswer::Ok);  // what could not be carried
    prompts.answer(core::MsgAnswer::No);  // send the remaining mails now: not yet
    prompts.answer(core::MsgAnswer::Yes); // keep them for later
    ASSERT_TRUE(core::Main());
    core::run_start_tasks();
    const QString told = prompts.messages().join(QLatin1Char('|'));
    // A mail in doubt leaves the mailing interrupted; one still deferred is offered as deferred.
    EXPECT_TRUE(told.contains(nothingRead
                                  ? QStringLiteral("A mailing was interrupted after 59 of 60 mails.")
                                  : QStringLiteral("A mailing of 60 mails ended with 1 mail deferred by the mail "
                                                   "server (59 sent).")))
        << told.toStdString();
    if (nothingRead) {
        // Nothing tells whether a later Send took it since the backup: the user is asked.
        EXPECT_TRUE(told.contains(QStringLiteral("Nothing could be read from the replaced database")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("1 of its mails may already have gone out"))) << told.toStdString();
        EXPECT_EQ(mails_in_doubt(db(), mailing), QStringList{QStringLiteral("full@x.com")});
        return;
    }
    // The server said it did not take it, and the log, whole, says no Send took it since.
    EXPECT_FALSE(told.contains(QStringLiteral("may already have gone out"))) << told.toStdString();
    EXPECT_TRUE(mails_in_doubt(db(), mailing).isEmpty());
    EXPECT_EQ(queue_row_states(db(), mailing).value(30), QStringLiteral("deferred"));
    EXPECT_EQ(queue_state(db(), mailing).pending, 1);
    // The next Send delivers it, and only it.
    {
        platform::SmtpSender sender(config);
        ASSERT_EQ(run_mailing(db(), mailing, sender).end, RunReport::Finished);
    }
    const QList<ReceivedMail> again = peer.received(2, 1000);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].rcptTo, QStringList{QStringLiteral("full@x.com")});
}

INSTANTIATE_TEST_SUITE_P(Damage, DeferredThenDamagedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("NothingRead") : std::string("CutToHalf");
                         });

} // namespace
