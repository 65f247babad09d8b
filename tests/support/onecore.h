#pragma once

#include <QHash>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

// Every thread of this process and every process it started, pinned to one of the cores the
// process may use (threads and processes started later inherit it); the masks they had are
// given back at the end.
class OneCore {
public:
    OneCore();
    ~OneCore();
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;

    bool pinned() const { return m_pinned; }

private:
    std::vector<std::pair<pid_t, cpu_set_t>> m_was;
    bool m_pinned = false;
};

// Threads that keep the core busy for as long as they live.
class BusyThreads {
public:
    explicit BusyThreads(int count);
    ~BusyThreads();
    BusyThreads(const BusyThreads &) = delete;
    BusyThreads &operator=(const BusyThreads &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The HTML reader processes that process started, with the processor time each has used.
QHash<pid_t, std::chrono::nanoseconds> htmlReaderProcesses(pid_t parent = ::getpid());
