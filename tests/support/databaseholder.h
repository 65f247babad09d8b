#pragma once

#include <QProcess>
#include <QString>

// Another program holding an SQLite file: a second process (Python's sqlite3 module)
// with an exclusive lock on it, as a writer in the middle of its transaction.
class DatabaseHolder {
public:
    ~DatabaseHolder();
    // Takes the lock and returns once it is held; it is let go after seconds, or when
    // the holder is killed (0). False when the lock could not be taken.
    bool hold(const QString &path, double seconds);
    void kill();

private:
    QProcess m_process;
};
