#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace platform
