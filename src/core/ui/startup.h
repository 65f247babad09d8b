#pragma once

class QApplication;

namespace core {

// Start-up: opens the database and shows the main window; returns the exit status.
int run_program(QApplication &app);

} // namespace core
