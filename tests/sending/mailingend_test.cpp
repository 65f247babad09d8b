#include "contacttablefixture.h"

#include "core/ui/screens.h"
#include "core/unsubsettings.h"
#include "dbmanager/exportjob.h"
#include "dbmanager/ui/exportwaitbox.h"
#include "offermailing.h"
#include "platform/mailsender.h"
#include "sending/sendbatch.h"
#include "sending/sendqueue.h"
#include "sending/ui/newmail.h"
#include "sending/ui/register.h"
#include "support/peers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace sending;

namespace {

class MailingEndTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        register_screens();
        core::switch_unsubscribe_requests_on(db(), QDate(2024, 3, 1));
    }
    void TearDown() override
    {
        core::Screens::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SendBatch::stopAllWorkers();
        EXPECT_TRUE(SendBatch::waitForWorkers(60000));
        ContactTableTest::TearDown();
    }
    static QStringList rcpts(const QList<ReceivedMail> &mails)
    {
        QStringList out;
        for (const ReceivedMail &m : mails)
            out << m.rcptTo.join(QLatin1Char(','));
        return out;
    }
};

} // namespace

// The start resumes a mailing and the user exports a table meanwhile, an export whose rows come
// slowly and whose wait box lets the windows repaint. The run ends during the export: what
// follows its end (the report of its refusal, the offer of the next mailing and that mailing's
// run) comes once the export is over, not inside it.
TEST_F(MailingEndTest, ARunEndingDuringAnExportIsTakenUpAfterTheExport)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, QStringLiteral("bad")));
    smtpConfig(peer.port(), QStringLiteral("news@acme.com"), home()).save();
    const qint64 first = openOfferMailing(db(), {QStringLiteral("a@x.com"), QStringLiteral("bad@x.com")},
                                          QStringLiteral("news@acme.com"));
    const qint64 second = openOfferMailing(db(), {QStringLiteral("c@x.com")}, QStringLiteral("news@acme.com"));
    makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name")});
    for (const char *name : {"Ann", "Bob", "Cid"})
        addRow(QStringLiteral("Enquiry"), {{QStringLiteral("Name"), QString::fromLatin1(name)}});

    prompts.answer(core::MsgAnswer::Yes); // send the first mailing's remaining mails now
    prompts.answer(core::MsgAnswer::Ok);  // its refusal, told at its end
    prompts.answer(core::MsgAnswer::Yes); // and the second's, offered once the first has ended
    offer_unfinished_mailings();
    ASSERT_EQ(prompts.messages().size(), 1);
    ASSERT_EQ(SendBatch::runsUnderWay(), 1);

    dbmanager::tempmsg_frm waitBox;
    dbmanager::ExportJob job;
    job.table = QStringLiteral("Enquiry");
    job.fields = {QStringLiteral("Name")};
    job.target = homeFile(QStringLiteral("enquiry.txt"));
    job.append = false;
    bool held = false;
    job.progress = [&](qint64 done, qint64 total) {
        waitBox.showProgress(done, total);
        if (held)
            return;
        held = true;
        // The rows come slowly: the export goes on until the run has ended and its worker has
        // handed back its result, and a while after, repainting as it goes.
        const auto busy = [&] {
            waitBox.showProgress(done, total);
            QThread::msleep(5);
        };
        while (SendBatch::runsUnderWay() > 0 || !SendBatch::waitForWorkers(0))
            busy();
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 300)
            busy();
    };
    ASSERT_EQ(dbmanager::run_export(dbmanager::ExportFileType::Text, job), dbmanager::ExportEnd::Completed);
    ASSERT_TRUE(held);

    // The export is over: the run has ended, and nothing of its end has happened yet.
    const QStringList toldDuringTheExport = prompts.messages();
    const int mailsDuringTheExport = int(peer.received(1).size());
    const QueueState secondDuringTheExport = queue_state(db(), second);
    EXPECT_EQ(toldDuringTheExport.size(), 1) << toldDuringTheExport.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(mailsDuringTheExport, 1);
    EXPECT_EQ(secondDuringTheExport.sent, 0);

    // From the main loop, after the export: the refusal is told, the next mailing offered and sent.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return unfinished_mailings(db()).isEmpty() && SendBatch::runsUnderWay() == 0; }, 60000));
    ASSERT_TRUE(SendBatch::waitForWorkers(30000));
    QCoreApplication::processEvents();
    const QStringList told = prompts.messages();
    ASSERT_EQ(told.size(), 3) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[1].contains(QStringLiteral("bad@x.com"))) << told[1].toStdString();
    EXPECT_TRUE(told[2].startsWith(QStringLiteral("A mailing was interrupted"))) << told[2].toStdString();
    EXPECT_EQ(rcpts(peer.received(2)), (QStringList{QStringLiteral("a@x.com"), QStringLiteral("c@x.com")}));
    EXPECT_EQ(queue_state(db(), first).pending, 0);
    EXPECT_EQ(queue_state(db(), second).sent, 1);
}
