#pragma once

#include "core/restoring/backup.h"

#include <QString>

// The database a restore puts in place, built from the program's own schema.
namespace core::restoring {

// The chosen file as a file: there, not the database in use, an SQLite file.
RestoreCheck check_backup_file(const QString &path);
// What the file holds (readable: the backup as ReadableBackup gives it): the program's
// two first tables, and no damage.
RestoreCheck check_backup_content(const QString &readable);

// Lays out at newFile the database a new installation makes, then copies into it the
// rows of the backup's tables the program knows: the shipped ones, those it makes on
// first use, and the mail and contact tables the backup's accounts and mail maps name,
// each made as the program makes it. Column by column, only columns both have. Nothing
// else of the backup (its triggers, views, indexes or table definitions) is run or kept.
// Throws LqError with a plain reason (a damaged backup, one that lacks what the program
// reads, a counter at its end); newFile is then gone. A failure to write newFile is
// thrown as SQLite gave it (see isWriteFailure).
void build_restored(const QString &backup, const QString &newFile);

} // namespace core::restoring
