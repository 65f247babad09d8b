#include "formpublish/ui/register.h"

#include "core/ui/screens.h"

namespace formpublish {

void register_screens() {}

} // namespace formpublish
