#pragma once

#include <QSqlDatabase>
#include <QString>

namespace core {

// A database put back from a backup holds a mark until the intake has taken again the
// mails it had moved into its own mail folder since that backup: only then does a fetch
// look through that folder, so no fetch reads the moved mails again for nothing.

// Marks a restored database file (not yet in use).
void mark_restored(const QString &databaseFile);
bool is_marked_restored(const QSqlDatabase &db);
void clear_restored_mark(const QSqlDatabase &db);

} // namespace core
