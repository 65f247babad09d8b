#include "core/ui/register.h"

#include "core/ui/screens.h"

namespace core {

void register_screens()
{
}

} // namespace core
