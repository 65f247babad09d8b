#include "accounts/ui/register.h"

#include "core/ui/screens.h"

namespace accounts {

void register_screens()
{
}

} // namespace accounts
