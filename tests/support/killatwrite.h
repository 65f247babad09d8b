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
