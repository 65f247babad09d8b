#include "templates/ui/register.h"

#include "core/ui/screens.h"
#include "templates/ui/background_frm.h"
#include "templates/ui/demoform.h"

namespace templates {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        demoform::formName(), [] { return new demoform; }, Screens::Kind::Window);
    Screens::registerForm(
        background_frm::formName(), [] { return new background_frm; }, Screens::Kind::Child);
}

} // namespace templates
