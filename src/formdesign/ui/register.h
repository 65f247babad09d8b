#pragma once

namespace formdesign {

// Registers the form building wizard's windows with the screen registry.
void register_screens();

} // namespace formdesign
