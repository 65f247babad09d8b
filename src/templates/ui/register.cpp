/*
 * Registers each template-wizard screen with core::Screens under its formName. Each registration
 * has a factory that builds a new parentless form, and the kind the form opens as.
 */
#include "templates/ui/register.h"

#include "core/ui/screens.h"
#include "templates/ui/background_frm.h"
#include "templates/ui/demoform.h"
#include "templates/ui/fontform_frm.h"
#include "templates/ui/inserttabledlg.h"
#include "templates/ui/preview_w.h"
#include "templates/ui/template_frm.h"
#include "templates/ui/templatehlp_frm.h"

namespace templates {

void register_screens()
{
    using core::Screens;
    // demoform and template_Frm open as windows, the three wizard steps as children, and the help
    // panel and table dialog as dialogs. Each name comes from the class's own formName, so a class
    // and its registration cannot disagree on it.
    Screens::registerForm(
        demoform::formName(), [] { return new demoform; }, Screens::Kind::Window);
    Screens::registerForm(
        background_frm::formName(), [] { return new background_frm; }, Screens::Kind::Child);
    Screens::registerForm(
        fontform_frm::formName(), [] { return new fontform_frm; }, Screens::Kind::Child);
    Screens::registerForm(
        preview_w::formName(), [] { return new preview_w; }, Screens::Kind::Child);
    Screens::registerForm(
        template_Frm::formName(), [] { return new template_Frm; }, Screens::Kind::Window);
    Screens::registerForm(
        templatehlp_frm::formName(), [] { return new templatehlp_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        InsertTableDlg::formName(), [] { return new InsertTableDlg; }, Screens::Kind::Dialog);
}

} // namespace templates
