#include "core/screentask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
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
