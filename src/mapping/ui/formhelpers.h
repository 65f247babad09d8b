#pragma once

#include <QString>

#include <exception>
#include <functional>

class QObject;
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

// Reads a stored mail's body off the screen thread; then, on the screen thread and only while
// context lives, hands it to done, or what kept it from being read to failed.
void read_mail_body_aside(QObject *context, const QString &table, const QString &messageId,
                          std::function<void(QString body)> done, std::function<void(const std::exception &)> failed);

} // namespace mapping
