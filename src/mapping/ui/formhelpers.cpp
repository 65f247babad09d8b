#include "mapping/ui/formhelpers.h"

#include "core/ui/placement.h"
#include "core/ui/screens.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace mapping {

void set_hourglass(bool busy)
{
    if (busy) {
        if (!QApplication::overrideCursor())
            QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void close_form(QWidget *form, const QString &name)
{
    form->hide();
    QPointer<QWidget> guard(form);
    QTimer::singleShot(0, [guard, name] {
        if (guard && core::Screens::find(name) == guard)
            core::Screens::unload(name);
    });
}

int twips(int value)
{
    return value / 15;
}

void place_wizard_step(QWidget *step)
{
    // A starting size: the step grows with its window and keeps what its layout needs.
    step->resize(step->minimumSizeHint().expandedTo(QSize(twips(8325), twips(7050))));
    if (!step->parentWidget())
        core::place_wizard_page(step, QStringLiteral("mapping"));
}

} // namespace mapping
