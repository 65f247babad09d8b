#pragma once

#include <QStringList>

class QWidget;

// Input through the real window system (xdotool on the X display the test runs on),
// for tests run by tests/support/under_window_manager.sh.
namespace windowsystem {

// Presses the keys as a user would ("Down", "Return", "space"), one after the other.
void keys(const QStringList &keys);
// Clicks the middle of the widget with the pointer.
void click(const QWidget *widget);

} // namespace windowsystem
