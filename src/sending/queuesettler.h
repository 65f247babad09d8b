#pragma once

namespace sending {

// Makes every restore settle the send queue and its journals in the file it restores.
// Once.
void register_queue_settler();

} // namespace sending
