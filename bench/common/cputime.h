#pragma once

// CPU time beside wall time: on one machine a client and its server share the cores, so
// the wall clock alone hides which of them does the work.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <ctime>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

// User plus system time of this process, all its threads (ended ones included).
inline double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// User plus system time of another process (a server the bench started), from
// /proc/<pid>/stat in clock ticks; -1 when it cannot be read.
inline double otherProcessCpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may hold blanks: count fields after its end.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}
