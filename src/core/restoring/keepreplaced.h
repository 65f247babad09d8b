#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Keeping the database a restore replaces, with what lies beside it.
namespace core::restoring {

// Throws LqError, in plain words, while another program holds path for writing (after
// the usual wait); what cannot be opened is no such hold.
void refuseWhileHeld(const QString &path);
// Plays back into path the journal a killed writer left beside it.
void settleJournal(const QString &path);
// Keeps a copy of the database in use, page by page where it is damaged: lost receives
// the pages that could not be read, left out of the copy. The copy takes the first of
// nameFor(1), nameFor(2), ... that no file has, never replacing one, and only once it is
// whole on the disk; keptCopy receives that name. Returns whether the file was sound.
// Throws LqError when no copy can be kept (nothing of it left) or another program holds it.
bool keepReplaced(const std::function<QString(int)> &nameFor, QString *keptCopy, QList<qint64> *lost);
// Files of the replaced database's own (a mailing's journal) go beside its kept copy.
// Returns what the user is told of one that cannot be moved.
QStringList setAsideFilesOf(const QString &databaseFile, const QString &keptName);

} // namespace core::restoring
