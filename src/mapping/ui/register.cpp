#include "mapping/ui/register.h"

#include "core/ui/screens.h"
#include "mapping/ui/mapinprogress_frm.h"
#include "mapping/ui/mapwizardfinalstep_frm.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwizardsave_frm.h"

namespace mapping {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(QStringLiteral("mapwizardsave_frm"), [] { return new mapwizardsave_frm; },
                          Screens::Kind::Dialog);
    Screens::registerForm(QStringLiteral("mapinprogress_frm"), [] { return new mapinprogress_frm; },
                          Screens::Kind::Dialog);
    Screens::registerForm(QStringLiteral("MapWizardPView_frm"), [] { return new MapWizardPView_frm; },
                          Screens::Kind::Dialog);
    Screens::registerForm(QStringLiteral("MapWizardFinalStep_frm"), [] { return new MapWizardFinalStep_frm; },
                          Screens::Kind::Child);
}

} // namespace mapping
