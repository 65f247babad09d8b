#include "core/ui/dialogkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcutEvent>

namespace core {

namespace {

bool usable(const QAbstractButton *b)
{
    return b && b->isVisible() && b->isEnabled();
}

using Buttons = QList<QPointer<QAbstractButton>>;

QAbstractButton *firstUsable(const Buttons &buttons)
{
    for (const QPointer<QAbstractButton> &b : buttons)
        if (usable(b))
            return b;
    return nullptr;
}

class DialogKeys : public QObject {
public:
    DialogKeys(QWidget *window, const QList<QAbstractButton *> &accepts, const QList<QAbstractButton *> &cancels)
        : QObject(window), m_window(window)
    {
        for (QAbstractButton *b : accepts)
            if (b)
                m_accepts.append(b);
        for (QAbstractButton *b : cancels)
            if (b)
                m_cancels.append(b);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier)
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
            if (usable(focused) && m_window->isAncestorOf(focused)) {
                focused->click();
                return true;
            }
            if (QAbstractButton *accept = firstUsable(m_accepts)) {
                accept->click();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape) {
            if (QAbstractButton *cancel = firstUsable(m_cancels)) {
                cancel->click();
                return true;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    Buttons m_accepts;
    Buttons m_cancels;
};

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A combo box's drop-down picks its entry and closes while the key's shortcut
// override is delivered, and leaves the override unaccepted; the same key press then
// goes on to the window, where no popup is open any more, and matches its Enter
// shortcut (or reaches its default button). An Enter whose override met an open popup
// is the popup's alone, up to its release.
class OpenListEnter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The override also travels up to the popup's parents after the popup has
            // closed; only its first stop, inside the open popup, decides.
            auto *key = static_cast<QKeyEvent *>(event);
            const QWidget *popup = QApplication::activePopupWidget();
            const auto *widget = qobject_cast<QWidget *>(watched);
            // A completer's list leaves the focus in its box: the key press is the list's, so
            // no shortcut may take it.
            if (isEnter(key->key()) && popup && widget && popup->focusProxy() == widget) {
                key->accept();
                return true;
            }
            if (isEnter(key->key()) && popup && widget && (widget == popup || popup->isAncestorOf(widget))) {
                m_pickedInList = true;
                m_pickedAt = key->timestamp();
            } else if (key->timestamp() != m_pickedAt) {
                m_pickedInList = false;
            }
            break;
        }
        case QEvent::Shortcut: {
            const QKeySequence keys = static_cast<QShortcutEvent *>(event)->key();
            if (pickedAndClosed() && keys.count() == 1 && isEnter(keys[0].key()))
                return true;
            break;
        }
        case QEvent::KeyPress:
            // A popup still open after the override (a menu) takes its Enter as a key press.
            if (pickedAndClosed() && isEnter(static_cast<QKeyEvent *>(event)->key()))
                return true;
            m_pickedInList = false;
            break;
        case QEvent::KeyRelease:
            if (isEnter(static_cast<QKeyEvent *>(event)->key()))
                m_pickedInList = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool pickedAndClosed() const { return m_pickedInList && !QApplication::activePopupWidget(); }

    bool m_pickedInList = false;
    quint64 m_pickedAt = 0;
};

} // namespace

void keep_enter_in_open_lists()
{
    static QPointer<OpenListEnter> filter;
    if (filter || !qApp)
        return;
    filter = new OpenListEnter(qApp);
    qApp->installEventFilter(filter);
}

void set_dialog_keys(QWidget *window, const QList<QAbstractButton *> &accepts, const QList<QAbstractButton *> &cancels)
{
    if (!accepts.isEmpty())
        if (auto *push = qobject_cast<QPushButton *>(accepts.last()))
            push->setDefault(true);
    window->installEventFilter(new DialogKeys(window, accepts, cancels));
}

void set_dialog_keys(QWidget *window, QAbstractButton *accept, QAbstractButton *cancel)
{
    set_dialog_keys(window, QList<QAbstractButton *>{accept}, QList<QAbstractButton *>{cancel});
}

} // namespace core
