#pragma once

#include "core/restoring/backup.h"

#include <QSqlDatabase>
#include <QString>

// The entry-number counter of a restored file: a number given out is never given again.
namespace core::restoring {

// Takes the replaced file's counter (schema of replaced) over into db's, never back.
// Returns false when it holds none the program can count on (see settleCounter); throws
// LqError when it cannot be read.
bool carryCounter(const QSqlDatabase &replaced, const QString &schema, const QSqlDatabase &db);
// Where the restored file's counter holds no whole number, or one at the end of the numbers,
// it goes past every number the file knows, as a counter that cannot be read does. Throws
// LqError (errnum::Invalid) when the numbers given out reach the end: none could follow them.
void settleCounter(const QSqlDatabase &db);
// The restored file's counter goes past every number it knows (never back; one the program
// cannot count on is replaced). Throws as settleCounter.
void countPastKnown(const QSqlDatabase &db);
// The highest counter value behind a number the restored file knows; -1 when none.
qint64 highestKnownCounter(const QSqlDatabase &db);
// Entry numbers the damaged file's indexes still hold, into highest. Returns whether
// one of them was read to its end.
bool numbersInIndexes(const QSqlDatabase &damaged, qint64 *highest);
// The replaced file's counter could not be read: steps the restored one past every
// number that may have been given. Returns what the user is told; "" when nothing.
QString stepCounter(const QSqlDatabase &damaged, const QSqlDatabase &db, const UnreadRows &entries);
// The restored file's counter (the next number it gives); -1 when it has none.
qint64 counterOf(const QSqlDatabase &db);
// Where the restored file's counter went past `before` and past every number its rows
// hold, a row without an address keeps the last number it may have given.
void markCounterGap(const QSqlDatabase &db, qint64 before);

} // namespace core::restoring
