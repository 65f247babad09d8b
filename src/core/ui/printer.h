#pragma once

namespace core {

// True when a default printer is installed.
bool printer_available();

} // namespace core
