#pragma once

#include <QString>

// Ends this process with SIGKILL, as a power cut or the task manager ends it, at the
// nth write SQLite makes (in this process) to a file whose path holds marker: a
// database, its journal or a copy being written. Meant for a child process.
class KillAtWrite {
public:
    KillAtWrite(const QString &marker, int nth);
    ~KillAtWrite();
    KillAtWrite(const KillAtWrite &) = delete;
    KillAtWrite &operator=(const KillAtWrite &) = delete;
};

// Holds this process at the nth write SQLite makes (in this process) to a file whose path
// holds marker: it makes the file reached, then waits for release to exist, so that
// another process acts while this one stands there. Meant for a child process.
class PauseAtWrite {
public:
    PauseAtWrite(const QString &marker, int nth, const QString &reached, const QString &release);
    ~PauseAtWrite();
    PauseAtWrite(const PauseAtWrite &) = delete;
    PauseAtWrite &operator=(const PauseAtWrite &) = delete;
};
