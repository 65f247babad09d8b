#pragma once

#include <QStringList>

// Ends this process with SIGKILL, as a power cut or the task manager ends it, at the nth
// call it makes to change a file under one of folders: a write, a sync, a rename, a link
// or a removal (write, fsync, rename, renameat2, link, unlink). Meant for a child process.
// The test program that holds it stands in front of the C library's own calls; they pass
// straight through while none is alive.
class KillAtFileCall {
public:
    KillAtFileCall(const QStringList &folders, int nth);
    ~KillAtFileCall();
    KillAtFileCall(const KillAtFileCall &) = delete;
    KillAtFileCall &operator=(const KillAtFileCall &) = delete;
};
