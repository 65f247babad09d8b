#pragma once

#include <functional>

namespace core {

// Ends the program "at once", as the exit and restore paths do: leaves every
// running event loop. Tests install a recorder instead.
void end_program(int code = 0);
void set_program_end_handler(const std::function<void(int)> &handler); // nullptr: the default
int program_end_count();                                               // how often end_program ran (tests)

} // namespace core
