#include "platform/usablecores.h"

#include <QByteArrayList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

// The cores the affinity mask allows, 0 when it cannot be told.
int affinityCores()
{
    // A mask wider than the default set on machines with more CPUs than it holds.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = ::sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read)
            return count;
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}

// Read with the system's calls: the reading threads ask, and a Qt file object made on one of
// them has Qt set up its records of that thread, a step that cannot fail cleanly where memory
// runs out.
QByteArray fileText(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return text.trimmed();
}

// A path field of mountinfo, its escaped blanks and backslashes decoded.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto octal = [&](qsizetype at) {
            return at < field.size() && field.at(at) >= '0' && field.at(at) <= '7';
        };
        if (field.at(i) == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) | (field.at(i + 3) - '0')));
            i += 3;
        } else {
            out.append(field.at(i));
        }
    }
    return out;
}

// Cores a quota of that many microseconds a period allows, rounded up; 0 for none.
int coresOf(qint64 quota, qint64 period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    return int(std::min<qint64>((quota + period - 1) / period, INT_MAX));
}

// The quota of one group's folder: cpu.max of the unified hierarchy, else the older pair.
int groupQuota(const QByteArray &dir, bool unified)
{
    if (unified) {
        const QByteArrayList max = fileText(dir + "/cpu.max").split(' ');
        if (max.size() != 2 || max.at(0) == "max")
            return 0;
        return coresOf(max.at(0).toLongLong(), max.at(1).toLongLong());
    }
    return coresOf(fileText(dir + "/cpu.cfs_quota_us").toLongLong(), fileText(dir + "/cpu.cfs_period_us").toLongLong());
}

} // namespace

int coresByQuota(const QByteArray &mountInfo, const QByteArray &ownGroups)
{
    // The process's group in each hierarchy: the unified one, and the older one with "cpu".
    QByteArray unifiedGroup, cpuGroup;
    bool inUnified = false, inCpu = false;
    for (const QByteArray &line : ownGroups.split('\n')) {
        const qsizetype first = line.indexOf(':'), second = line.indexOf(':', first + 1);
        if (first < 0 || second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QByteArray path = line.mid(second + 1);
        if (line.left(first) == "0" && controllers.isEmpty()) {
            unifiedGroup = path;
            inUnified = true;
        } else if (controllers.split(',').contains("cpu")) {
            cpuGroup = path;
            inCpu = true;
        }
    }
    int cores = 0;
    bool unifiedSeen = false, cpuSeen = false;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QByteArrayList fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        // After the separator: the type, the source and the super options.
        if (dash < 6 || dash + 3 >= fields.size())
            continue;
        const QByteArray type = fields.at(dash + 1);
        const bool unified = type == "cgroup2";
        if (unified ? (!inUnified || unifiedSeen)
                    : (type != "cgroup" || !inCpu || cpuSeen || !fields.at(dash + 3).split(',').contains("cpu")))
            continue;
        (unified ? unifiedSeen : cpuSeen) = true;
        const QByteArray root = unescaped(fields.at(3));
        const QByteArray mountPoint = unescaped(fields.at(4));
        QByteArray group = unified ? unifiedGroup : cpuGroup;
        // The group's place under the mount; a group outside what is mounted is not seen.
        if (root != "/") {
            if (group != root && !group.startsWith(root + '/'))
                continue;
            group = group.mid(root.size());
        }
        if (group.contains("/.."))
            continue;
        // The group and each above it, to the mount: the tightest quota holds.
        while (group.endsWith('/'))
            group.chop(1);
        for (;;) {
            if (const int allowed = groupQuota(mountPoint + group, unified); allowed > 0)
                cores = cores > 0 ? std::min(cores, allowed) : allowed;
            if (group.isEmpty())
                break;
            group.truncate(std::max<qsizetype>(group.lastIndexOf('/'), 0));
        }
    }
    return cores;
}

namespace {
// The quota's cores, read again once a second: every reading asks, and reading the control
// groups' files each time would cost more than many a reading.
int quotaCores()
{
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point readAt;
    static int cores = 0;
    static bool read = false;
    const std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!read || now - readAt >= std::chrono::seconds(1)) {
        cores = coresByQuota(fileText("/proc/self/mountinfo"), fileText("/proc/self/cgroup"));
        readAt = now;
        read = true;
    }
    return cores;
}
} // namespace

int usableCores()
{
    int cores = affinityCores();
    if (cores <= 0)
        cores = int(std::thread::hardware_concurrency());
    const int quota = quotaCores();
    if (quota > 0)
        cores = cores > 0 ? std::min(cores, quota) : quota;
    return std::max(cores, 1);
}

} // namespace platform
