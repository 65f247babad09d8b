#pragma once

#include <QString>
#include <QStringList>

// Keeping the database a restore replaces, with what lies beside it.
namespace core::restoring {

// Plays back into path the journal a killed writer left beside it.
void settleJournal(const QString &path);
// Keeps a copy of the database in use as target. Returns whether the file was sound.
// Throws LqError when no copy can be kept.
bool keepReplaced(const QString &target);
// Files of the replaced database's own (a mailing's journal) go beside its kept copy.
// Returns what the user is told of one that cannot be moved.
QStringList setAsideFilesOf(const QString &target, const QString &keptName);

} // namespace core::restoring
