/*
 * Lets a test act on a modal dialog that blocks in its own event loop. A zero-delay timer queues
 * body, which runs once that loop handles events after the dialog opened. If a different modal
 * widget is open instead, it is closed after the failure is recorded.
 */
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

// Runs body against the modal dialog of type T once it is open (it runs its own loop).
template <class T> void whenModalOpens(std::function<void(T *)> body)
{
    QTimer::singleShot(0, [body] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog) {
            QWidget *other = QApplication::activeModalWidget();
            ADD_FAILURE() << "the dialog " << T::staticMetaObject.className() << " is not open; "
                          << (other ? "open instead: " + QByteArray(other->metaObject()->className()) + " \"" +
                                          other->windowTitle().toUtf8() + "\""
                                    : QByteArray("no dialog is open"))
                                 .constData();
            if (other)
                other->close();
            return;
        }
        dialog->activateWindow();
        // Waits for activation so input from body reaches the dialog; body runs even if it never
        // becomes active.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(dialog);
        body(dialog);
    });
}
