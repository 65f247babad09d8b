#include "labels/ui/register.h"

#include "core/ui/screens.h"
#include "labels/ui/add.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labelpref.h"

namespace labels {

void register_screens()
{
    using core::Screens;
    Screens::registerForm(
        LabelPref::formName(), [] { return new LabelPref; }, Screens::Kind::Child);
    Screens::registerForm(
        add::formName(), [] { return new add; }, Screens::Kind::Dialog);
    Screens::registerForm(
        Details_frm::formName(), [] { return new Details_frm; }, Screens::Kind::Window);
}

} // namespace labels
