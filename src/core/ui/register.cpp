/*
 * Installs the core's report dialogs and Enter handling, then registers the core forms with
 * Screens by name, each with a factory and a kind. Factories run only when Screens loads a form.
 * So the splash and About windows look up menuFrm at that moment, and get it as parent only if it
 * is loaded then.
 */
#include "core/ui/register.h"

#include "core/ui/backup_frm.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/exit_frm.h"
#include "core/ui/frmabout.h"
#include "core/ui/frminput.h"
#include "core/ui/frmsplash.h"
#include "core/ui/menufrm.h"
#include "core/ui/onlinepref.h"
#include "core/ui/preference.h"
#include "core/ui/reportdialogs.h"
#include "core/ui/screens.h"

namespace core {

void register_screens()
{
    using Kind = Screens::Kind;
    install_report_dialogs();
    keep_enter_in_open_lists();
    Screens::registerForm(
        QStringLiteral("menuFrm"), [] { return new menuFrm; }, Kind::Window);
    // Over the main window, when there is one.
    Screens::registerForm(
        QStringLiteral("frmSplash"), [] { return new frmSplash(Screens::find(QStringLiteral("menuFrm"))); },
        Kind::Window);
    // Child forms go to the main window's host when one is set, and Screens does not make them
    // owned by the main window.
    Screens::registerForm(
        QStringLiteral("Preference"), [] { return new Preference; }, Kind::Child);
    Screens::registerForm(
        QStringLiteral("OnlinePref"), [] { return new OnlinePref; }, Kind::Child);
    Screens::registerForm(
        QStringLiteral("backup_frm"), [] { return new backup_frm; }, Kind::Window);
    Screens::registerForm(
        QStringLiteral("Exit_frm"), [] { return new Exit_frm; }, Kind::Window);
    Screens::registerForm(
        QStringLiteral("frmAbout"), [] { return new frmAbout(Screens::find(QStringLiteral("menuFrm"))); },
        Kind::Window);
    Screens::registerForm(
        QStringLiteral("frmInput"), [] { return new frmInput; }, Kind::Dialog);
}

} // namespace core
