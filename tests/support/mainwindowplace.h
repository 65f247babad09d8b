#pragma once

#include <QRect>

#include <gtest/gtest.h>

class QMainWindow;
class QWidget;

// A main window with its menu bar, registered as the program's main window ("menuFrm")
// and shown at `at`, for the windows that open over it. Off the screen's centre, so a
// window centred on the screen is told from one centred over the main window.
QMainWindow *show_main_window(const QRect &at = QRect(0, 0, 780, 580));
// The window sits centred over the shown main window (within 2 pixels) and below its menu bar.
::testing::AssertionResult centred_over_main_window(const QWidget *window);
