#pragma once

#include "core/programend.h"

#include <QPointer>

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

// What work off the screen thread hands back on its way or at its end (progress, a status
// line, a result it tells before it has let go of its server): fn runs on the screen thread
// as run_aside's reactions do, from the main loop and never inside other work that handles
// events, after everything handed back before it; only while context lives (context is taken
// on the screen thread). At the program's end it is dropped. From any thread.
void land_on_screen(const QPointer<QObject> &context, std::function<void()> fn);
void land_on_screen(std::function<void()> fn); // no window to outlive

// How many jobs run_aside started whose ends the screen thread has not handled yet.
int aside_underway();

namespace detail {
// run_aside for a screen task's wait: resume as then; where then cannot run (context went,
// the program ends first) dropped runs instead, from the main loop or among the end's last
// steps.
std::stop_source run_aside_or_drop(JobStage stage, std::function<void(std::stop_token)> work, QObject *context,
                                   std::function<void()> resume, std::function<void()> dropped, std::stop_source stop);
} // namespace detail

} // namespace core
