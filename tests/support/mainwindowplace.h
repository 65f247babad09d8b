#pragma once

#include <QRect>
#include <QString>

#include <gtest/gtest.h>

class QMainWindow;
class QWidget;

// A main window with its menu bar, registered as the program's main window ("menuFrm")
// and shown at `at`, for the windows that open over it. Off the screen's centre, so a
// window centred on the screen is told from one centred over the main window.
QMainWindow *show_main_window(const QRect &at = QRect(0, 0, 780, 580));
// The window sits centred over the shown main window (within 2 pixels) and below its menu bar.
::testing::AssertionResult centred_over_main_window(const QWidget *window);
// Shows the form by name and tells whether it opened centred over the shown main window
// (with LQ_SCREENSHOT_DIR set, the screen is saved as <form>_over_main.png); then
// unloads it. waitMs, under a window manager: how long at most to wait for it to frame
// and place the window before it is measured.
::testing::AssertionResult opens_centred_over_main_window(const QString &form, int waitMs = 0);
// Under a window manager: puts the main window at `at` and waits until the window manager
// has framed it there (up to 30 s on a loaded machine).
void move_main_window(const QRect &at);
