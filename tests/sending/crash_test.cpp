#include "platform/mailsender.h"
#include "platform/sqldb.h"
#include "sending/sendqueue.h"
#include "support/peers.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QThread>

using namespace sending;

namespace {

// The sending process of the test below: runs a mailing until it is killed.
TEST(KilledSendChild, RunsTheMailingItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_SEND_CHILD_DB"))
        GTEST_SKIP() << "run by KilledSendTest in a process of its own";
    QSqlDatabase db = platform::sql::openSqlite(qEnvironmentVariable("LQ_SEND_CHILD_DB"), QStringLiteral("child"));
    platform::MailClientConfig c;
    c.smtpHost = QStringLiteral("127.0.0.1");
    c.smtpPort = qEnvironmentVariableIntValue("LQ_SEND_CHILD_PORT");
    c.fromAddress = QStringLiteral("news@acme.com");
    platform::SmtpSender sender(c);
    run_mailing(db, qEnvironmentVariable("LQ_SEND_CHILD_MAILING").toLongLong(), sender,
                [](int, int) { QThread::msleep(5); });
}

class KilledSendTest : public TestHome {};

TEST_F(KilledSendTest, TheRestIsSentOnceAndTheFewMailsInDoubtAreNamed)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start());
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Body");
    QStringList to;
    for (int i = 0; i < 150; ++i) {
        to << QStringLiteral("r%1@x.com").arg(i);
        spec.rows.append({to.last(), QStringLiteral("Offer"), QStringLiteral("Dear")});
    }
    const qint64 id = prepare_mailing(db(), spec, QString());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LQ_SEND_CHILD_DB"), homeFile(QStringLiteral("mailapp.mdb")));
    env.insert(QStringLiteral("LQ_SEND_CHILD_PORT"), QString::number(peer.port()));
    env.insert(QStringLiteral("LQ_SEND_CHILD_MAILING"), QString::number(id));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KilledSendChild.RunsTheMailingItIsGiven")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_GE(peer.received(40, 20000).size(), 40);
    child.kill();
    child.waitForFinished();

    const QueueState after = queue_state(db(), id);
    EXPECT_GT(after.pending, 0);
    EXPECT_GE(after.attempting, 1);
    EXPECT_LE(after.attempting, 16); // those marked ahead while a commit ran
    const QStringList doubt = mails_in_doubt(db(), id);
    EXPECT_EQ(doubt.size(), after.attempting);
    ASSERT_EQ(unfinished_mailings(db()).size(), 1);

    resolve_doubt(db(), id, false);
    platform::MailClientConfig c;
    c.smtpHost = QStringLiteral("127.0.0.1");
    c.smtpPort = peer.port();
    c.fromAddress = QStringLiteral("news@acme.com");
    platform::SmtpSender sender(c);
    EXPECT_EQ(run_mailing(db(), id, sender).end, RunReport::Finished);

    const QList<ReceivedMail> got = peer.received(150 - int(doubt.size()), 20000);
    QHash<QString, int> times;
    for (const ReceivedMail &m : got)
        ++times[m.rcptTo.join(QLatin1Char(','))];
    for (const QString &a : to) {
        if (doubt.contains(a))
            EXPECT_LE(times.value(a), 1) << a.toStdString();
        else
            EXPECT_EQ(times.value(a), 1) << a.toStdString();
    }
    EXPECT_TRUE(unfinished_mailings(db()).isEmpty());
    // Every accepted mail is logged once.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toLongLong(),
              scalar(QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE state = 'sent'")).toLongLong());
}

} // namespace
