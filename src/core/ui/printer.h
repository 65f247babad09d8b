#pragma once

#include <functional>

namespace core {

// True when something can be printed: a system printer, or Qt's print dialog
// printing to a PDF file when the machine has none.
bool printer_available();

// Tests choose the answer of printer_available; an empty function restores the machine's.
void set_printer_check(const std::function<bool()> &check);

// Says "No printer installed in the machine!" and returns false when nothing can be printed.
bool check_printer();

} // namespace core
