#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// How long the program's end may take, from when it is first asked until its last wait.
inline constexpr std::chrono::milliseconds kProgramEndBound{10000};

// The program's end has one deadline, set when the end is first asked (its bound from
// then on); every later ask gets the same one. Every wait of the end waits until it at most.
std::chrono::steady_clock::time_point askProgramEnd();
// True once the end has been asked: work started from then on is stopped at once.
bool programEndAsked();

// Work still running at the deadline would use what the end is about to destroy: the
// process ends at once, as a kill would end it (what writes to the database keeps a
// journal that the next start reads). what: "a job did not stop", said in the warning.
[[noreturn]] void endProcessAtOnce(const char *what);

// Waits until done(), told through changed: without bound while the end is not asked
// (it is asked on the screen thread, where such a wait blocks), then until its deadline;
// past it the process ends at once.
void waitWithinProgramEnd(std::condition_variable &changed, std::unique_lock<std::mutex> &lock,
                          const std::function<bool()> &done, const char *what);
void waitWithinProgramEnd(std::condition_variable_any &changed, std::unique_lock<std::mutex> &lock,
                          const std::function<bool()> &done, const char *what);

// Tests: the bound of the next end, and the end forgotten, as at a new start of the program
// (the bound back to kProgramEndBound).
void setProgramEndBound(std::chrono::milliseconds bound);
void forgetProgramEnd();

} // namespace platform
