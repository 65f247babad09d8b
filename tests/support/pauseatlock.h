#pragma once

#include <QString>

// Holds the next lock of the open file's own kind (F_OFD_SETLK) that this process takes on a
// file whose path ends with name, just before it is taken, until release(): another thread
// acts between the file's opening and its lock. Later locks pass. The test program that holds
// it stands in front of the C library's fcntl; calls pass straight through while none is alive.
class PauseAtLock {
public:
    explicit PauseAtLock(const QString &name);
    ~PauseAtLock(); // lets the held lock go on
    PauseAtLock(const PauseAtLock &) = delete;
    PauseAtLock &operator=(const PauseAtLock &) = delete;
    // Whether a lock is being held, waiting up to ms for one.
    bool waitReached(int ms);
    void release();
};
