#pragma once

#include <QSqlDatabase>
#include <QString>

// Files of a backup and a restore: copies made beside their target and moved over it whole.
namespace core::restoring {

[[noreturn]] void fileError(const QString &text);
// A sibling of path that nothing else uses, hidden, and known to clear_restore_leftovers;
// it names this process as its writer. kind ends the name ("part", "readable").
QString tempBeside(const QString &path, const QString &kind = QStringLiteral("part"));
// A copy of from at to (a new file), written by the program's own hand so that a kill
// leaves it under to's name only (a temporary one, from tempBeside). False, and nothing left at
// to, when it cannot be made whole; unreadable then tells whether from could not be read.
bool copyFile(const QString &from, const QString &to, bool *unreadable = nullptr);
// Flushes a finished copy (or its folder entry) to the disk. False when the disk said no.
bool syncPath(const QString &path, bool folder);
// Replaces to by from in one step once from is on the disk; from is removed when that
// fails. Throws LqError. Returns whether the folder's new entry reached the disk too:
// until it has, a power cut may bring back what to was.
[[nodiscard]] bool moveOver(const QString &from, const QString &to);
// Gives from the name to unless a file has it: 0, else the errno (EEXIST when taken).
// Removes a copy and what SQLite may have left beside it while writing it (its journal).
void removeWithJournal(const QString &path);
// A consistent copy of db's database into path, through SQLite. Throws LqError.
void vacuumInto(const QSqlDatabase &db, const QString &path);
bool sameFile(const QString &a, const QString &b);
// Removes what a backup or a restore killed on its way left in folder: its copies under
// their temporary names, with their journals; never what a running process is writing.
void clear_restore_leftovers(const QString &folder);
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

// A backup as SQLite reads it, without ever writing to it or its folder. A file in WAL
// mode holds its last transactions in the -wal, and SQLite would write a -shm beside it
// to read them: it and its -wal are copied beside the database under a temporary name,
// where that copy takes them in. A -wal beside a file not in WAL mode is none of its
// own: the file is read from a copy without it. The copy goes with the object. Any
// other file is read where it lies.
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
    QString m_copy; // "" while the backup itself is read
    QString m_path;
};

} // namespace core::restoring
