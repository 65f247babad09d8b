#pragma once

#include <QString>
#include <QStringList>

// Second program folders that reach another folder's database, and what a start left in them.
namespace linkedfolder {

enum class DatabaseLink { Symbolic, HardLinkedFolder };

// A second program folder whose mailapp.mdb is first's file: a folder holding a symbolic link to
// it, or a hard-linked copy of the whole folder, as snapshot backups make. Empty when it could not
// be made.
QString secondFolderOn(const QString &first, DatabaseLink link, const QString &second);

// Every entry under dir with its size and time, as a start that wrote nothing leaves them; the
// database's own bytes are the running program's to change.
QStringList folderState(const QString &dir);

} // namespace linkedfolder
