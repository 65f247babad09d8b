#include "intake/ui/register.h"

#include "core/ui/screens.h"

namespace intake {

void register_screens()
{
}

} // namespace intake
