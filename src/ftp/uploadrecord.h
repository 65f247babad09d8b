#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ftp {

// The temporary files the program's uploads have put on servers and not yet cleared, kept in the
// program folder so that a copy left by a killed program is known as the program's own at the
// next connection to that site. No password is kept.
struct RecordedCopy {
    QString site;      // siteKey()
    QByteArray folder; // as the server reported it
    QByteArray temp;   // the temporary file's name in folder
    // The file of the final name was deleted for this copy (by an earlier release, which made room
    // so): it may hold the only copy of that file, so it is named at the next connection, never
    // deleted.
    bool kept = false;
    // Not empty: temp holds the old file of this name, moved aside for the new one to take the name.
    // The next connection puts it back where the name is free, and deletes it where the name is taken.
    QByteArray replaces = {};
};

namespace uploadrecord {

// host (with its port, 21 unless given) and user, as one site.
QString siteKey(const QString &host, const QString &user);
// Each returns false with why set when the record could not be read or written; the record is then as
// it was. A record that cannot be read is never written: its lines may name the only copy of a page.
bool add(const RecordedCopy &copy, QString *why);
// kept: see RecordedCopy::kept.
bool markKept(const RecordedCopy &copy, bool kept, QString *why);
bool remove(const RecordedCopy &copy, QString *why);
// The upload that added copy has ended and left it on the server: it is left over from now on.
void release(const RecordedCopy &copy);
// The copies recorded for site, those of uploads this process is still running left out; none, with
// unreadable set (when given), where the record cannot be read.
QList<RecordedCopy> of(const QString &site, QString *unreadable = nullptr);
// The record's file in the program folder.
QString fileName();

} // namespace uploadrecord

} // namespace ftp
