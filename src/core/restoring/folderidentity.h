#pragma once

#include <QSqlDatabase>
#include <QString>

namespace core {

// Which program folder a database belongs to: an id made once for the folder's database
// (lq_folder), with the folder it was last started in to name it to the user. A restore
// carries the id of the database it replaces, so that a folder keeps it; a backup holds the
// id of the folder it was made of. Databases of earlier releases hold none.
struct FolderIdentity {
    QString id;
    QString folder;
    bool known() const { return !id.isEmpty(); }
    // What backups of this folder are called: LumenquillWizard-<a part of the id>.mdb.
    QString backupName() const;
};

// Gives the database in use an id where it has none, or a new one where it is a copy of
// another folder's database (that folder's database, another file, holds the same id), and
// notes the folder. Nothing changes where the file cannot be written.
void remember_folder_identity();
// The identity of the database in use while it is open; none otherwise.
FolderIdentity open_folder_identity();
// Of a database file read only (a backup, the replaced database); none when it holds none
// or cannot be read.
FolderIdentity folder_identity_in(const QString &file);
// Puts identity in db (a restored database not yet in use). Throws LqError.
void write_folder_identity(const QSqlDatabase &db, const FolderIdentity &identity);

} // namespace core
