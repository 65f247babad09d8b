#pragma once

#include <gtest/gtest.h>

#include <functional>

// Runs work and, the first time ready() holds while the work lets events through, does
// what the user does at that moment (once). Returns whether that moment came.
bool actWhileRunning(const std::function<void()> &work, const std::function<bool()> &ready,
                     const std::function<void()> &act);

class QWidget;

// Runs work and, the first time ready() holds while the work lets events through, clicks the
// window's close box: click, by default the close the window system hands the window. Succeeds
// when that moment came and the window was still there when the work returned: a window goes
// only once its own code is done.
::testing::AssertionResult closeBoxDuringWork(QWidget *window, const std::function<void()> &work,
                                              const std::function<bool()> &ready,
                                              const std::function<void(QWidget *)> &click = {});
