#pragma once

namespace formdesign {

// The own-page path's windows: placing the form, preview and save, amending.
void register_ownpage_screens();

} // namespace formdesign
