/*
 * Registers the mapping forms with the core screen registry. Each entry pairs a name string with a
 * lambda that builds a new form on every call, and gives the form a kind. The five wizard steps,
 * the final step and the mail format form are registered as Child. The other six forms are
 * registered as Dialog.
 */
#include "mapping/ui/register.h"

#include "core/ui/screens.h"
#include "mapping/ui/format_mail_frm.h"
#include "mapping/ui/mapinprogress_frm.h"
#include "mapping/ui/mapwizardfinalstep_frm.h"
#include "mapping/ui/mapwizardpview_frm.h"
#include "mapping/ui/mapwizardsave_frm.h"
#include "mapping/ui/mapwizardstep1_frm.h"
#include "mapping/ui/mapwizardstep2_frm.h"
#include "mapping/ui/mapwizardstep3_frm.h"
#include "mapping/ui/mapwizardstep4_frm.h"
#include "mapping/ui/mapwrefcode_frm.h"
#include "mapping/ui/mapwstep4_add_frm.h"
#include "mapping/ui/textarea_frm.h"

namespace mapping {

// Twelve registrations in all. Each name string is kept exactly as written, mixed case included,
// and it matches the class it builds.
void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        QStringLiteral("mapwizardsave_frm"), [] { return new mapwizardsave_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("mapinprogress_frm"), [] { return new mapinprogress_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("MapWizardPView_frm"), [] { return new MapWizardPView_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("MapWizardFinalStep_frm"), [] { return new MapWizardFinalStep_frm; }, Screens::Kind::Child);
    Screens::registerForm(
        QStringLiteral("MapWizardStep1_frm"), [] { return new MapWizardStep1_frm; }, Screens::Kind::Child);
    Screens::registerForm(
        QStringLiteral("MapWizardStep2_frm"), [] { return new MapWizardStep2_frm; }, Screens::Kind::Child);
    // The key and the class both begin with a lower-case "m" here, unlike the other wizard steps.
    Screens::registerForm(
        QStringLiteral("mapWizardStep3_frm"), [] { return new mapWizardStep3_frm; }, Screens::Kind::Child);
    Screens::registerForm(
        QStringLiteral("MapWizardStep4_frm"), [] { return new MapWizardStep4_frm; }, Screens::Kind::Child);
    Screens::registerForm(
        QStringLiteral("MapWStep4_Add_frm"), [] { return new MapWStep4_Add_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("MapWRefcode_frm"), [] { return new MapWRefcode_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("textarea_frm"), [] { return new textarea_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("Format_mail_frm"), [] { return new Format_mail_frm; }, Screens::Kind::Child);
}

} // namespace mapping
