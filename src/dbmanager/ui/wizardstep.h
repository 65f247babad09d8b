#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace dbmanager {

// Gives a control its objectName where it is made, so a screen reads one line a control.
template <class T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The Help | Next » Cancel row of a wizard step; Next is the default button.
struct StepButtons {
    QPushButton *help = nullptr;
    QPushButton *next = nullptr;
    QPushButton *cancel = nullptr;
    QHBoxLayout *row = nullptr;
};
StepButtons step_buttons(QWidget *parent, const QString &cancelText, const char *cancelName);

// Hides a wizard window now and unloads it once the event that closed it is over.
void close_wizard_form(const QString &name);

} // namespace dbmanager
