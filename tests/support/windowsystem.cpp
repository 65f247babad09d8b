/*
 * Drives the program's X windows as a user and a window manager would, for tests: input through
 * xdotool, window manager state read through xprop and the desktop count, client messages sent on
 * the program's own xcb connection, and the screen read back as an image. After each input step
 * the test waits for a Mark round-trip, so the program has taken the events before the test goes
 * on. window_manager_settled adds one desktop and removes it again, then waits, so the window
 * manager has dealt with the requests sent before. Checks return gtest assertion results or stop
 * the test through ASSERT macros; Cover puts an unmanaged white window over an area, on a
 * connection of its own.
 */
#include "support/windowsystem.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <functional>

namespace windowsystem {

namespace {

// A mark the program writes on a window of its own: the X server sends the change back
// after every event it made before it, so once the program sees it, it has taken the keys
// and clicks xdotool sent (the server generates those before it serves a later request).
class Mark : public QAbstractNativeEventFilter {
public:
    // Null when the application has no X11 native interface; callers treat that as not being on an
    // X display.
    xcb_connection_t *connection() const { return m_connection; }
    static Mark &instance()
    {
        // Built on first use, so qGuiApp must exist by the first call.
        static Mark mark;
        return mark;
    }
    // what: the input sent before, for the message.
    ::testing::AssertionResult passed(const QString &what)
    {
        if (!m_connection)
            return ::testing::AssertionFailure() << "the program is not on an X display";
        // Each call writes a new count, so every wait is for a change made after its own input.
        const quint32 sent = ++m_sent;
        // One 32-bit CARDINAL, replacing the old value; since the window selects property changes,
        // the server sends back a PropertyNotify.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atom, XCB_ATOM_CARDINAL, 32, 1, &sent);
        xcb_flush(m_connection);
        // qWaitFor processes events while it waits, which is how nativeEventFilter gets to see the
        // notification.
        if (!QTest::qWaitFor([this, sent] { return m_seen >= sent; }, 30000))
            return ::testing::AssertionFailure() << "the program did not take " << what.toStdString()
                                                 << " within 30 s: the X server's mark sent after it did not come back";
        // The events before the mark may still wait in the program's queue.
        QCoreApplication::processEvents();
        return ::testing::AssertionSuccess();
    }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // Masking off the top bit also matches events that were delivered through SendEvent.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
        if (change->window != m_window || change->atom != m_atom)
            return false;
        // Takes the latest count as seen rather than reading the property's value back.
        m_seen = m_sent;
        // Returning true keeps Qt from handling the event.
        return true;
    }

private:
    Mark()
    {
        // Null on other platforms; m_connection then stays null, so passed() fails and
        // connection() returns null.
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11)
            return;
        m_connection = x11->connection();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // A 1x1 input-only window, placed off screen and not mapped here: it exists only to own
        // the property.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        static const char name[] = "LQ_TEST_MARK";
        // only_if_exists is 0, so the atom is created if missing; sizeof name - 1 leaves out the
        // terminating NUL.
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        m_atom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        // Installed last, once m_window and m_atom are set for the filter to compare against.
        qApp->installNativeEventFilter(this);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    quint32 m_sent = 0;
    quint32 m_seen = 0;
};

// Sends the input and returns once the program has taken it (not once it has acted on
// it: what follows from it the caller waits for).
::testing::AssertionResult xdotool(const QStringList &args)
{
    // Built only for messages; the process gets args unjoined.
    const QString command = QStringLiteral("xdotool ") + args.join(QLatin1Char(' '));
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(30000))
        return ::testing::AssertionFailure()
               << command.toStdString() << " did not end within 30 s (" << p.errorString().toStdString() << ")";
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure() << command.toStdString() << " failed with " << p.exitCode() << ": "
                                             << p.readAllStandardError().toStdString();
    // xdotool has already ended here, so every event it generated comes before the mark change.
    return Mark::instance().passed(command);
}

// How a message names a window: its object name, else its class and title.
std::string named(const QWidget *window)
{
    if (!window->objectName().isEmpty())
        return window->objectName().toStdString();
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(window->metaObject()->className()), window->windowTitle())
        .toStdString();
}

} // namespace

// Each key is its own xdotool run followed by a mark wait; ASSERT_TRUE returns on the first
// failure, leaving the remaining keys unsent.
void keys(const QStringList &keys)
{
    for (const QString &key : keys)
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), key}));
}

void click(const QWidget *widget)
{
    // The centre of the widget's own rect, in screen coordinates.
    clickAt(widget->mapToGlobal(widget->rect().center()));
}

void clickAt(const QPoint &global)
{
    // The move and the click are separate runs, each confirmed by the mark before the next.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    // The window manager holds a click on a window it frames until it has taken it (to focus and
    // raise the window) and only then lets it through: the mark may come back before it.
    window_manager_settled();
}

namespace {

// The popup open, shown by the X server, no button held as the program has the pointer (the
// click's release taken) and the keyboard focus in the popup.
bool popup_holds_keyboard()
{
    // An open popup alone is not enough: it must also be exposed, and hold the focus with no
    // button down.
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup || !popup->windowHandle() || !popup->windowHandle()->isExposed())
        return false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return false;
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == popup || popup->isAncestorOf(focus));
}

} // namespace

::testing::AssertionResult open_list_by_click(const QWidget *widget, int tries)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    // Each attempt clicks only when no popup is open; with a popup already open it just waits
    // again.
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (!QApplication::activePopupWidget()) {
            if (auto moved =
                    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
                !moved)
                return moved;
            if (auto clicked = xdotool({QStringLiteral("click"), QStringLiteral("1")}); !clicked)
                return clicked;
        }
        // The press and its release reach the program once the window manager has let them go.
        window_manager_settled();
        // window_manager_settled reports its failures through ASSERT, which returns only from it,
        // so the fatal failure is checked for here.
        if (::testing::Test::HasFatalFailure())
            return ::testing::AssertionFailure() << "the window manager did not settle after the click";
        // The wait ends early when the popup closes, which fails the second check and leads to a
        // new click. A popup still open but not holding the keyboard after 30 s gets another 30 s
        // in the next attempt, with no new click.
        if (QTest::qWaitFor([] { return popup_holds_keyboard() || !QApplication::activePopupWidget(); }, 30000) &&
            popup_holds_keyboard())
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the list of " << named(widget->window())
                                         << " did not stay open holding the keyboard in " << tries << " clicks";
}

namespace {

int desktops()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
    // -1 on a timeout or a nonzero exit; output that is not a number gives 0, which the caller's
    // ASSERT_GT rejects as well.
    return p.waitForFinished(30000) && p.exitCode() == 0 ? p.readAllStandardOutput().trimmed().toInt() : -1;
}

} // namespace

// Worked: with 4 desktops it sets 5 and waits until 5 are published, then sets 4 and waits again,
// leaving the count as it was. Each published change shows the window manager has got that far in
// its work.
void window_manager_settled()
{
    const int n = desktops();
    ASSERT_GT(n, 0) << "xdotool get_num_desktops told no number of desktops within 30 s";
    // An ASSERT inside this loop ends window_manager_settled at once; callers that must go on
    // check HasFatalFailure.
    for (const int wanted : {n + 1, n}) {
        ASSERT_TRUE(xdotool({QStringLiteral("set_num_desktops"), QString::number(wanted)}));
        ASSERT_TRUE(QTest::qWaitFor([wanted] { return desktops() == wanted; }, 30000))
            << "the window manager did not publish " << wanted << " desktops within 30 s";
    }
    // And the program has taken what the window manager did to its windows (moves, stacking).
    ASSERT_TRUE(Mark::instance().passed(QStringLiteral("what the window manager did to its windows")));
}

namespace {

// The values of a property of the window, as xprop lists them after its '='; none when
// the window has no such property (or xprop failed).
QStringList property_values(const QWidget *window, const QString &property)
{
    QProcess p;
    // winId() gives the X window id that xprop queries.
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()), property});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    // Worked: "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 22, 5" yields ["1", "1", "22", "5"]. Output
    // with no '=' (a property that is not set) yields an empty list.
    const qsizetype eq = out.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {};
    QStringList values;
    for (const QString &v : out.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        values.append(v.trimmed());
    return values;
}

} // namespace

QMargins frame_extents(const QWidget *window)
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 22, 5": left, right, top, bottom.
    const QStringList v = property_values(window, QStringLiteral("_NET_FRAME_EXTENTS"));
    if (v.size() != 4)
        return {};
    // QMargins takes left, top, right, bottom, so the values are reordered; the example gives
    // QMargins(1, 22, 1, 5). Any count other than four gives null margins.
    return QMargins(v[0].toInt(), v[2].toInt(), v[1].toInt(), v[3].toInt());
}

QRect frame_of(const QWidget *window)
{
    // Worked: a geometry of 400x300 at 100,50 with margins (1, 22, 1, 5) gives a frame of 402x327
    // at 99,28.
    return window->geometry().marginsAdded(frame_extents(window));
}

::testing::AssertionResult framed(const QWidget *window, int waitMs)
{
    // All-zero extents count as unframed, just as an unset property does.
    if (QTest::qWaitFor([window] { return !frame_extents(window).isNull(); }, waitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << named(window) << " was not framed by the window manager within " << waitMs
                                         << " ms";
}

QStringList allowed_actions(const QWidget *window)
{
    // "_NET_WM_ALLOWED_ACTIONS(ATOM) = _NET_WM_ACTION_MOVE, _NET_WM_ACTION_CLOSE"
    return property_values(window, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
}

namespace {

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name)
{
    // only_if_exists is 0, so an unknown name is interned instead of giving none.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

void sendClientMessage(xcb_window_t to, xcb_window_t about, const QByteArray &type, quint32 data0, quint32 data1,
                       quint32 mask)
{
    xcb_connection_t *c = Mark::instance().connection();
    // ASSERT_NE returns only from this helper; close_by_window_manager checks the connection
    // itself beforehand.
    ASSERT_NE(c, nullptr) << "the program is not on an X display";
    // A zeroed event: only the first two data words are set, and the rest stay 0.
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = atom(c, type);
    event.data.data32[0] = data0;
    event.data.data32[1] = data1;
    // propagate is 0; the mask picks the clients on `to` that select those events, which for the
    // root and substructure redirect is the window manager.
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

} // namespace

void close_by_window_manager(const QWidget *window)
{
    xcb_connection_t *c = Mark::instance().connection();
    ASSERT_NE(c, nullptr) << "the program is not on an X display";
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Source 2: asked by the user through a pager or a task bar.
    sendClientMessage(root, xcb_window_t(window->winId()), "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2,
                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    window_manager_settled();
}

void delete_window_request(const QWidget *window)
{
    xcb_connection_t *c = Mark::instance().connection();
    ASSERT_NE(c, nullptr) << "the program is not on an X display";
    const xcb_window_t id = xcb_window_t(window->winId());
    // An empty event mask sends the event to the client that created the window, which is the
    // program itself, much as a window manager's close would arrive.
    sendClientMessage(id, id, "WM_PROTOCOLS", atom(c, "WM_DELETE_WINDOW"), XCB_CURRENT_TIME, XCB_EVENT_MASK_NO_EVENT);
    // Waits until the program has received the message, not until it has acted on it.
    ASSERT_TRUE(Mark::instance().passed(QStringLiteral("the window's WM_DELETE_WINDOW")));
}

::testing::AssertionResult offers_no_close(const QWidget *window, const QString &shot)
{
    // The closes below may destroy the window, so each later use goes through w.
    const QPointer<const QWidget> w(window);
    const std::string name = named(window); // the window may go meanwhile
    if (::testing::AssertionResult m = managed(w); !m)
        return m;
    QStringList actions;
    // xprop is asked again until the window manager has published a non-empty list, or 30 s pass.
    if (!QTest::qWaitFor(
            [&] {
                actions = w ? allowed_actions(w) : QStringList();
                return !actions.isEmpty();
            },
            30000))
        return ::testing::AssertionFailure()
               << "the window manager published no actions for " << name << " within 30 s";
    // The screenshot is taken only when LQ_SCREENSHOT_DIR is set.
    if (const QString out = qEnvironmentVariable("LQ_SCREENSHOT_DIR"); !out.isEmpty())
        screen_image().save(out + QLatin1Char('/') + shot + QStringLiteral(".png"));
    // Offering a close fails the check before any close is tried.
    if (actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")))
        return ::testing::AssertionFailure() << "the window manager offers a close for " << name << ": "
                                             << actions.join(QLatin1Char(' ')).toStdString();
    // Both ways of closing are tried in turn, and the window must survive both.
    if (w)
        close_by_window_manager(w);
    if (w)
        delete_window_request(w);
    if (!w || !w->isVisible())
        return ::testing::AssertionFailure() << "a close from the window manager took " << name << " off the screen";
    return ::testing::AssertionSuccess();
}

namespace {

// Runs xdotool and waits for it, handling no event meanwhile.
::testing::AssertionResult xdotoolOnly(const QStringList &args)
{
    // Unlike xdotool() it blocks without running an event loop and waits for no mark, so the
    // program handles nothing while the process runs.
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool " << args.join(QLatin1Char(' ')).toStdString()
                                         << " failed or did not end within 30 s: "
                                         << p.readAllStandardError().toStdString();
}

QStringList pointerTo(const QPoint &p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

// Where the X server has the window on the screen now, asked on a connection of its own.
QPoint placed(quint32 window)
{
    // A fresh connection on the default display, so the answer comes straight from the server and
    // not through the program's connection.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QPoint at(-1, -1);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_translate_coordinates_reply_t *reply =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (reply)
            at = QPoint(reply->dst_x, reply->dst_y);
        free(reply);
    }
    xcb_disconnect(c);
    return at;
}

// The X server shows the window (it and its parents are mapped).
bool viewable(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool shown = false;
    if (!xcb_connection_has_error(c)) {
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        // VIEWABLE also needs every ancestor mapped; any failure counts as not shown.
        shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
    }
    xcb_disconnect(c);
    return shown;
}

// The window the pointer is over at the point, as xdotool names it.
QString pointed(const QPoint &at)
{
    QProcess p;
    // Moves the pointer to the point first and then asks where it is and over which window; the
    // answer serves only as message text.
    p.start(QStringLiteral("xdotool"), pointerTo(at) + QStringList{QStringLiteral("getmouselocation")});
    if (!p.waitForFinished(30000))
        return QStringLiteral("(xdotool did not answer)");
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

} // namespace

bool until_without_input(const std::function<bool()> &condition, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    // The condition is checked before any wait, so one that already holds returns true at once.
    while (!condition()) {
        if (waited.elapsed() > waitMs)
            return false;
        // Up to 10 ms of events per pass, leaving mouse and keyboard events queued, then a 1 ms
        // sleep.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

::testing::AssertionResult drag(const QWidget *title, const QPoint &by, Drag how)
{
    const QPointer<QWidget> w(title->window());
    const quint32 id = quint32(w->winId());
    // The grip is the centre of the title widget, taken relative to its window's client area.
    const QPoint grip = title->mapTo(w, title->rect().center());
    const auto release = [] { return xdotoolOnly({QStringLiteral("mouseup"), QStringLiteral("1")}); };
    if (!until_without_input([id] { return viewable(id); }))
        return ::testing::AssertionFailure() << "the window was not on screen within 30 s";
    // Worked: start 200,100, grip 150,10 and by 40,30 give from 350,110, to 390,140 and end
    // 240,130.
    const QPoint start = placed(id);
    const QPoint from = start + grip;
    const QPoint to = from + by;
    const QPoint end = start + by;
    if (how == Drag::AtOnce) {
        // Press, move and release go in a single xdotool run.
        if (auto sent = xdotoolOnly(pointerTo(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")} +
                                    pointerTo(to) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
            !sent)
            return sent;
    } else {
        if (auto sent = xdotoolOnly(pointerTo(from) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
            !sent)
            return sent;
        // Where the X server has the window: a window manager moving it tells the program only
        // once the move is over. It moves the window once it has taken the move over; a motion
        // before that moves nothing, so the pointer goes on moving (a pixel to and fro) until it does.
        QElapsedTimer waited;
        waited.start();
        // Each pass moves the pointer to `to` or one pixel right of it in turn, until the server
        // shows the window away from start.
        for (int i = 0; placed(id) == start; ++i) {
            if (waited.elapsed() > 30000) {
                release();
                return ::testing::AssertionFailure()
                       << "the window did not follow the held pointer within 30 s; pressed at " << from.x() << ","
                       << from.y() << " over " << pointed(from).toStdString() << " (the window is " << id << ")";
            }
            if (auto sent = xdotoolOnly(pointerTo(to + QPoint(i % 2, 0))); !sent) {
                release();
                return sent;
            }
            // Lets the program take its other events while the button is held, leaving input
            // events queued.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // The pointer ends exactly at `to`, so the window should end exactly at `end`.
        if (auto sent = xdotoolOnly(pointerTo(to)); !sent) {
            release();
            return sent;
        }
        // Checked while the button is still held; the release follows in either case.
        const bool followed = until_without_input([&] { return placed(id) == end; });
        if (auto sent = release(); !sent)
            return sent;
        if (!followed) {
            const QPoint p = placed(id);
            return ::testing::AssertionFailure()
                   << "the held drag by " << by.x() << "," << by.y() << " took the window from " << start.x() << ","
                   << start.y() << " to " << p.x() << "," << p.y();
        }
    }
    // The program knows where it stands.
    if (!until_without_input([&] { return !w || w->pos() == end; }))
        return ::testing::AssertionFailure()
               << "the window stands at " << w->pos().x() << "," << w->pos().y() << " after the drag from " << start.x()
               << "," << start.y() << " by " << by.x() << "," << by.y();
    if (!w)
        return ::testing::AssertionFailure() << "the window went during the drag";
    // Let go, it stays where it was left when the pointer moves on.
    if (auto sent = xdotoolOnly(pointerTo(to + QPoint(37, 23))); !sent)
        return sent;
    window_manager_settled();
    if (const QPoint p = placed(id); p != end)
        return ::testing::AssertionFailure()
               << "the window went on following the pointer after the drag, to " << p.x() << "," << p.y();
    return ::testing::AssertionSuccess();
}

QList<quint64> stacking()
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<quint64> ids;
    // ADD_FAILURE lets the test go on; callers get an empty list.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "xprop -root _NET_CLIENT_LIST_STACKING failed or did not end within 30 s: "
                      << p.readAllStandardError().toStdString();
        return ids;
    }
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x600003"
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    // Every hex number after the '#' is a window id, in the order xprop lists them.
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(out))
        ids.append(m.captured().toULongLong(nullptr, 16));
    return ids;
}

::testing::AssertionResult managed(const QWidget *window, int waitMs)
{
    const quint64 id = window->winId();
    // Managed means listed in the root's stacking list; xprop is asked again until it is listed or
    // waitMs pass.
    if (QTest::qWaitFor([id] { return stacking().contains(id); }, waitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << named(window) << " was not managed by the window manager within " << waitMs
                                         << " ms";
}

::testing::AssertionResult stacked_above(const QWidget *upper, const QWidget *lower)
{
    const QList<quint64> order = stacking();
    const qsizetype up = order.indexOf(upper->winId());
    const qsizetype low = order.indexOf(lower->winId());
    // Higher index means higher in the stack; a missing window has index -1 and fails the check.
    if (up >= 0 && low >= 0 && up > low)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << named(upper) << " at " << up << ", " << named(lower) << " at " << low
                                         << " in the stacking order (lowest first)";
}

QImage screen_image()
{
    // Its own connection, so the capture does not depend on the program's connection.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QImage out;
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                                          screen->height_in_pixels, ~0u),
                            nullptr);
    // 24- and 32-bit screens keep a pixel in 32 bits, as QImage's RGB32 does.
    if (reply && xcb_get_image_data_length(reply) >= int(screen->width_in_pixels) * screen->height_in_pixels * 4) {
        out = QImage(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32)
                  .copy();
    }
    free(reply);
    xcb_disconnect(c);
    return out;
}

QPoint find_image(const QImage &haystack, const QImage &needle, const QColor &background)
{
    const QImage hay = haystack.convertToFormat(QImage::Format_RGB32);
    // Comparisons are made in gray levels; the needle keeps its alpha so transparent pixels can be
    // left out.
    const QImage pin = needle.convertToFormat(QImage::Format_ARGB32);
    // The pixels that carry the drawing: those apart from the background.
    QList<QPoint> ink;
    const QRgb bg = background.rgb();
    for (int y = 0; y < pin.height(); ++y)
        for (int x = 0; x < pin.width(); ++x)
            if (qAlpha(pin.pixel(x, y)) > 128 && qAbs(qGray(pin.pixel(x, y)) - qGray(bg)) > 60)
                ink.append(QPoint(x, y));
    // Fewer than ten ink pixels count as nothing to find, giving -1,-1.
    if (ink.size() < 10)
        return {-1, -1};
    // Scans rows top to bottom and each row left to right, returning the first spot where every
    // ink pixel lies within 40 gray levels of the screen.
    for (int y = 0; y + pin.height() <= hay.height(); ++y) {
        for (int x = 0; x + pin.width() <= hay.width(); ++x) {
            bool all = true;
            for (const QPoint &p : ink) {
                if (qAbs(qGray(hay.pixel(x + p.x(), y + p.y())) - qGray(pin.pixel(p))) > 40) {
                    all = false;
                    break;
                }
            }
            if (all)
                return {x, y};
        }
    }
    return {-1, -1};
}

} // namespace windowsystem

namespace windowsystem {

// Its own connection: the cover lives until destruction, apart from the program's connection. When
// connecting fails, no window is made.
Cover::Cover(const QRect &area) : m_connection(xcb_connect(nullptr, nullptr)), m_area(area)
{
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    // Unmanaged, so the window manager neither frames nor moves it.
    const quint32 values[] = {screen->white_pixel, 1};
    // The area's position and size are cast to X's 16-bit fields.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, qint16(area.x()), qint16(area.y()),
                      quint16(area.width()), quint16(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
}

Cover::~Cover()
{
    if (m_window) {
        xcb_destroy_window(m_connection, m_window);
        // The reply comes once the server has handled the destruction.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    xcb_disconnect(m_connection);
}

bool Cover::shown() const
{
    if (!m_window)
        return false;
    const QImage screen = screen_image();
    const QRect inside = m_area.intersected(screen.rect());
    if (inside.isEmpty())
        return false;
    // Samples every fourth pixel in each direction across the part of the area that lies on
    // screen. A failed capture leaves an empty image, and so no part on screen, which counts as
    // not shown.
    for (int y = inside.top(); y <= inside.bottom(); y += 4)
        for (int x = inside.left(); x <= inside.right(); x += 4)
            if (screen.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

} // namespace windowsystem
