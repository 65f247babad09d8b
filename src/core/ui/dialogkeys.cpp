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

} // namespace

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
