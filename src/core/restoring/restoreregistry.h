#pragma once

#include "core/restoring/backup.h"

#include <memory>
#include <vector>

namespace core::restoring {

// A settler of each registered kind, for one restore.
std::vector<std::unique_ptr<RestoreSettler>> make_restore_settlers();

} // namespace core::restoring
