/*
 * Pins this process's threads and the processes it started to one allowed core, keeping each one's
 * earlier mask for the destructor to restore. It also offers threads that spin to load that core.
 * htmlReaderProcesses reads /proc to find child processes by command name and sums their user and
 * system time.
 */
#include "onecore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

namespace {

std::vector<pid_t> tasks()
{
    std::vector<pid_t> ids;
    // /proc/self/task holds one folder per thread, named by its id.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.push_back(pid_t(task.toInt()));
    const QByteArray own = QByteArray::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields are read after the last ')' because the command name in parentheses may hold
        // spaces or ')'. After it come the state and then the parent pid, so fields.at(1) is the
        // parent.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == own)
            ids.push_back(pid_t(entry.toInt()));
    }
    return ids;
}

} // namespace

OneCore::OneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int core = 0;
    // Takes the lowest-numbered core the process may use.
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    if (core == CPU_SETSIZE)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    for (const pid_t id : tasks()) {
        cpu_set_t was;
        CPU_ZERO(&was);
        // Only tasks whose mask could be both read and changed are recorded, so the destructor
        // restores just those.
        if (::sched_getaffinity(id, sizeof was, &was) == 0 && ::sched_setaffinity(id, sizeof one, &one) == 0)
            m_was.emplace_back(id, was);
    }
    // True only when this thread's mask now holds exactly one core.
    m_pinned = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 1;
}

OneCore::~OneCore()
{
    for (const auto &[id, was] : m_was)
        ::sched_setaffinity(id, sizeof was, &was);
}

BusyThreads::BusyThreads(int count)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] {
            // volatile keeps the spin from being optimised away; relaxed order is enough since
            // only the flag's eventual change matters.
            volatile unsigned long spins = 0;
            while (!m_stop.load(std::memory_order_relaxed))
                spins = spins + 1;
        });
}

BusyThreads::~BusyThreads()
{
    m_stop = true;
    for (std::thread &t : m_threads)
        t.join();
}

QHash<pid_t, std::chrono::nanoseconds> htmlReaderProcesses(pid_t parent)
{
    QHash<pid_t, std::chrono::nanoseconds> found;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open || !line.mid(open + 1, close - open - 1).startsWith("lumenquill-html"))
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // fields 11 and 12 here are stat's utime and stime in clock ticks. At 100 ticks per
        // second, 30 plus 20 ticks become 50 times 10,000,000 ns, which is 0.5 s.
        if (fields.size() > 12 && fields.at(1).toInt() == int(parent))
            found.insert(pid_t(entry.toInt()),
                         std::chrono::nanoseconds((fields.at(11).toLongLong() + fields.at(12).toLongLong()) *
                                                  (1000000000 / ticks)));
    }
    return found;
}
