#pragma once

namespace labels {

// Registers this subsystem's forms with the screen registry.
void register_screens();

} // namespace labels
