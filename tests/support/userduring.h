#pragma once

#include <functional>

// Runs work and, the first time ready() holds while the work lets events through, does
// what the user does at that moment (once). Returns whether that moment came.
bool actWhileRunning(const std::function<void()> &work, const std::function<bool()> &ready,
                     const std::function<void()> &act);
