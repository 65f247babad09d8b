#include "intake/ui/register.h"

#include "core/ui/screens.h"
#include "intake/ui/autoresponder.h"

namespace intake {

void register_screens()
{
    core::Screens::registerForm(QStringLiteral("autoresponder"), [] { return new autoresponder; },
                                core::Screens::Kind::Dialog);
}

} // namespace intake
