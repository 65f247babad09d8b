#pragma once

namespace intake {

// Makes every restore tell, before the next fetch, when the database it replaces is too
// damaged to tell which enquiries fetched since the backup were answered. Once.
void register_intake_settler();

} // namespace intake
