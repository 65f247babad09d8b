#pragma once

#include <functional>

class QApplication;

namespace core {

// Start-up: one instance only (per database file and per folder), then layOut (the program
// folder's files; throws LqError), then Main, then the event loop; returns the exit status.
int run_program(QApplication &app, const std::function<void()> &layOut = {});
// Deletes every window left when the event loop ends, and with them their web pages:
// the web engine releases its profiles at exit and a page still alive then is a fault.
void close_all_windows();

// Opens the database and shows either the first-run setup or the main window
// with the splash over it. Run again by the setup's last page. Returns false
// when the program has to end (the reason has been shown).
bool Main();

// Work offered to the user once the main window is up and the splash is gone
// (for example a mailing left unfinished). Run in the order added.
void add_start_task(std::function<void()> task);
void run_start_tasks();

} // namespace core
