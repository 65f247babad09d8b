#pragma once

#include <QtGlobal>

#include <functional>

// For tests of what happens once the program's end is asked: from then on every
// event loop of the screen thread returns at once, until the application's own
// loop has returned.
namespace programending {

// Runs handler as an event handler of the application's own loop, as the program's
// clicks and timers run; returns once it has returned and that loop has ended. The end
// asked meanwhile is then over: what follows runs as at a new start of the program.
void runInApplicationLoop(const std::function<void()> &handler);

// Runs start as an event handler of the application's own loop and lets that loop run until
// the program's end is asked (boundMs at most); returns once the loop and the end's own work
// (its jobs stopped and joined) are over. What follows runs as at a new start of the program.
void runUntilTheEnd(const std::function<void()> &start, int boundMs = 60000);

// Processor time the calling thread has used, in milliseconds.
qint64 threadCpuMs();

} // namespace programending
