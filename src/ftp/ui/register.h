#pragma once

namespace ftp {

// Registers the FTP window with the screen registry.
void register_screens();

} // namespace ftp
