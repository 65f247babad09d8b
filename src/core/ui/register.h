#pragma once

namespace core {

// Registers the core forms with the screen registry.
void register_screens();

} // namespace core
