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
// database it replaces ("" when there was none).
void mark_restored(const QString &databaseFile, const QString &replacedCopy = {});
bool is_marked_restored(const QSqlDatabase &db);
// The kept copies the marks name, the latest first; none from a mark written before
// they were recorded.
QStringList replaced_copies(const QSqlDatabase &db);
void clear_restored_mark(const QSqlDatabase &db);

} // namespace core
