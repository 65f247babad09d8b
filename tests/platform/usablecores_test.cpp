#include "platform/usablecores.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sched.h>

using namespace platform;

namespace {

class UsableCoresTest : public TestHome {
protected:
    // A control group's files under the test's folder, as the kernel shows them.
    void put(const QString &path, const QByteArray &text)
    {
        const QString file = QDir(home()).filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text + '\n');
    }
    QByteArray at(const QString &path) const { return QDir(home()).filePath(path).toLocal8Bit(); }
};

} // namespace

// The quota of the process's group or of any group above it, in the unified hierarchy or the
// older one with its cpu controller, found where the system mounted them.
TEST_F(UsableCoresTest, TheTightestQuotaOfTheGroupAndThoseAboveItHolds)
{
    put(QStringLiteral("v2/app/cpu.max"), "150000 100000");
    put(QStringLiteral("v2/app/run/cpu.max"), "max 100000");
    put(QStringLiteral("v2/tight/cpu.max"), "max 100000");
    put(QStringLiteral("v2/tight/run/cpu.max"), "50000 100000");
    put(QStringLiteral("v2/free/run/cpu.max"), "max 100000");
    put(QStringLiteral("v1/docker/c1/cpu.cfs_quota_us"), "250000");
    put(QStringLiteral("v1/docker/c1/cpu.cfs_period_us"), "100000");
    put(QStringLiteral("v1/docker/c2/cpu.cfs_quota_us"), "-1");
    put(QStringLiteral("v1/docker/c2/cpu.cfs_period_us"), "100000");
    put(QStringLiteral("in container/cpu.max"), "300000 100000");
    const QByteArray v2 = "30 1 0:26 / " + at(QStringLiteral("v2")) + " rw - cgroup2 cgroup2 rw\n";
    const QByteArray v1 = "32 31 0:28 / " + at(QStringLiteral("v1")) + " rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
    const struct {
        QByteArray mountInfo;
        QByteArray groups;
        int cores;
    } cases[] = {
        {v2, "0::/app/run", 2},   // 1.5 cores above the group, rounded up
        {v2, "0::/tight/run", 1}, // half a core in the group itself
        {v2, "0::/free/run", 0},  // no quota anywhere
        {v1 + v2, "4:cpu,cpuacct:/docker/c1\n0::/free/run", 3},
        {v1, "4:cpu,cpuacct:/docker/c2", 0}, // -1: none
        {v1, "4:memory:/docker/c1", 0},      // not the cpu controller's group
        // Lines cut after their separator (an altered file): passed over.
        {"1 2 3 4 5 6 - cgroup x", "4:cpu:/a", 0},
        {"1 2 3 4 5 6 - cgroup", "4:cpu:/a", 0},
        {"1 2 3 4 5 6 -", "0::/a", 0},
        // A container's own group mounted as the root, at a path with a blank.
        {"40 1 0:26 /docker/c9 " + at(QStringLiteral("in container")).replace(" ", "\\040") +
             " rw - cgroup2 cgroup2 rw",
         "0::/docker/c9", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(coresByQuota(c.mountInfo, c.groups), c.cores) << c.groups.constData();
}

// Pinned to one core, the process may use that one alone, whatever the machine has.
TEST_F(UsableCoresTest, APinnedProcessMayUseTheCoresItIsPinnedTo)
{
    cpu_set_t was;
    CPU_ZERO(&was);
    ASSERT_EQ(::sched_getaffinity(0, sizeof was, &was), 0);
    int first = 0;
    while (!CPU_ISSET(first, &was))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = usableCores();
    ASSERT_EQ(::sched_setaffinity(0, sizeof was, &was), 0);
    EXPECT_EQ(pinned, 1);
    EXPECT_GE(usableCores(), 1);
    EXPECT_LE(usableCores(), CPU_COUNT(&was));
}
