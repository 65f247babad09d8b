#include "core/ui/screens.h"

#include "core/prompts.h"
#include "core/ui/placement.h"
#include "core/unsentmail.h"
#include "platform/screenwait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>
#include <vector>

namespace core {

namespace {
struct Entry {
    Screens::Factory factory;
    Screens::Kind kind = Screens::Kind::Window;
    QPointer<QWidget> widget;
};

QHash<QString, Entry> &entries()
{
    static QHash<QString, Entry> map;
    return map;
}

std::function<void(QWidget *)> &childHost()
{
    static std::function<void(QWidget *)> host;
    return host;
}

QString key(const QString &name)
{
    return name.toLower();
}

// Code on the screen thread waits in a question or a loop (a dialog's, other work's): a window
// unloaded meanwhile may have its own code waiting there, and goes on in it once it returns.
bool codeWaits()
{
    return question_open() || platform::ScreenWait::insideOtherWork() || QThread::currentThread()->loopLevel() > 1;
}

// Windows unloaded while code waited: gone from the registry and the screen, deleted once
// nothing waits any more.
struct Parked {
    QPointer<QWidget> widget;
    QPointer<QWidget> frame; // the sub-window hosting a child form
};

std::vector<Parked> &parked()
{
    static std::vector<Parked> list;
    return list;
}

void deleteParked()
{
    std::vector<Parked> list;
    list.swap(parked());
    for (const Parked &p : list) {
        delete p.widget.data();
        if (p.frame)
            p.frame->deleteLater();
    }
}

void deleteParkedLater(int afterMs = 0)
{
    QTimer::singleShot(afterMs, QCoreApplication::instance(), [] {
        if (parked().empty())
            return;
        if (codeWaits())
            deleteParkedLater(50);
        else
            deleteParked();
    });
}

// Off the screen now, deleted once nothing waits any more.
void park(QWidget *w, QWidget *frame)
{
    w->hide();
    if (frame)
        frame->hide();
    if (parked().empty())
        deleteParkedLater();
    parked().push_back({w, frame});
}

// Deletes w (with the sub-window hosting it) at once, or, while code waits, once it is over.
void takeDown(QWidget *w)
{
    QWidget *frame = w->parentWidget();
    if (!frame || !frame->inherits("QMdiSubWindow"))
        frame = nullptr;
    if (codeWaits()) {
        park(w, frame);
        return;
    }
    delete w;
    if (frame)
        frame->deleteLater();
}

// The registry lets go of w and of the forms inside it: the next load makes new ones.
void forget(const QWidget *w)
{
    for (Entry &e : entries())
        if (e.widget && (e.widget == w || w->isAncestorOf(e.widget)))
            e.widget = nullptr;
}

// A window, the frame of a hosted form, or a form: what runs code of ours.
bool isWindowOfOurs(const QWidget *w)
{
    if (w->isWindow())
        return w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
    if (w->inherits("QMdiSubWindow"))
        return true;
    for (const Entry &e : entries())
        if (e.widget == w)
            return true;
    return false;
}

// A window also goes by itself: its close box, Escape or close() with WA_DeleteOnClose, and
// deleteLater, end in a deferred delete that the next handling of events carries out, also one
// inside a loop of the window's own code. While code waits the window is forgotten and parked
// as an unload parks it. Popups, tool tips and the parts of a window keep Qt's own end.
class HoldBackDeletes : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::DeferredDelete || !o->isWidgetType() || !codeWaits())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!isWindowOfOurs(w))
            return false;
        forget(w);
        park(w, nullptr);
        return true;
    }
};

void holdBackDeletes()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new HoldBackDeletes(app));
}
Q_COREAPP_STARTUP_FUNCTION(holdBackDeletes)

// A separate window opened while the main window is up belongs to it, as a dialog of it:
// the window manager keeps it above the main window (a plain top-level window goes behind
// the main window at the first click on it) and minimises it with it.
void ownByMainWindow(QWidget *w)
{
    QWidget *main = Screens::find(QStringLiteral("menuFrm"));
    if (!main || w == main || !main->isVisible() || w->parentWidget() || !w->isWindow())
        return;
    Qt::WindowFlags flags = w->windowFlags();
    const Qt::WindowFlags type = flags & Qt::WindowType_Mask;
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool && type != Qt::SplashScreen)
        return;
    if (type == Qt::Window) {
        // Only a dialog is made transient for its owner; it keeps a window's buttons.
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Dialog;
        if (!(flags & Qt::CustomizeWindowHint))
            flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint;
    }
    const QRect at = w->geometry();
    const bool moved = w->testAttribute(Qt::WA_Moved);
    const bool resized = w->testAttribute(Qt::WA_Resized);
    const Qt::WindowModality modality = w->windowModality();
    w->setParent(main, flags);
    w->setGeometry(at);
    w->setAttribute(Qt::WA_Moved, moved);
    w->setAttribute(Qt::WA_Resized, resized);
    w->setWindowModality(modality);
}
} // namespace

void Screens::registerForm(const QString &name, Factory factory, Kind kind)
{
    Entry &e = entries()[key(name)];
    e.factory = std::move(factory);
    e.kind = kind;
}

bool Screens::isRegistered(const QString &name)
{
    return entries().contains(key(name));
}

QWidget *Screens::load(const QString &name)
{
    auto it = entries().find(key(name));
    if (it == entries().end())
        return nullptr;
    if (!it->widget) {
        QWidget *w = it->factory();
        if (w && w->objectName().isEmpty())
            w->setObjectName(name);
        // Shown by name, as a modal dialog or run by its opener: over the main window.
        if (w && it->kind != Kind::Child) {
            ownByMainWindow(w);
            place_unplaced(w);
        }
        it->widget = w;
    }
    return it->widget;
}

QWidget *Screens::find(const QString &name)
{
    auto it = entries().find(key(name));
    return it == entries().end() ? nullptr : it->widget.data();
}

void Screens::show(const QString &name)
{
    QWidget *w = load(name);
    if (!w)
        return;
    const Entry &e = entries()[key(name)];
    if (e.kind == Kind::Child && childHost()) {
        childHost()(w);
    } else {
        if (e.kind != Kind::Child)
            ownByMainWindow(w);
        w->show();
    }
    w->raise();
    w->activateWindow();
}

void Screens::hide(const QString &name)
{
    if (QWidget *w = find(name)) {
        w->hide();
        // A hosted child form hides with its frame, or an empty frame stays behind.
        if (QWidget *frame = w->parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->hide();
    }
}

void Screens::unload(const QString &name)
{
    auto it = entries().find(key(name));
    if (it == entries().end() || !it->widget)
        return;
    QWidget *w = it->widget;
    it->widget = nullptr;
    w->hide();
    // A form hosted in a sub-window goes with its frame.
    takeDown(w);
}

void Screens::unloadLater(const QString &name)
{
    auto it = entries().find(key(name));
    if (it == entries().end() || !it->widget)
        return;
    QWidget *w = it->widget;
    it->widget = nullptr;
    QWidget *frame = w->parentWidget();
    if (frame && frame->inherits("QMdiSubWindow")) {
        frame->hide();
        frame->deleteLater();
    } else {
        w->hide();
        w->deleteLater();
    }
}

void Screens::release(const QString &name)
{
    auto it = entries().find(key(name));
    if (it == entries().end() || !it->widget)
        return;
    QWidget *w = std::exchange(it->widget, nullptr);
    // Nothing shows it again: it goes once it has closed (now, when it is closed already). A form
    // in a minimised frame is hidden, not closed; one holding what the user wrote goes only when
    // it is closed, or at the program's end, which names it first.
    QWidget *frame = w->parentWidget();
    const bool open = w->isVisible() || (frame && frame->inherits("QMdiSubWindow") && frame->isVisible());
    if (open || unsent_work_in(w))
        w->setAttribute(Qt::WA_DeleteOnClose);
    else
        w->deleteLater();
}

void Screens::adopt(const QString &name, QWidget *w)
{
    auto it = entries().find(key(name));
    if (it == entries().end() || !w || it->widget == w)
        return;
    release(name);
    it->widget = w;
}

void Screens::unloadAll()
{
    const auto names = entries().keys();
    for (const QString &name : names)
        unload(name);
    if (!codeWaits())
        deleteParked();
}

bool Screens::isLoaded(const QString &name)
{
    return find(name) != nullptr;
}

bool Screens::isVisible(const QString &name)
{
    QWidget *w = find(name);
    return w && w->isVisible();
}

void Screens::setChildHost(const std::function<void(QWidget *)> &host)
{
    childHost() = host;
}

void Screens::reset()
{
    unloadAll();
    entries().clear();
    childHost() = nullptr;
    forget_wizard_places();
}

} // namespace core
