#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>

namespace platform {

// Text files are written as UTF-8 and read as UTF-8, falling back to Windows-1252
// for files made by older tools. Reading a missing file throws LqError.
QString readTextFile(const QString &path);
QString decodeText(const QByteArray &bytes);
void writeTextFile(const QString &path, const QString &text);
void appendTextFile(const QString &path, const QString &text);

// Gives the file or folder from the name to, unless something has that name already:
// 0, else the errno (EEXIST when to is taken). Never replaces what another wrote.
int renameNoReplace(const QString &from, const QString &to);
// The same for names as the file system holds them (they may be no text).
int renameNoReplace(const QByteArray &from, const QByteArray &to);

// How a file written whole takes its name: over the file there only where that file is the
// caller's own to replace; else never over what another wrote (EEXIST).
enum class TakeName { Replace, NoReplace };

struct WholeFile {
    // In the name the file is written under: ".<name><tag>-<16 hex digits>" beside it (a hidden
    // file's name keeps its one dot).
    QString tag = QStringLiteral(".part");
    TakeName take = TakeName::NoReplace;
    // False: neither the file nor its folder is synced here (the caller syncs many at once).
    bool sync = true;
    mode_t mode = 0644;
};

// Writes path whole: under a name of its own beside it (made anew, never an existing file), every
// byte written, synced, then given path's name and the folder synced. content is given the new
// file's status (a file that names its own inode). 0, else the errno of the step that failed; the
// part file is gone then. A failure of the folder's sync leaves the file in place but maybe not
// on the disk: told all the same.
int writeWholeFile(const QString &path, const std::function<QByteArray(const struct stat &)> &content,
                   const WholeFile &how);
int writeWholeFile(const QString &path, const QByteArray &bytes, const WholeFile &how);
// Removes what a write of path with tag left when it was killed (only names of that form).
void removePartFiles(const QString &path, const QString &tag);

} // namespace platform
