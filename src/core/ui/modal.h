#pragma once

#include <QString>

namespace core {

// Shows a registered form as a modal window. A dialog runs its own loop and
// returns when closed; another window is made application-modal and returns
// at once. Returns false when the form is not registered.
bool show_modal(const QString &name);

} // namespace core
