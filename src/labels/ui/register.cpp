/*
 * Registers the label forms with the screen registry, each with a factory and a window kind, then
 * installs the system label printer.
 */
#include "labels/ui/register.h"

#include "core/ui/screens.h"
#include "labels/ui/add.h"
#include "labels/ui/details_frm.h"
#include "labels/ui/labeloutput.h"
#include "labels/ui/labelpref.h"
#include "labels/ui/labels.h"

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
    // Runs once at registration, after the forms are known to the registry.
    install_system_label_printer();
}

} // namespace labels
