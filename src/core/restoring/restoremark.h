#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace core {

// A database put back from a backup holds a mark until the intake has taken again the
// mails fetched since that backup (those it had moved into its own mail folder, and those
// a store only read still holds, which the kept copy of the replaced database knows as
// answered): only while marked does a fetch look through that folder and that copy.

// Marks a restored database file (not yet in use), with the path of the kept copy of the
// database it replaces ("" when there was none) and the copies that database's own mark
// still named (restores in a row, no fetch between them).
void mark_restored(const QString &databaseFile, const QString &replacedCopy = {},
                   const QStringList &earlierCopies = {});
bool is_marked_restored(const QSqlDatabase &db);
// The kept copies the marks name, the latest first; none from a mark written before
// they were recorded.
QStringList replaced_copies(const QSqlDatabase &db);
// The same of a database file that may be damaged, read as far as it reads; none when
// it holds no mark or cannot be read at all. Throws LqError when it holds a mark that
// cannot be read.
QStringList replaced_copies_in(const QString &databaseFile);
void clear_restored_mark(const QSqlDatabase &db);

} // namespace core
