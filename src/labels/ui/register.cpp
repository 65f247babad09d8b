#include "labels/ui/register.h"

#include "core/ui/menufrm.h"
#include "core/ui/screens.h"
#include "labels/ui/add.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labelaudit.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"
#include "labels/ui/preview.h"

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
    Screens::registerForm(
        Labels::formName(), [] { return new Labels; }, Screens::Kind::Window);
    Screens::registerForm(
        genrepwait_frm::formName(), [] { return new genrepwait_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        PreviewLbls::formName(), [] { return new PreviewLbls; }, Screens::Kind::Child);
    Screens::registerForm(
        labelaudit_frm::formName(), [] { return new labelaudit_frm; }, Screens::Kind::Dialog);
    Screens::registerForm(
        addlabel_frm::formName(), [] { return new addlabel_frm; }, Screens::Kind::Dialog);
    core::menuFrm::setItemHandler(QStringLiteral("lprint"), [] { lprint_Click(); });
    install_system_label_printer();
}

} // namespace labels
