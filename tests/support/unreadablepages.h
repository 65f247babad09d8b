#pragma once

#include <QString>

// Pages of one database file that the disk cannot read, as a bad sector fails them:
// while this lives, every read SQLite makes of them in this process (the program's own
// reads included) ends in a read error (SQLITE_IOERR_READ, what EIO gives). Other files
// and other pages read as usual. One at a time.
class UnreadablePages {
public:
    UnreadablePages(const QString &file, qint64 firstPage, qint64 lastPage, qint64 pageSize);
    ~UnreadablePages();
    UnreadablePages(const UnreadablePages &) = delete;
    UnreadablePages &operator=(const UnreadablePages &) = delete;

    // Reads that failed so far.
    int failedReads() const;
};
