#pragma once

#include <QString>

namespace core {

// The installation state kept in the database and the settings, as start-up reads it.

// False while the first-run setup is unfinished (`install_tbl`.`install` is no);
// a missing value counts as installed. Throws LqError (no row, no table).
bool setup_finished();
void mark_setup_finished();
// An empty setting `url` gets the domain of every account, in table order, joined
// by "," (duplicates kept); a non-empty one stays. Returns the value now stored.
QString seed_domains();
// Records the program folder as `install_location` unless it already names it
// (compared without regard to case). Returns true when it was written.
bool record_install_location();
// Number of contact tables (`table_list_tbl` rows).
int contact_table_count();

} // namespace core
