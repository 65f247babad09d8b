#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

#include <sys/types.h>

// Files of a backup and a restore: copies made beside their target and moved over it whole.
namespace core::restoring {

[[noreturn]] void fileError(const QString &text);
// A sibling of beside that nothing else uses, hidden, known to clear_restore_leftovers and
// naming this process as its writer; kind ends the name ("part", "readable"). It is recorded
// in the program folder while the object lives, with the folder it is in, so that a start
// after a kill finds what was written under it wherever that was (clear_recorded_temporaries).
// What lies under the name is the caller's to remove.
class Temporary {
public:
    explicit Temporary(const QString &beside, const QString &kind = QStringLiteral("part"));
    ~Temporary();
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    const QString &path() const { return m_path; }
    // Leaves the record for the next start: what lies under the name is still needed there.
    void keep() { m_kept = true; }
    bool kept() const { return m_kept; }

private:
    QString m_path;
    QString m_entry; // "" when it could not be recorded
    bool m_kept = false;
};
// A copy of from at to (a new file), written by the program's own hand so that a kill
// leaves it under to's name only (a temporary one, a Temporary). False, and nothing left at
// to, when it cannot be made whole; unreadable then tells whether from could not be read.
bool copyFile(const QString &from, const QString &to, bool *unreadable = nullptr);
// Flushes a finished copy (or its folder entry) to the disk. False when the disk said no.
bool syncPath(const QString &path, bool folder);
// A new file holding bytes, on the disk with its folder's entry before it returns: 0, else
// the errno. Nothing is left under the name when it fails.
int writeNewFile(const QString &path, const QByteArray &bytes, mode_t mode);
// Puts part (a finished copy) in the place of to in one step. What lies beside to under
// SQLite's names (-journal, -wal, -shm) is the replaced file's, and SQLite would read it
// into the new one: it is set aside under names paired with part first, put back should
// the move fail, and removed once part is in place. Which file had to's name is noted
// beside them first, by its content: a start after a kill puts them back only while the
// file with the name has that content. Throws LqError, to and what lies beside it as they
// were and part removed. Returns whether the folder's new entry reached the disk too: until
// it has, a power cut may bring back what to was.
[[nodiscard]] bool moveInPlace(Temporary &part, const QString &to);
// Where path leads when it is a symbolic link (through every link, each read from the folder
// it really lies in, as the system reads it), else path itself. Throws LqError when the links
// go round or lead into a folder that cannot be reached.
QString linkTarget(const QString &path);
// Removes a copy and what SQLite may have left beside it while writing it (its journal).
void removeWithJournal(const QString &path);
// A consistent copy of db's database into path, through SQLite. Throws LqError.
void vacuumInto(const QSqlDatabase &db, const QString &path);
bool sameFile(const QString &a, const QString &b);
// Removes what a backup or a restore killed on its way left in folder: its copies under
// their temporary names, with their journals, and puts back what it had set aside while
// the file it came from still has its name and content; never what a running process is
// writing, and of names without their writer only those of the program's own files. What
// was set aside beside a file that cannot be shown to be the same is kept beside it under
// names of its own: returns what the user is told of it.
[[nodiscard]] QStringList clear_restore_leftovers(const QString &folder);
// The same for every temporary name the program folder's record holds, wherever it lies; a
// record whose folder is not there (a share not mounted), or that holds none of what was set
// aside there, is kept for a start that finds it.
[[nodiscard]] QStringList clear_recorded_temporaries();
// Tells the user what the clearing of leftovers kept aside; nothing when it kept nothing.
void tell_kept_aside(const QStringList &told);
// A failure of SQLite's to write a file (the disk full, the folder read-only, a failed
// write), not one of reading.
bool isWriteFailure(int engineCode);
// Why a file in folder could not be written, in plain words: "the disk is full", "the
// folder is read-only", else engineText.
QString whyNotWritten(const QString &folder, int engineCode, const QString &engineText);

// A connection of its own, removed with the object: no query of db() may outlive it.
class OwnConnection {
public:
    explicit OwnConnection(const QString &purpose);
    ~OwnConnection();
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;
    const QString &name() const { return m_name; }
    QSqlDatabase db() const;
    // Opens path only to be read, waiting the usual bound for a writer elsewhere.
    // Throws LqError with SQLite's code.
    QSqlDatabase openReadOnly(const QString &path);

private:
    QString m_name;
};

// A backup as SQLite reads it, without ever writing to it or its folder. What SQLite keeps
// beside a file lies beside the file a link leads to (through every link). A file in WAL
// mode holds its last transactions in the -wal, and SQLite would write a -shm beside it
// to read them: it and its -wal are copied beside the database under a temporary name,
// where that copy takes them in. A -wal beside a file not in WAL mode is none of its
// own: the file is read from a copy without it. A -journal goes into any copy, so that a
// change never finished is seen there as beside the backup (the copy is then left as it
// is, and reading it fails as SQLite says). The copy goes with the object. Any other file
// is read where it lies.
class ReadableBackup {
public:
    // Throws LqError (errnum::File) when the private copy cannot be written.
    explicit ReadableBackup(const QString &backup);
    ~ReadableBackup();
    ReadableBackup(const ReadableBackup &) = delete;
    ReadableBackup &operator=(const ReadableBackup &) = delete;
    // The file to read.
    const QString &path() const { return m_path; }

private:
    std::unique_ptr<Temporary> m_temporary;
    QString m_copy; // "" while the backup itself is read
    QString m_path;
};

} // namespace core::restoring
