#pragma once

#include <QString>

// The database a restore puts in place, built from the program's own schema.
namespace core::restoring {

// Lays out at target (a new file) the database a new installation makes, then copies
// into it the rows of the backup's tables the program knows: the shipped ones, those it
// makes on first use, and the mail and contact tables the backup's accounts and mail maps
// name, each made as the program makes it. Column by column, only columns both have.
// Nothing else of the backup (its triggers, views, indexes or table definitions) is run
// or kept. Throws LqError with a plain reason (a damaged backup, or one that lacks what
// the program needs); target is then gone.
void build_restored(const QString &backup, const QString &target);

} // namespace core::restoring
