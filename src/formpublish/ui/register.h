#pragma once

namespace formpublish {

// Registers the publisher's forms with the screen registry.
void register_screens();

} // namespace formpublish
