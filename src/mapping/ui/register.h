#pragma once

namespace mapping {

// Registers this subsystem's forms with the screen registry.
void register_screens();

} // namespace mapping
