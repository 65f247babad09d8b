/*
 * Registers each recipients screen with the screen registry under a name and a factory. A screen
 * is therefore created only when it is loaded by that name. FilterMails is registered as a window
 * and the rest as dialogs.
 */
#include "recipients/ui/register.h"

#include "core/ui/screens.h"
#include "recipients/ui/filtermails.h"
#include "recipients/ui/genmlistwait_frm.h"
#include "recipients/ui/mailinglist_frm.h"
#include "recipients/ui/mlistreport_frm.h"
#include "recipients/ui/selmailids_frm.h"

namespace recipients {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        QStringLiteral("FilterMails"), [] { return new FilterMails; }, Screens::Kind::Window);
    // The same dialog class is registered twice under two names, and each factory fixes the
    // purpose. Loading a name therefore always gives a dialog of matching purpose.
    Screens::registerForm(
        kOpenListDialog, [] { return new mailinglist_frm(mailinglist_frm::Purpose::Open); }, Screens::Kind::Dialog);
    Screens::registerForm(
        kSaveListDialog, [] { return new mailinglist_frm(mailinglist_frm::Purpose::Save); }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("genmlistwait_frm"), [] { return new genmlistwait_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("mlistreport_frm"), [] { return new mlistreport_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        QStringLiteral("selmailids_frm"), [] { return new selmailids_frm; }, Screens::Kind::Dialog);
}

} // namespace recipients
