#pragma once

class QWidget;

namespace core {

// Makes the widget a window the user cannot close, for work that cannot be stopped while it
// is on screen. Some window managers keep a close box on a dialog whatever its hints say;
// none gives a splash window one, nor a frame: the caption is drawn as a strip at the top and
// an outline round it, and dragging the strip moves the window. A close asked from outside (a
// window manager's) is refused, as it would only hide the window while the work goes on; the
// program's own close still closes it.
// Call once the window has its title and font; returns the strip's height, with the content
// to go below it (a layout keeps below it by itself).
int make_window_without_close(QWidget *window);

} // namespace core
