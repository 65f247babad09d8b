/*
 * Stands in front of the C library's fcntl and fcntl64 to stop one thread at its first
 * open-file-description lock on a file whose path ends with a chosen suffix. The constructor arms
 * the shared state under the mutex. The intercepted call sets reached and waits on the condition
 * variable until release() or two minutes pass. waitReached lets the test see that stop. Each
 * arming holds at most one lock.
 */
#include "pauseatlock.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// <fcntl.h> is left out: it may name fcntl another symbol.
constexpr int kOfdSetLock = 37; // F_OFD_SETLK

std::atomic_bool armed{false};
std::mutex mutex;
std::condition_variable changed;
std::string ending;
bool reached = false;
bool released = false;

bool pathEndsWith(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    const std::lock_guard lock(mutex);
    return size_t(n) >= ending.size() && std::strcmp(target + n - ending.size(), ending.c_str()) == 0;
}

void maybeHold(int cmd, int fd)
{
    if (cmd != kOfdSetLock || !armed || !pathEndsWith(fd))
        return;
    // exchange lets only one of several threads that arrive at once claim the pause.
    if (armed.exchange(false) == false)
        return; // another thread's lock is the one held
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    // A test that never lets go is over long before this.
    changed.wait_for(lock, std::chrono::minutes(2), [] { return released; });
}

using Fcntl = int (*)(int, int, ...);

Fcntl next(const char *name)
{
    return reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    // Looked up once, on the first call, with RTLD_NEXT, so the library's own function behind this
    // one is reached.
    static const Fcntl real = next("fcntl");
    maybeHold(cmd, fd);
    return real(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static const Fcntl real = next("fcntl64");
    maybeHold(cmd, fd);
    return real(fd, cmd, arg);
}

} // extern "C"

PauseAtLock::PauseAtLock(const QString &name)
{
    const std::lock_guard lock(mutex);
    ending = QFile::encodeName(name).toStdString();
    reached = false;
    released = false;
    armed = true;
}

PauseAtLock::~PauseAtLock()
{
    // Disarming first keeps any new lock from being held while the held one is let go.
    armed = false;
    release();
}

bool PauseAtLock::waitReached(int ms)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return reached; });
}

void PauseAtLock::release()
{
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
}
