#include "dbmanager/ui/register.h"

#include "core/ui/screens.h"

namespace dbmanager {

void register_screens()
{
}

} // namespace dbmanager
