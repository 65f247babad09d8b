#pragma once

#include <QList>

class QAbstractButton;
class QWidget;

namespace core {

// Enter and Escape on a window that is not a QDialog (or a dialog whose Cancel does
// more than reject): Enter presses the focused push button, else `accept`; Escape
// presses `cancel`. Either may be null where the window has no such button. Keys a
// control uses itself (Enter in a multi-line box, Escape in an open list) stay there.
void set_dialog_keys(QWidget *window, QAbstractButton *accept, QAbstractButton *cancel);
// The same with buttons in order of preference: the first one shown and enabled is
// pressed (an inline editor's Save before the page's Next). The last accept button is
// the default.
void set_dialog_keys(QWidget *window, const QList<QAbstractButton *> &accepts, const QList<QAbstractButton *> &cancels);
// Enter that picks an entry in an open list (a drop-down, any popup) stays with the list:
// the window's Enter shortcut and default button do not take the same key press. Once
// for the whole program; calling it again does nothing.
void keep_enter_in_open_lists();

} // namespace core
