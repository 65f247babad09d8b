#include "mapping/ui/register.h"

#include "core/ui/screens.h"

namespace mapping {

void register_screens()
{
}

} // namespace mapping
