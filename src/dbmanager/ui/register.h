#pragma once

namespace dbmanager {

// Registers this subsystem's forms with the screen registry.
void register_screens();

} // namespace dbmanager
