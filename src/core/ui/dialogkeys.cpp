#include "core/ui/dialogkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace core {

namespace {

bool usable(const QAbstractButton *b)
{
    return b && b->isVisible() && b->isEnabled();
}

class DialogKeys : public QObject {
public:
    DialogKeys(QWidget *window, QAbstractButton *accept, QAbstractButton *cancel)
        : QObject(window), m_window(window), m_accept(accept), m_cancel(cancel)
    {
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
            if (usable(m_accept)) {
                m_accept->click();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape && usable(m_cancel)) {
            m_cancel->click();
            return true;
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QAbstractButton> m_accept;
    QPointer<QAbstractButton> m_cancel;
};

} // namespace

void set_dialog_keys(QWidget *window, QAbstractButton *accept, QAbstractButton *cancel)
{
    if (auto *push = qobject_cast<QPushButton *>(accept))
        push->setDefault(true);
    window->installEventFilter(new DialogKeys(window, accept, cancel));
}

} // namespace core
