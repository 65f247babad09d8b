#pragma once

namespace formpublish {

// Adds the shipped page templates and processing scripts to the program folder
// where they are missing; files already there are never overwritten.
void install_form_assets();

} // namespace formpublish
