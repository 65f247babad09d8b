/*
 * Registers finish02 as a window and acknow_frm as a dialog with core::Screens, each by its form
 * name with a factory that builds a new instance.
 */
#include "formpublish/ui/register.h"

#include "core/ui/screens.h"
#include "formpublish/ui/acknow_frm.h"
#include "formpublish/ui/finish02.h"

namespace formpublish {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        finish02::formName(), [] { return new finish02; }, Screens::Kind::Window);
    Screens::registerForm(
        acknow_frm::formName(), [] { return new acknow_frm; }, Screens::Kind::Dialog);
}

} // namespace formpublish
