#pragma once

namespace accounts {

// Registers this subsystem's forms with the screen registry.
void register_screens();

} // namespace accounts
