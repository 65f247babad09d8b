#pragma once

#include <QString>

class QWidget;

namespace mapping {

// The hourglass over the wizard's windows and the main window, or the normal pointer.
void set_hourglass(bool busy);

// A form closing itself from one of its own handlers: hidden now, unloaded once the
// handler has returned (if it is still the loaded form of that name).
void close_form(QWidget *form, const QString &name);

// Wizard steps start at 8325 x 7050 twips, centred over the main window; each later step
// opens where the last one was, at the size the user gave it.
void place_wizard_step(QWidget *step);
int twips(int value); // at 96 dpi, 15 twips to the pixel

} // namespace mapping
