/*
 * Registers this subsystem's forms. The three export wizard steps go through
 * register_export_screens, then the two data forms are registered as child screens under their
 * mixed-case names.
 */
#include "dbmanager/ui/register.h"

#include "core/ui/screens.h"
#include "dbmanager/ui/data1_frm.h"
#include "dbmanager/ui/data2_frm.h"
#include "dbmanager/ui/exportwizard.h"

namespace dbmanager {

void register_screens()
{
    register_export_screens();
    core::Screens::registerForm(
        QStringLiteral("DAta1_frm"), [] { return new DAta1_frm; }, core::Screens::Kind::Child);
    core::Screens::registerForm(
        QStringLiteral("Data2_frm"), [] { return new Data2_frm; }, core::Screens::Kind::Child);
}

} // namespace dbmanager
