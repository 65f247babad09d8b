#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace core {

// The program's forms by name: loaded (created), shown, hidden, unloaded. A form
// kept loaded but hidden keeps its state, as the screens expect.
class Screens {
public:
    enum class Kind { Window, Child, Dialog };
    using Factory = std::function<QWidget *()>;

    static void registerForm(const QString &name, Factory factory, Kind kind = Kind::Window);
    static bool isRegistered(const QString &name);

    static QWidget *load(const QString &name); // the loaded form, made when needed; nullptr when unknown
    template <class T> static T *load(const QString &name) { return qobject_cast<T *>(load(name)); }
    static QWidget *find(const QString &name); // nullptr when not loaded
    template <class T> static T *find(const QString &name) { return qobject_cast<T *>(find(name)); }

    static void show(const QString &name); // loads first; child forms go to the main window's host
    static void hide(const QString &name);
    // Forgets and deletes the form. While code waits in a question or a loop (the form's own
    // code may wait there) it is hidden at once and deleted once that code has returned.
    static void unload(const QString &name);
    // Forgets the form at once and deletes it from the event loop: for a form that
    // unloads itself from one of its own handlers.
    static void unloadLater(const QString &name);
    // Forgets the form and leaves it as it is, for a form that goes on by itself and closes
    // itself (a reply on its way): the next load makes a new one. It is deleted once closed.
    static void release(const QString &name);
    // Makes w, a form released under name and still open, the loaded form again (shown
    // next); the one loaded meanwhile is released.
    static void adopt(const QString &name, QWidget *w);
    static void unloadAll();
    static bool isLoaded(const QString &name);
    static bool isVisible(const QString &name);

    // The main window shows child forms inside itself.
    static void setChildHost(const std::function<void(QWidget *)> &host);
    // Forgets every registration and where the wizards' pages were (tests).
    static void reset();
};

} // namespace core
