#include "dbmanager/ui/exportwizard.h"

#include "core/ui/screens.h"
#include "dbmanager/ui/exportfrm1.h"
#include "dbmanager/ui/exportfrm2.h"
#include "dbmanager/ui/exportfrm3.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace dbmanager {

using core::Screens;

void register_export_screens()
{
    Screens::registerForm(
        QStringLiteral("export_frm1"), [] { return new export_frm1; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("export_frm2"), [] { return new export_frm2; }, Screens::Kind::Window);
    Screens::registerForm(
        QStringLiteral("export_frm3"), [] { return new export_frm3; }, Screens::Kind::Window);
}

void start_export()
{
    auto *step1 = Screens::load<export_frm1>(QStringLiteral("export_frm1"));
    if (!step1)
        return;
    Screens::show(QStringLiteral("export_frm1"));
    step1->activated();
}

void close_export_form(const QString &name)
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
