#pragma once

#include <QString>

namespace dbmanager {

// File > Database > Export: opens step 1 as a modal window (non-blocking).
void start_export();
// Registers export_frm1, export_frm2 and export_frm3 with the screen registry.
void register_export_screens();

} // namespace dbmanager
