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
            ADD_FAILURE() << "the expected dialog is not open";
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        dialog->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(dialog);
        body(dialog);
    });
}
