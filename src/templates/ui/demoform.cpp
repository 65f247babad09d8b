/*
 * Names the holder widget so core::Screens can find it, and reaches its WizardState by loading the
 * holder under that name.
 */
#include "templates/ui/demoform.h"

#include "core/ui/screens.h"

namespace templates {

demoform::demoform(QWidget *parent) : QWidget(parent)
{
    setObjectName(formName());
}

WizardState &demoform::state()
{
    return core::Screens::load<demoform>(formName())->m_state;
}

} // namespace templates
