#pragma once

class QApplication;

namespace core {

// Start-up: one instance only, then Main, then the event loop; returns the exit status.
int run_program(QApplication &app);

// Opens the database and shows either the first-run setup or the main window
// with the splash over it. Run again by the setup's last page. Returns false
// when the program has to end (the reason has been shown).
bool Main();

} // namespace core
