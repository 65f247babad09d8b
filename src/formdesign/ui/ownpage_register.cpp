/*
 * Registers the own-page windows with core::Screens under each class's formName. Each registration
 * gives a factory that builds a new window whenever it is called.
 */
#include "formdesign/ui/ownpage_register.h"

#include "core/ui/screens.h"
#include "formdesign/ui/of_stage1_frm.h"
#include "formdesign/ui/of_stage3_frm.h"
#include "formdesign/ui/selecttempl_frm.h"

namespace formdesign {

void register_ownpage_screens()
{
    using core::Screens;
    Screens::registerForm(of_stage1_Frm::formName(), [] { return new of_stage1_Frm; });
    Screens::registerForm(of_stage3_frm::formName(), [] { return new of_stage3_frm; });
    Screens::registerForm(SelectTempl_frm::formName(), [] { return new SelectTempl_frm; });
}

} // namespace formdesign
