#pragma once

namespace intake {

// Registers this subsystem's forms with the screen registry.
void register_screens();

} // namespace intake
