#pragma once

namespace core {

// Report windows ask through the prompts and report through the error trap.
void install_report_dialogs();

} // namespace core
