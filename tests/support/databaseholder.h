#pragma once

#include <QProcess>
#include <QString>

// Another program holding an SQLite file: a second process (Python's sqlite3 module)
// in the middle of its transaction, a writer with an exclusive lock on it, one with a change
// open (others may read, none may write) or a reader.
class DatabaseHolder {
public:
    enum class As { Writer, Changing, Reader };
    ~DatabaseHolder();
    // Takes the lock and returns once it is held; it is let go after seconds, or when
    // the holder is killed (0). False when the lock could not be taken.
    bool hold(const QString &path, double seconds, As as = As::Writer);
    // Ends its transaction now, as it would after seconds, and waits until it has.
    void release();
    void kill();

private:
    QProcess m_process;
};
