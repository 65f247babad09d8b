#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A folder served again over itself through FUSE (tests/peers/bad_sector_fs.py) while this
// lives: every read that touches the bytes [from, to) of one file in it fails with EIO,
// as a bad sector fails it, whoever reads (SQLite, a file copy, a checksum). Everything
// else passes to the folder below. The bytes belong to the file as it is now: a file
// later renamed over its name reads as usual. Files in the folder opened before stay on
// the folder below. With failFolderSync a flush of a folder to the disk (its fsync) fails
// with EIO as well; with refuseLocks every record lock (fcntl, as SQLite locks) is refused
// with ENOLCK, as on a share without a lock service (file may then be ""). Unmounted when
// the object goes (or by unmount()).
class BadSectorMount {
public:
    BadSectorMount(const QString &folder, const QString &file, qint64 from, qint64 to, bool failFolderSync = false,
                   bool refuseLocks = false);
    ~BadSectorMount();
    BadSectorMount(const BadSectorMount &) = delete;
    BadSectorMount &operator=(const BadSectorMount &) = delete;

    bool mounted() const { return m_error.isEmpty(); }
    // Why the mount is not there.
    QString error() const { return m_error; }
    // Reads failed so far.
    int failedReads();
    // Folder flushes failed so far.
    int failedFolderSyncs();
    // Unmounts (nothing in the folder may be open); false when it stays mounted.
    bool unmount();

private:
    QString m_folder;
    QProcess m_process;
    QByteArray m_out;
    QString m_error;
};
