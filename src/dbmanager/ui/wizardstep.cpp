#include "dbmanager/ui/wizardstep.h"

#include "core/ui/screens.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace dbmanager {

using core::Screens;

StepButtons step_buttons(QWidget *parent, const QString &cancelText, const char *cancelName)
{
    StepButtons b;
    b.help = named(new QPushButton(QStringLiteral("&Help"), parent), "help_b");
    b.next = named(new QPushButton(QStringLiteral("Next »"), parent), "next_b");
    b.cancel = named(new QPushButton(cancelText, parent), cancelName);
    b.next->setDefault(true);
    b.row = new QHBoxLayout;
    b.row->addWidget(b.help);
    b.row->addStretch();
    b.row->addWidget(b.next);
    b.row->addWidget(b.cancel);
    return b;
}

void close_wizard_form(const QString &name)
{
    QPointer<QWidget> form = Screens::find(name);
    if (!form)
        return;
    form->hide();
    // Deleting a window inside its own button's click is unsafe; unload it right after,
    // unless it was shown again meanwhile.
    QTimer::singleShot(0, qApp, [name, form] {
        if (form && Screens::find(name) == form && !form->isVisible())
            Screens::unload(name);
    });
}

} // namespace dbmanager
