#pragma once

#include <QString>

namespace import {

// Registers the import windows with the screen registry.
void register_screens();
// Hides a window now and unloads it once the event that closed it is over.
void close_import_form(const QString &name);

} // namespace import
