#include "core/database.h"
#include "core/singleinstance.h"
#include "core/ui/screens.h"
#include "core/ui/startup.h"
#include "platform/programfolder.h"
#include "sending/sendbatch.h"
#include "sending/sendqueue.h"
#include "sending/ui/register.h"
#include "support/childcase.h"
#include "support/linkedfolder.h"
#include "support/peers.h"
#include "support/scriptedprompts.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <iostream>

using namespace sending;

namespace {

// The second program, started on the folder it is given as the program starts: its
// screens registered, every question answered Yes (a mailing offered as interrupted
// resumed), the loop ended as soon as it runs.
TEST(SecondProgramChild, StartsOnTheFolderItIsGiven)
{
    if (qEnvironmentVariableIsEmpty("LQ_SECOND_CHILD"))
        GTEST_SKIP() << "run by SecondProgramTest in a process of its own";
    ScriptedPrompts prompts;
    for (int i = 0; i < 10; ++i)
        prompts.answer(core::MsgAnswer::Yes);
    core::Prompts::install(&prompts);
    register_screens();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    const int status = core::run_program(*qApp, [] { platform::ProgramFolder::ensureLaidOut(); });
    std::cout << "second program told: " << prompts.messages().join(QLatin1Char('|')).toStdString() << std::endl;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Another instance of this program is already running")});
    core::Screens::unloadAll();
    core::Prompts::install(nullptr);
}

using linkedfolder::folderState;

class SecondProgramTest : public TestHome {};

// A second program folder on the first's database, by a symbolic link and by a hard-linked
// copy of the folder (as snapshot backups make, before the first started), started while the
// first sends a mailing: each start refused with the message, nothing written in its folder,
// every person mailed once.
TEST_F(SecondProgramTest, ASecondProgramOnTheDatabaseOfAProgramSendingAMailingIsRefused)
{
    QTemporaryDir elsewhere;
    const QString linked = QDir(elsewhere.path()).filePath(QStringLiteral("linked"));
    const QString copied = QDir(elsewhere.path()).filePath(QStringLiteral("copied"));
    ASSERT_EQ(linkedfolder::secondFolderOn(home(), linkedfolder::DatabaseLink::Symbolic, linked), linked);

    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--slow-mail"), QStringLiteral("0.5")}));
    MailingSpec spec;
    spec.list = true;
    spec.body = QStringLiteral("Body");
    QStringList to;
    for (int i = 0; i < 8; ++i) {
        to << QStringLiteral("p%1@x.com").arg(i);
        spec.rows.append({to.last(), QStringLiteral("Offer"), QStringLiteral("Dear")});
    }
    const qint64 id = prepare_mailing(db(), spec, QString());
    core::close_database();
    ASSERT_EQ(linkedfolder::secondFolderOn(home(), linkedfolder::DatabaseLink::HardLinkedFolder, copied), copied);

    // The first program holds its database and sends.
    core::SingleInstance first(home());
    ASSERT_TRUE(first.acquire());
    SendBatch batch(id, smtpConfig(peer.port(), QStringLiteral("news@acme.com")));
    batch.start();
    ASSERT_EQ(peer.received(1).size(), 1) << "the mailing never got under way";

    for (const QString &second : {linked, copied}) {
        SCOPED_TRACE(second.toStdString());
        const QStringList before = folderState(second);
        EXPECT_EQ(runChildCase(QStringLiteral("SecondProgramChild.StartsOnTheFolderItIsGiven"),
                               {{QStringLiteral("LQ_SECOND_CHILD"), QStringLiteral("1")},
                                {QStringLiteral("LUMENQUILL_HOME"), second}}),
                  ChildEnd::Passed);
        EXPECT_EQ(folderState(second), before);
    }
    EXPECT_TRUE(batch.running()) << "the second starts were not made while the first sent";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !batch.running(); }, 60000));
    ASSERT_TRUE(SendBatch::waitForWorkers(30000));
    QStringList accepted = peer.recipientsAccepted();
    accepted.sort();
    EXPECT_EQ(accepted, to);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM sentitems_tbl")).toInt(), to.size());
}

} // namespace
