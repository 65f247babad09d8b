#pragma once

#include <QString>

namespace import {

// Registers the import windows with the screen registry.
void register_screens();

} // namespace import
