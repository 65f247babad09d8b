#pragma once

#include "core/restoring/backup.h"

#include <QHash>
#include <QSqlDatabase>
#include <QStringList>

// Carrying the facts from outside over from a damaged replaced database.
namespace core::restoring {

extern const RowSpans kEverything;

// A damaged replaced file: each table on its own, every row that can be read, and no
// table's damage takes another's rows with it. tablesLost: part of its table list could
// not be read. Returns what the user is told; unread receives the rows each table lost.
QStringList carryDamagedFile(const QSqlDatabase &damaged, const QSqlDatabase &db, bool tablesLost,
                             QHash<QString, UnreadRows> *unread);

} // namespace core::restoring
