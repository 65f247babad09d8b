/*
 * Tests AutoFetch's tick logic with a fake inbox, then the main window's timer that drives it
 * through the screen registry and a stored interval. The fake's hooks give the interval, report
 * whether the inbox is loaded and visible, and count each load (a fetch) and each unload. Across
 * the tests, an interval of -1 is off, and a fetch comes on the tick where the count reaches the
 * interval, then the inbox is unloaded again. A visible inbox, a running intake or a missing table
 * changes what a tick does, and each case is checked on its own.
 */
#include "core/appflags.h"
#include "core/autofetch.h"
#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "corescreens.h"
#include "platform/screenwait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

using core::AutoFetch;

// The inbox window as the tick sees it.
struct FakeInbox {
    bool loaded = false;
    bool visible = false;
    int fetches = 0;
    int unloads = 0;
    // The hooks capture this, so the FakeInbox must outlive the AutoFetch built from them; each
    // test declares the inbox first for that reason. The interval is read through the pointer on
    // every tick, so a test can change it between ticks.
    AutoFetch::Hooks hooks(int *minutes)
    {
        return {[minutes] { return *minutes; }, [this] { return loaded; }, [this] { return visible; },
                [this] {
                    loaded = true;
                    ++fetches;
                },
                [this] {
                    loaded = false;
                    visible = false;
                    ++unloads;
                }};
    }
};

class AutoFetchTest : public ::testing::Test {
protected:
    // Resets app flags after each test, so the auditor mode set in one test does not leak into the
    // next.
    void TearDown() override { core::reset_app_flags(); }
};

TEST_F(AutoFetchTest, OffNeverFetchesAndDoesNotCount)
{
    int minutes = -1;
    FakeInbox inbox;
    AutoFetch fetch(inbox.hooks(&minutes));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(fetch.tick(), AutoFetch::Tick::Off);
    EXPECT_EQ(inbox.fetches, 0);
    EXPECT_EQ(fetch.count(), 0);
}

// With 6 minutes, ticks 1 to 5 only count. Tick 6 fetches and restarts the count, so the next
// fetch comes at tick 12. Each fetch loads the inbox and then unloads it, which leaves it unloaded
// at the end.
TEST_F(AutoFetchTest, SixFetchesAtTicksSixAndTwelveAndUnloadsAgain)
{
    int minutes = 6;
    FakeInbox inbox;
    AutoFetch fetch(inbox.hooks(&minutes));
    QList<int> fetchedAt;
    for (int t = 1; t <= 13; ++t) {
        if (fetch.tick() == AutoFetch::Tick::Fetched)
            fetchedAt.append(t);
    }
    EXPECT_EQ(fetchedAt, (QList<int>{6, 12}));
    EXPECT_EQ(inbox.fetches, 2);
    EXPECT_EQ(inbox.unloads, 2);
    EXPECT_FALSE(inbox.loaded);
}

// With 2 minutes, the first tick counts to 1. The second tick is due, but the inbox is shown, so
// it answers InboxOpen, resets the count to 0, neither loads nor unloads, and clears auditor mode.
TEST_F(AutoFetchTest, VisibleInboxSkipsTheDueFetchRestartsTheCountAndClearsAuditorMode)
{
    int minutes = 2;
    FakeInbox inbox;
    inbox.loaded = inbox.visible = true;
    core::set_auditor_mode(true);
    AutoFetch fetch(inbox.hooks(&minutes));
    EXPECT_EQ(fetch.tick(), AutoFetch::Tick::Counting);
    EXPECT_EQ(fetch.tick(), AutoFetch::Tick::InboxOpen);
    EXPECT_EQ(fetch.count(), 0);
    EXPECT_EQ(inbox.fetches, 0);
    EXPECT_EQ(inbox.unloads, 0); // the open window stays
    EXPECT_FALSE(core::auditor_mode());
}

// Five ticks count to 5 under a 10-minute interval. Lowering the interval to 3 makes the sixth
// tick due at once, since the count is already past it, and the count restarts at 0.
TEST_F(AutoFetchTest, LoweringTheIntervalBelowTheCountFetchesAtOnce)
{
    int minutes = 10;
    FakeInbox inbox;
    AutoFetch fetch(inbox.hooks(&minutes));
    for (int i = 0; i < 5; ++i)
        fetch.tick();
    minutes = 3;
    EXPECT_EQ(fetch.tick(), AutoFetch::Tick::Fetched);
    EXPECT_EQ(fetch.count(), 0);
}

TEST_F(AutoFetchTest, TicksDuringARunningIntakeAreIgnored)
{
    int minutes = 1;
    FakeInbox inbox;
    AutoFetch fetch(inbox.hooks(&minutes));
    {
        // While the IntakeRun guard lives, a tick answers Busy and adds nothing to the count. Once
        // the guard goes out of scope, the first tick fetches, because the interval is 1.
        core::IntakeRun running;
        EXPECT_EQ(fetch.tick(), AutoFetch::Tick::Busy);
        EXPECT_EQ(fetch.count(), 0);
    }
    EXPECT_FALSE(core::intake_running());
    EXPECT_EQ(fetch.tick(), AutoFetch::Tick::Fetched);
    EXPECT_EQ(inbox.fetches, 1);
}

class MainWindowFetchTest : public CoreScreens {};

TEST_F(MainWindowFetchTest, TheMainWindowsTimerLoadsTheInboxThroughTheRegistryAndUnloadsIt)
{
    // made counts how often the fake mailfrm is created. At 2 minutes, the second call of
    // Timer1_Timer creates it, and it is unloaded again afterwards.
    int made = 0;
    fakeForm(QStringLiteral("mailfrm"), &made);
    sql(QStringLiteral("UPDATE autofetch SET minutes = 2"));
    auto *window = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Timer1->interval(), 10000);
    EXPECT_TRUE(window->Timer1->isActive());

    window->Timer1_Timer();
    EXPECT_EQ(made, 0);
    window->Timer1_Timer();
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(core::Screens::isLoaded(QStringLiteral("mailfrm")));

    // The stored value changes take effect on the next tick: off stops it.
    sql(QStringLiteral("UPDATE autofetch SET minutes = -1"));
    for (int i = 0; i < 4; ++i)
        window->Timer1_Timer();
    EXPECT_EQ(made, 1);
}

// Long work on the screen thread (an export, a filter, a report's layout, a map's save, a
// mail list's generation) handles pending events as it goes: the main window's timer ticks
// meanwhile, and the fetch it would start (which writes to the database) waits until the
// work is done, then comes at a tick of its own.
TEST_F(MainWindowFetchTest, TheTimersFetchNeverRunsInsideOtherWork)
{
    int made = 0;
    fakeForm(QStringLiteral("mailfrm"), &made);
    sql(QStringLiteral("UPDATE autofetch SET minutes = 1"));
    auto *window = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    ASSERT_NE(window, nullptr);
    window->Timer1->setInterval(20);
    window->Timer1->start();
    bool working = true;
    int ticksInside = 0;
    // Counts only the timeouts that fire while the simulated work is still running.
    QObject::connect(window->Timer1, &QTimer::timeout, [&] { ticksInside += working ? 1 : 0; });
    int madeInside = 0;
    QElapsedTimer work;
    work.start();
    while (work.elapsed() < 600) {
        QThread::msleep(5); // a step of the work
        // Lets the timer fire in the middle of the work. madeInside keeps the highest fetch count
        // seen during that time.
        platform::ScreenWait::handlePending();
        madeInside = std::max(madeInside, made);
    }
    working = false;
    EXPECT_GT(ticksInside, 0) << "the timer never ticked inside the work";
    EXPECT_EQ(madeInside, 0) << "the fetch ran inside the work";
    // qWaitFor keeps handling events after the work ends, until the fetch arrives or 5 seconds
    // pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return made > 0; }, 5000)) << "no fetch came after the work";
}

TEST_F(MainWindowFetchTest, AMissingTableIsReportedOnceAndTheTimerGoesOn)
{
    auto *window = core::Screens::load<core::menuFrm>(QStringLiteral("menuFrm"));
    sql(QStringLiteral("DROP TABLE autofetch"));
    window->Timer1_Timer();
    window->Timer1_Timer();
    // Two ticks over the dropped table give two messages, so the error is reported once. The timer
    // is still running afterwards.
    EXPECT_EQ(prompts.messages().size(), 2); // description and number, once
    EXPECT_TRUE(window->Timer1->isActive());
}

} // namespace
