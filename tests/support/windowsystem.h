#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

class QColor;
class QImage;
class QWidget;
struct xcb_connection_t;

// Input through the real window system (xdotool on the X display the test runs on),
// for tests run by tests/support/under_window_manager.sh.
namespace windowsystem {

// Each returns once the program has taken the input (its handlers have run); what comes of
// it later (a list opening, a page's caret moving, the window manager raising a window) the
// caller waits for.
// Presses the keys as a user would ("Down", "Return", "space"), one after the other.
void keys(const QStringList &keys);
// Clicks the middle of the widget with the pointer.
void click(const QWidget *widget);
// Clicks the point of the screen with the pointer.
void clickAt(const QPoint &global);
// Clicks the widget to open its list (a combo box's) and returns once the open list holds the
// keyboard, so keys sent next reach the list and not its window: the list is open and shown,
// the program has taken the whole click (the window manager passes the press and its release
// on, late on a busy machine) and the keyboard focus is in the list. A release taken late may
// choose the entry shown and close the list again: then it is clicked anew, up to tries times.
::testing::AssertionResult open_list_by_click(const QWidget *widget, int tries = 5);
// Waits until the window manager has handled what was sent to it so far (a click, a key):
// it answers a change of the number of desktops only after the events queued before it.
// Then the program has also taken what the window manager did to its windows.
void window_manager_settled();
// The frame the window manager drew round the window, as it publishes it (_NET_FRAME_EXTENTS):
// no margins while it has not framed the window. QWidget::frameGeometry() cannot tell: a move
// the program sees before the framing leaves it an empty frame until the next move, and a
// window framed where it stands does not move.
QMargins frame_extents(const QWidget *window);
QRect frame_of(const QWidget *window);
// Waits until the window manager has framed the window.
::testing::AssertionResult framed(const QWidget *window, int waitMs = 30000);
// What the window manager lets the user do with the window, as it publishes it
// (_NET_WM_ALLOWED_ACTIONS: "_NET_WM_ACTION_MOVE", ...); empty while it has not published them.
QStringList allowed_actions(const QWidget *window);
// The window manager's close of the window, as its key binding or a pager asks for it
// (_NET_CLOSE_WINDOW); returns once the window manager and then the program have handled it.
void close_by_window_manager(const QWidget *window);
// A window manager's close sent straight to the window (WM_DELETE_WINDOW), as a close box
// sends it; returns once the program has taken it.
void delete_window_request(const QWidget *window);
// A window the user cannot close, as the window manager has it: once it manages the window
// and has published its actions, none of them is a close; then the window manager's close
// and a close box's WM_DELETE_WINDOW leave it on screen. shot: the name of a picture of the
// screen kept in LQ_SCREENSHOT_DIR, where that is set.
::testing::AssertionResult offers_no_close(const QWidget *window, const QString &shot);
// Handles events but no input until the condition holds, for waitMs at most, as the yields of
// work that holds the screen thread do; false when it did not hold in time.
bool until_without_input(const std::function<bool()> &condition, int waitMs = 30000);
// Drags a window's title (a widget on it) by an offset with the pointer's first button, from the
// title's middle as the X server shows it, and tells whether the window followed to where it
// stood plus the offset. Meanwhile the program handles events but no input, as at the yields of
// work that holds the screen thread: what moves the window must not wait for the program's input.
enum class Drag {
    Holding, // the button held until the window follows, then let go
    AtOnce,  // pressed, moved and let go before the program looks: it sees the press late
};
::testing::AssertionResult drag(const QWidget *title, const QPoint &by, Drag how);
// The windows the window manager manages, from the lowest to the highest in its stacking order.
QList<quint64> stacking();
// Waits until the window manager manages the window (it lists it among its clients).
::testing::AssertionResult managed(const QWidget *window, int waitMs = 30000);
// The window manager stacks the window above the other one.
::testing::AssertionResult stacked_above(const QWidget *upper, const QWidget *lower);

// What the X server shows on the whole screen now, from a connection of its own: callable
// from any thread, also while the screen thread is held by work.
QImage screen_image();
// Where needle's drawing (its pixels apart from background) stands in haystack; (-1, -1)
// when nowhere.
QPoint find_image(const QImage &haystack, const QImage &needle, const QColor &background);

// A plain white window of another client over an area of the screen, above every other
// window, from a connection of its own: callable from any thread, also while the screen
// thread is held. What it covered must be drawn again by its owner once it goes.
class Cover {
public:
    explicit Cover(const QRect &area);
    ~Cover();
    Cover(const Cover &) = delete;
    Cover &operator=(const Cover &) = delete;
    // True once the X server shows it.
    bool shown() const;

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_window = 0;
    QRect m_area;
};

} // namespace windowsystem
