#include "core/aside.h"
#include "platform/asidedelivery.h"
#include "platform/mailsender.h"
#include "platform/screenwait.h"
#include "support/peers.h"
#include "support/programending.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace platform;

namespace {

class AsideTest : public TestHome {};

OutgoingMail offer()
{
    OutgoingMail m;
    m.to = {QStringLiteral("ann@client.example")};
    m.subject = QStringLiteral("Offer");
    m.textBody = QStringLiteral("x");
    return m;
}

} // namespace

// The screen thread hands a mail over aside and goes on with its events; when the program
// ends meanwhile, the mail is broken off at once rather than waited for, and what must follow
// it still runs, among the end's last steps.
TEST_F(AsideTest, TheProgramsEndBreaksOffAMailHandedOverAside)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.start({}, {}, {}, {QStringLiteral("--hang-at"), QStringLiteral("1")}));
    auto sender = std::make_shared<SmtpSender>(smtpConfig(peer.port(), QStringLiteral("office@lumen.example"), home()));
    auto out = std::make_shared<SendOutcome>();
    QElapsedTimer sinceEnd;
    qint64 followedAfter = -1;
    bool reacted = false;
    QObject window;
    programending::runInApplicationLoop([&] {
        core::run_aside(
            core::JobStage::Mail,
            [out, sender](std::stop_token stop) mutable { *out = deliverInTurn(offer(), std::move(sender), stop); },
            &window, [&] { reacted = true; }, [&] { followedAfter = sinceEnd.isValid() ? sinceEnd.elapsed() : -2; });
        // The program ends (as closing the main window does) once the server holds the mail.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.received(1, 0).isEmpty(); }, 30000));
        sinceEnd.start();
    });

    ASSERT_GE(followedAfter, 0) << "what follows the mail ran too soon or never: " << out->text.toStdString();
    EXPECT_LT(followedAfter, 10000); // the server itself would be given up on only after a minute
    EXPECT_FALSE(reacted) << "a window reacted once the main loop had ended";
    EXPECT_EQ(out->kind, SendOutcome::Unknown);
    EXPECT_TRUE(out->text.contains(QStringLiteral("stopped"))) << out->text.toStdString();
}

// A window closed while its work runs: the work goes on with what it owns, what must follow
// it runs, and the window's reaction is dropped; a window still open reacts, after that.
TEST_F(AsideTest, AClosedWindowsReactionIsDroppedAndWhatFollowsTheWorkStillRuns)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed meanwhile" : "still open");
        auto window = std::make_unique<QObject>();
        std::atomic<bool> release{false};
        auto used = std::make_shared<int>(7);
        int seen = 0;
        QStringList order;
        core::run_aside(
            core::JobStage::Mail,
            [used, &release, &seen](std::stop_token) {
                while (!release)
                    QThread::msleep(5);
                seen = *used;
            },
            window.get(), [&] { order << QStringLiteral("then"); }, [&] { order << QStringLiteral("after"); });
        used.reset();
        if (closed)
            window.reset();
        release = true;
        ASSERT_TRUE(QTest::qWaitFor([] { return core::aside_underway() == 0; }, 30000));
        EXPECT_EQ(seen, 7);
        EXPECT_EQ(order, closed ? QStringList{QStringLiteral("after")}
                                : (QStringList{QStringLiteral("after"), QStringLiteral("then")}));
    }
}

// A job that ends while other work on the screen thread handles events meanwhile (an export,
// a save) is taken up once that work is over, not inside it.
TEST(AsideLanding, WaitsForOtherWorkThatHandlesEventsMeanwhile)
{
    QObject window;
    std::atomic_bool workDone = false;
    bool reacted = false;
    bool reactedInside = false;
    core::run_aside(
        core::JobStage::Transfers, [&](std::stop_token) { workDone = true; }, &window, [&] { reacted = true; });
    // The other work goes on for a while after the job has ended.
    QElapsedTimer sinceDone;
    while (!sinceDone.isValid() || sinceDone.elapsed() < 300) {
        platform::ScreenWait::handlePending();
        reactedInside = reactedInside || reacted;
        if (workDone && !sinceDone.isValid())
            sinceDone.start();
        QThread::msleep(2);
    }
    EXPECT_FALSE(reactedInside);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reacted; }, 10000));
}
