/*
 * Holds one process-wide deadline for the program's end behind a mutex: the first ask fixes it at
 * now plus the bound, and later asks reuse it. Waits are unbounded until then and limited to that
 * deadline afterwards; missing it ends the process. Tests can change the bound or reset both.
 */
#include "platform/programendbound.h"

#include <QtDebug>

#include <cstdlib>
#include <optional>

namespace platform {

namespace {

struct ProgramEnd {
    std::mutex mutex;
    std::chrono::milliseconds bound = kProgramEndBound;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Never destroyed: a job may still ask on its way out when static objects go.
ProgramEnd &programEnd()
{
    static ProgramEnd *end = new ProgramEnd;
    return *end;
}

template <class Changed>
void waitWithin(Changed &changed, std::unique_lock<std::mutex> &lock, const std::function<bool()> &done,
                const char *what)
{
    // A wait begun before the end is asked stays unbounded even if the end is asked meanwhile.
    if (!programEndAsked()) {
        changed.wait(lock, done);
        return;
    }
    // wait_until returns false only when done() is still false at the deadline.
    if (!changed.wait_until(lock, askProgramEnd(), done))
        endProcessAtOnce(what);
}

} // namespace

std::chrono::steady_clock::time_point askProgramEnd()
{
    ProgramEnd &end = programEnd();
    const std::lock_guard lock(end.mutex);
    // Example: a bound of 10000 ms asked at t gives t+10 s; a second ask at t+3 s still gets t+10
    // s.
    if (!end.deadline)
        end.deadline = std::chrono::steady_clock::now() + end.bound;
    return *end.deadline;
}

bool programEndAsked()
{
    ProgramEnd &end = programEnd();
    const std::lock_guard lock(end.mutex);
    return end.deadline.has_value();
}

void endProcessAtOnce(const char *what)
{
    // The bound is read under the lock, which is released before _Exit, and _Exit runs no
    // destructors or atexit handlers.
    long long bound = 0;
    {
        ProgramEnd &end = programEnd();
        const std::lock_guard lock(end.mutex);
        bound = static_cast<long long>(end.bound.count());
    }
    qWarning("The program's end: %s within %lld ms; the process ends at once", what, bound);
    std::_Exit(EXIT_FAILURE);
}

void waitWithinProgramEnd(std::condition_variable &changed, std::unique_lock<std::mutex> &lock,
                          const std::function<bool()> &done, const char *what)
{
    waitWithin(changed, lock, done, what);
}

void waitWithinProgramEnd(std::condition_variable_any &changed, std::unique_lock<std::mutex> &lock,
                          const std::function<bool()> &done, const char *what)
{
    waitWithin(changed, lock, done, what);
}

void setProgramEndBound(std::chrono::milliseconds bound)
{
    ProgramEnd &end = programEnd();
    const std::lock_guard lock(end.mutex);
    end.bound = bound;
}

void forgetProgramEnd()
{
    ProgramEnd &end = programEnd();
    const std::lock_guard lock(end.mutex);
    end.deadline.reset();
    end.bound = kProgramEndBound;
}

} // namespace platform
