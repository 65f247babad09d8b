/*
 * Registers the three export steps with the screen registry, step 1 as a dialog and steps 2 and 3
 * as windows. It starts the wizard by loading step 1, showing it and calling its activated hook.
 * Nothing is shown when the load returns null.
 */
#include "dbmanager/ui/exportwizard.h"

#include "core/ui/screens.h"
#include "dbmanager/ui/exportfrm1.h"
#include "dbmanager/ui/exportfrm2.h"
#include "dbmanager/ui/exportfrm3.h"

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

} // namespace dbmanager
