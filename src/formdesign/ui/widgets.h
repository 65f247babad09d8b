#pragma once

#include <QPushButton>
#include <QString>

namespace formdesign {

// The designer's screens find their controls by object name (and so do the tests).
template <class T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

inline QPushButton *pushButton(const QString &name, const QString &text)
{
    return named(new QPushButton(text), name);
}

} // namespace formdesign
