#include "mapping/ui/formhelpers.h"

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
    step->setFixedSize(twips(8325), twips(7050));
    const QScreen *screen = QApplication::primaryScreen();
    if (!screen || step->parentWidget())
        return;
    const QRect area = screen->geometry();
    step->move(area.x() + (area.width() - step->width()) / 2,
               area.y() + (area.height() - step->height()) / 2 - twips(700));
}

} // namespace mapping
