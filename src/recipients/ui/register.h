#pragma once

namespace recipients {

// Registers this subsystem's forms with the screen registry.
void register_screens();

} // namespace recipients
