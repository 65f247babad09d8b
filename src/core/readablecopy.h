#pragma once

#include <QSqlDatabase>
#include <QString>

namespace core {

// A damaged database file is read from a private copy, never from the file itself.
struct ReadableCopy {
    bool made = false;       // the file could be copied
    bool tablesLost = false; // part of its table list could not be read
};

// Copies damaged to copyPath and makes the copy's table list readable: pages of the
// list that cannot be read are left out of it, so that every table listed elsewhere
// can still be read. What those pages listed is gone.
ReadableCopy make_readable_copy(const QString &damaged, const QString &copyPath);

// A read-only connection that reads a damaged file as far as it goes: a file cut short
// is read up to its end, and a table list that cannot be read whole gives the tables
// it lists before the damage. Throws LqError when the file cannot be opened.
QSqlDatabase open_damaged(const QString &path, const QString &connectionName);

} // namespace core
