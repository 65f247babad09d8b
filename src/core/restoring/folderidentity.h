#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace core {

// Which program folder a database belongs to: an id made once for the folder, with the
// folder it was last started in to name it to the user. The folder keeps it in its mark
// (.lumenquill.folder, beside the database) with what no copy carries along: the mark's own
// device and inode and the computer's machine id. Its database holds it too (lq_folder) with
// the database file's own device and inode and the computer, so that the database itself
// tells whether it is the file the id was written into (a copy of it is another file), and a
// backup tells the folder it was made of. A restore puts the folder's id in the database it
// restores. Databases of earlier releases hold none, or the id and the folder alone.
struct FolderIdentity {
    QString id;
    QString folder;
    // The ids the folder had before it was found to be a copy (or moved to another disk or
    // computer), newest first: their backups may be its own past or the other copy's.
    QStringList earlier;
    // Nothing tells of an id: no mark, and a database that holds none or cannot be read (a
    // folder of an earlier release, never started under this one).
    bool noneYet = false;
    bool known() const { return !id.isEmpty(); }
    // What backups of this folder are called: LumenquillWizard-<a part of the id>.mdb.
    QString backupName() const;
};

// Gives the folder an id where it has none, or a new one where neither its mark nor its
// database shows it is the folder they were written in (a copy of all its files or of the
// visible ones, the folder on another disk or computer, a hard-linked copy); puts it in the
// mark and in the database in use.
// Nothing changes where the database cannot be written.
void remember_folder_identity();
// This folder's identity now, nothing written: its mark's where the mark is its own, else its
// database's where the database is the file the id was written into here; none (with the
// earlier ids) where it is a copy not yet started, or nothing can be read.
FolderIdentity this_folder_identity();
// Of a database file read only (a backup, the replaced database); none when it holds none
// or cannot be read.
FolderIdentity folder_identity_in(const QString &file);
// Puts identity in db (a restored database not yet in use). Throws LqError.
void write_folder_identity(const QSqlDatabase &db, const FolderIdentity &identity);

} // namespace core
