#pragma once

#include "core/programend.h"

#include <functional>
#include <stop_token>

class QObject;

namespace core {

// The one way the screens wait for work off the screen thread: nothing waits in a loop of
// its own. work runs as a job of the program's end on a thread of its own and owns what it
// uses. Once it has returned, the screen thread runs, from its main loop:
// - after, always: what must follow the work whatever became of the windows meanwhile (a
//   sent reply's log row). When the program ends first, it runs once every job has ended;
// - then, only from the main loop and only while context lives: the window's reaction.
// Neither runs inside other work that handles events meanwhile (ScreenWait): they wait for
// its end.
// Returns the job's stop (stop, when given).
std::stop_source run_aside(JobStage stage, std::function<void(std::stop_token)> work, QObject *context,
                           std::function<void()> then, std::function<void()> after = {}, std::stop_source stop = {});

// How many jobs run_aside started whose ends the screen thread has not handled yet.
int aside_underway();

} // namespace core
