#pragma once

// Times of repeated runs, reported as min and median, and the machine's load beside
// them: figures from a shared machine mean little without it.

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <vector>

struct RunFigures {
    std::vector<double> times; // seconds

    void add(double seconds) { times.push_back(seconds); }
    double min() const { return times.empty() ? 0 : *std::min_element(times.begin(), times.end()); }
    double median() const
    {
        if (times.empty())
            return 0;
        std::vector<double> v = times;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

// /proc/loadavg: the load over 1, 5 and 15 minutes, running/all tasks, last pid.
inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}
