#include "core/screentask.h"
#include "support/programending.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void settle()
{
    const QDeadlineTimer deadline(20000);
    while (core::aside_underway() > 0 && !deadline.hasExpired())
        QTest::qWait(5);
    QCoreApplication::processEvents();
}

// Counts how many of it are alive: a dropped chain takes its locals with it.
struct Local {
    explicit Local(int *alive) : m_alive(alive) { ++*m_alive; }
    ~Local() { --*m_alive; }
    Local(const Local &) = delete;
    Local &operator=(const Local &) = delete;
    int *m_alive;
};

core::ScreenTask<int> twice(QObject *context, int n, std::vector<std::string> *steps, int *alive)
{
    const Local local(alive);
    int result = 0;
    steps->push_back("child before");
    co_await core::aside(
        core::JobStage::Transfers, [&](std::stop_token) { result = 2 * n; }, context);
    steps->push_back("child after");
    co_return result;
}

core::ScreenTask<> outer(QObject *context, std::vector<std::string> *steps, int *alive, int *got)
{
    const Local local(alive);
    steps->push_back("outer before");
    const int a = co_await twice(context, 3, steps, alive);
    const int b = co_await twice(context, a, steps, alive);
    *got = b;
    steps->push_back("outer after");
}

core::ScreenTask<bool> failing(QObject *context)
{
    co_await core::aside(
        core::JobStage::Transfers, [](std::stop_token) {}, context);
    throw std::runtime_error("refused");
}

core::ScreenTask<> catching(QObject *context, std::string *caught)
{
    try {
        co_await failing(context);
    } catch (const std::runtime_error &e) {
        *caught = e.what();
    }
}

} // namespace

// A chain of screen work goes on from the main loop after each wait, in order, each awaited
// task handing its value up; nobody holds the outer task, and it and its locals go at its end.
TEST(ScreenTask, AChainGoesOnAfterEachWaitAndItsLocalsGoAtItsEnd)
{
    QObject window;
    std::vector<std::string> steps;
    int alive = 0;
    int got = 0;
    outer(&window, &steps, &alive, &got);
    EXPECT_EQ(steps, (std::vector<std::string>{"outer before", "child before"}));
    EXPECT_EQ(alive, 2);
    settle();
    EXPECT_EQ(got, 12);
    EXPECT_EQ(steps, (std::vector<std::string>{"outer before", "child before", "child after", "child before",
                                               "child after", "outer after"}));
    EXPECT_EQ(alive, 0);
}

// The window goes while its work runs: nothing after the wait runs, and the whole chain's
// locals go once the work has ended.
TEST(ScreenTask, AChainWhoseWindowWentIsDroppedWhole)
{
    auto window = std::make_unique<QObject>();
    std::vector<std::string> steps;
    int alive = 0;
    int got = 0;
    outer(window.get(), &steps, &alive, &got);
    window.reset();
    EXPECT_EQ(alive, 2); // the work may still use them
    settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"outer before", "child before"}));
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(got, 0);
}

// An exception after a wait reaches the task that awaits it, as a plain call's would.
TEST(ScreenTask, AnExceptionAfterAWaitReachesTheAwaitingTask)
{
    QObject window;
    std::string caught;
    catching(&window, &caught);
    EXPECT_EQ(caught, "");
    settle();
    EXPECT_EQ(caught, "refused");
}

namespace {
core::ScreenTask<bool> isEven(QObject *context, int n)
{
    bool even = false;
    co_await core::aside(
        core::JobStage::Transfers, [&](std::stop_token) { even = n % 2 == 0; }, context);
    co_return even;
}

core::ScreenTask<> conditions(QObject *context, std::vector<std::string> *steps, bool check)
{
    // Awaited into a local first: GCC 12 destroys a task awaited in a condition too early.
    if (check) {
        const bool even = co_await isEven(context, 4);
        if (even)
            steps->push_back("even");
    }
}
} // namespace

TEST(ScreenTask, WaitsInConditions)
{
    QObject window;
    std::vector<std::string> steps;
    conditions(&window, &steps, true);
    settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"even"}));
}

namespace {
// Refuses before it has waited for anything.
core::ScreenTask<bool> refusingAtOnce(QObject *context, bool refuse)
{
    if (refuse)
        throw std::runtime_error("refused at once");
    co_await core::aside(
        core::JobStage::Transfers, [](std::stop_token) {}, context);
    co_return true;
}

core::ScreenTask<> catchingAtOnce(QObject *context, std::string *caught, std::vector<std::string> *steps)
{
    try {
        const bool ok = co_await refusingAtOnce(context, true);
        steps->push_back(ok ? "accepted" : "not accepted");
    } catch (const std::runtime_error &e) {
        *caught = e.what();
    }
    // The awaiter goes on as after any call it caught an exception from.
    co_await core::aside(
        core::JobStage::Transfers, [](std::stop_token) {}, context);
    steps->push_back("went on");
}
} // namespace

// An exception a task throws before its first wait reaches the task that awaits it, as one
// thrown later does; the program goes on.
TEST(ScreenTask, AnExceptionBeforeTheFirstWaitReachesTheAwaitingTask)
{
    QObject window;
    std::string caught;
    std::vector<std::string> steps;
    catchingAtOnce(&window, &caught, &steps);
    EXPECT_EQ(caught, "refused at once");
    settle();
    EXPECT_EQ(steps, (std::vector<std::string>{"went on"}));
}

namespace {
core::ScreenTask<> waitingForTheEnd(QObject *context, std::vector<std::string> *steps, int *alive,
                                    QPointer<QTimer> *timer)
{
    const Local local(alive);
    QTimer ticking;
    ticking.start(60000);
    *timer = &ticking;
    steps->push_back("inner before");
    // Work that runs until it is stopped: the program's end stops it.
    co_await core::aside(
        core::JobStage::Transfers,
        [](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
        },
        context);
    steps->push_back("inner after");
}

core::ScreenTask<> chainForTheEnd(QObject *context, std::vector<std::string> *steps, int *alive,
                                  QPointer<QTimer> *timer)
{
    const Local local(alive);
    co_await waitingForTheEnd(context, steps, alive, timer);
    steps->push_back("outer after");
}
} // namespace

// The program ends while a chain waits on its work: once the work has stopped, the chain goes
// with its locals (a running timer among them) and nothing after its waits runs.
TEST(ScreenTask, TheProgramsEndDuringAWaitFreesTheChainWithoutGoingOn)
{
    QObject window;
    std::vector<std::string> steps;
    int alive = 0;
    QPointer<QTimer> timer;
    programending::runInApplicationLoop([&] {
        chainForTheEnd(&window, &steps, &alive, &timer);
        ASSERT_EQ(alive, 2);
        ASSERT_FALSE(timer.isNull());
        EXPECT_TRUE(timer->isActive());
    });
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(timer.isNull());
    EXPECT_EQ(core::aside_underway(), 0);
    // Nor later, once a loop turns again.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(steps, (std::vector<std::string>{"inner before"}));
}
