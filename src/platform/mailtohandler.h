#pragma once

#include <QString>

namespace platform {

// Which desktop program handles mailto links ("" when none). Stands in for the
// registry's mailto open command. LQ_MAILTO_HANDLER overrides it (tests, kiosks).
QString mailtoHandler();

} // namespace platform
