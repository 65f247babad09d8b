#pragma once

namespace composer {

// Registers the composer's screens and routes its editor's dialogs through the prompts.
void register_screens();

} // namespace composer
