#pragma once

namespace core {

// Empties the web form design tables and blanks the meta descriptions, so a new
// design or amendment starts from nothing. Throws LqError.
void clear_form_tables();

} // namespace core
