#pragma once

namespace sending {

// The Subscription Manager, its confirmation-mail dialog and help panel.
void register_screens();

} // namespace sending
