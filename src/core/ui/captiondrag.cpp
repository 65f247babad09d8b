/*
 * Watches a strip's mouse events and its window's Show event. A left press on the strip asks Qt
 * for a system move, else starts a hand move that follow() applies from the press point. On X,
 * each show opens a second connection with an input-only child kept fitted over the strip. That
 * child's events, read through a socket notifier, either ask the window manager for a
 * _NET_WM_MOVERESIZE or start the same hand move, sharing m_following with the Qt path.
 */
#include "core/ui/captiondrag.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace core {

namespace {

// xcb hands back replies and errors in memory from malloc, which the caller frees with free;
// XcbPtr does that when it goes out of scope.
struct FreeXcb {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeXcb>;

// Looks up or creates the atom by name (only_if_exists is 0), waiting for the reply; a failed
// request yields XCB_ATOM_NONE, which hasAtom treats as absent.
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    const XcbPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// _NET_WM_MOVERESIZE's direction for a move.
constexpr quint32 kMove = 8;

class CaptionDrag : public QObject {
public:
    // Parented to the strip, so it is deleted with it; the window is watched only for Show.
    explicit CaptionDrag(QWidget *strip) : QObject(strip), m_strip(strip), m_window(strip->window())
    {
        strip->installEventFilter(this);
        m_window->installEventFilter(this);
    }
    ~CaptionDrag() override { detachX(); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_window) {
            // Show may come again after a hide; attachX then only refits when the X window is
            // unchanged.
            if (e->type() == QEvent::Show)
                attachX();
            return false;
        }
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            fitX();
            break;
        case QEvent::MouseButtonPress: {
            const auto *press = static_cast<QMouseEvent *>(e);
            if (press->button() != Qt::LeftButton)
                break;
            QWindow *handle = m_window->windowHandle();
            // startSystemMove returns false where the platform or window manager cannot start the
            // move; then the window follows the pointer by hand.
            if (!handle || !handle->startSystemMove())
                beginFollow(press->globalPosition().toPoint());
            // The left press is eaten either way, so the strip's own handlers never see it.
            return true;
        }
        case QEvent::MouseMove:
            if (m_following)
                follow(static_cast<QMouseEvent *>(e)->globalPosition().toPoint());
            return m_following;
        case QEvent::MouseButtonRelease:
            if (!m_following || static_cast<QMouseEvent *>(e)->button() != Qt::LeftButton)
                break;
            follow(static_cast<QMouseEvent *>(e)->globalPosition().toPoint());
            m_following = false;
            return true;
        default:
            break;
        }
        return false;
    }

private:
    // Where the window system refuses its own move, the window follows the pointer.
    void beginFollow(const QPoint &pointer)
    {
        m_following = true;
        m_pressedAt = pointer;
        m_startedAt = m_window->pos();
    }
    // Keeps the pointer's offset from the press: pressed at (100,50) with the window at (300,200),
    // a pointer at (130,60) puts the window at (330,210).
    void follow(const QPoint &pointer) { m_window->move(m_startedAt + pointer - m_pressedAt); }

    // On X: an input-only child window over the strip, whose pointer events come to this
    // connection. The program's own connection holds input back while work yields for drawing
    // only; this one is read by a socket notifier, which those yields serve.
    void attachX()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        const auto top = xcb_window_t(m_window->winId());
        if (m_x && top == m_top) {
            fitX();
            return;
        }
        detachX();
        int screenNumber = 0;
        xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns a connection object even when it fails, and that object must still
        // be given to xcb_disconnect.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Walks to the named screen but stops at the last one, so screens.data stays valid when
        // the number is out of range.
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t child = xcb_generate_id(c);
        const quint32 mask =
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_1_MOTION;
        // The program's window may live on another display than this connection reached.
        const XcbPtr<xcb_generic_error_t> refused(
            xcb_request_check(c, xcb_create_window_checked(c, 0, child, top, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                           XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask)));
        if (refused) {
            xcb_disconnect(c);
            return;
        }
        m_x = c;
        m_top = top;
        m_child = child;
        // The root receives the move request and is where the pointer is queried.
        m_root = screens.data->root;
        // Any atom that could not be interned stays XCB_ATOM_NONE, and windowManagerMoves then
        // answers false.
        m_moveResize = intern(c, "_NET_WM_MOVERESIZE");
        m_supported = intern(c, "_NET_SUPPORTED");
        m_allowedActions = intern(c, "_NET_WM_ALLOWED_ACTIONS");
        m_actionMove = intern(c, "_NET_WM_ACTION_MOVE");
        fitX();
        xcb_map_window(c, child);
        xcb_flush(c);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CaptionDrag::readX);
    }

    void detachX()
    {
        // The notifier goes before the connection, so it never watches a closed socket.
        delete m_notifier;
        m_notifier = nullptr;
        if (m_x)
            xcb_disconnect(m_x); // the child window goes with the connection
        m_x = nullptr;
    }

    void fitX()
    {
        if (!m_x)
            return;
        // Device-pixel geometry: with ratio 1.5, a strip at (10,20) of 200×30 becomes (15,30) of
        // 300×45; width and height stay at least 1, since X refuses a window of zero size.
        const qreal ratio = m_window->devicePixelRatioF();
        const QRect r = m_strip->geometry();
        const quint32 values[] = {quint32(qRound(r.x() * ratio)), quint32(qRound(r.y() * ratio)),
                                  quint32(qMax(1, qRound(r.width() * ratio))),
                                  quint32(qMax(1, qRound(r.height() * ratio))), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_x, m_child,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        xcb_flush(m_x);
    }

    QPoint logical(int rootX, int rootY) const
    {
        const qreal ratio = m_window->devicePixelRatioF();
        // The inverse of fitX's scaling: at ratio 2, root point (601,400) becomes (301,200),
        // qRound taking halves up.
        return QPoint(qRound(rootX / ratio), qRound(rootY / ratio));
    }

    void readX()
    {
        // Drains every event already queued, since the notifier fires once for data that may hold
        // several.
        while (m_x) {
            const XcbPtr<xcb_generic_event_t> e(xcb_poll_for_event(m_x));
            if (!e)
                break;
            // The top bit only tells that an event was sent by a client; masking it keeps such
            // events matched too.
            switch (e->response_type & 0x7f) {
            case XCB_BUTTON_PRESS: {
                const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(e.get());
                if (press->detail == XCB_BUTTON_INDEX_1)
                    pressedOnX(press);
                break;
            }
            case XCB_MOTION_NOTIFY: {
                const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(e.get());
                if (m_following)
                    follow(logical(motion->root_x, motion->root_y));
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const auto *release = reinterpret_cast<const xcb_button_release_event_t *>(e.get());
                if (m_following && release->detail == XCB_BUTTON_INDEX_1) {
                    follow(logical(release->root_x, release->root_y));
                    m_following = false;
                }
                break;
            }
            default:
                break;
            }
        }
        if (m_x && xcb_connection_has_error(m_x)) {
            // The connection is kept until this goes: the notifier calling now belongs to it.
            m_notifier->setEnabled(false);
            m_following = false;
            return;
        }
        if (m_x)
            xcb_flush(m_x);
    }

    void pressedOnX(const xcb_button_press_event_t *press)
    {
        // The press may be seen late, at the work's next yield: a move the window manager
        // started after the button went up would follow the pointer until the next click.
        if (buttonDownOnX() && windowManagerMoves()) {
            // The press gave this connection the pointer; the window manager grabs it now.
            xcb_ungrab_pointer(m_x, XCB_CURRENT_TIME);
            xcb_client_message_event_t ask = {};
            ask.response_type = XCB_CLIENT_MESSAGE;
            ask.format = 32;
            ask.window = m_top;
            ask.type = m_moveResize;
            // From where the press was: the window catches up with a pointer moved since.
            ask.data.data32[0] = quint32(press->root_x);
            ask.data.data32[1] = quint32(press->root_y);
            ask.data.data32[2] = kMove;
            ask.data.data32[3] = press->detail;
            ask.data.data32[4] = 1; // asked by an application
            // Sent to the root with the substructure masks, as window managers expect of client
            // messages asking them to act.
            xcb_send_event(m_x, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&ask));
            return;
        }
        // Without a window manager move, or with the button already up, the window follows by
        // hand; if the button is already up, its queued release ends the follow in the same or
        // next read.
        beginFollow(logical(press->root_x, press->root_y));
    }

    bool buttonDownOnX() const
    {
        // Asks the server for the pointer's state now, not at the press; no reply counts as
        // released.
        const XcbPtr<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(m_x, xcb_query_pointer(m_x, m_root), nullptr));
        return pointer && (pointer->mask & XCB_BUTTON_MASK_1);
    }

    bool hasAtom(xcb_window_t window, xcb_atom_t property, xcb_atom_t wanted) const
    {
        if (property == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE)
            return false;
        const XcbPtr<xcb_get_property_reply_t> list(
            xcb_get_property_reply(m_x, xcb_get_property(m_x, 0, window, property, XCB_ATOM_ATOM, 0, 4096), nullptr));
        if (!list || list->format != 32)
            return false;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.get()));
        const int n = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_atom_t));
        return std::find(atoms, atoms + n, wanted) != atoms + n;
    }

    // The window manager offers the move, and offers it for this window.
    bool windowManagerMoves() const
    {
        return hasAtom(m_root, m_supported, m_moveResize) && hasAtom(m_top, m_allowedActions, m_actionMove);
    }

    QWidget *m_strip;
    QWidget *m_window;
    // True while the window is moved by hand, from a Qt press or one read on X.
    bool m_following = false;
    QPoint m_pressedAt;
    QPoint m_startedAt;

    // The strip's own X connection; null while nothing is attached.
    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_top = XCB_WINDOW_NONE;
    xcb_window_t m_child = XCB_WINDOW_NONE;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_moveResize = XCB_ATOM_NONE;
    xcb_atom_t m_supported = XCB_ATOM_NONE;
    xcb_atom_t m_allowedActions = XCB_ATOM_NONE;
    xcb_atom_t m_actionMove = XCB_ATOM_NONE;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

void move_window_by_strip(QWidget *strip)
{
    // Each call makes another filter with, on X, a connection of its own.
    new CaptionDrag(strip);
}

} // namespace core
