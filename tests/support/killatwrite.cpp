#include "killatwrite.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

// A file layer over SQLite's default one: each file is the real layer's own, with a
// tail of ours after it, and methods that are the real ones but for the write.
struct State {
    sqlite3_vfs *real = nullptr;
    sqlite3_vfs shim{};
    QByteArray marker;
    std::atomic_int left{0};
    std::function<void()> at; // what the nth write meets
    std::mutex tables;
    std::vector<std::pair<const sqlite3_io_methods *, sqlite3_io_methods *>> patched;
};

State &state()
{
    static State s;
    return s;
}

struct Tail {
    const sqlite3_io_methods *real;
    bool watched;
};

Tail *tailOf(sqlite3_file *f)
{
    return reinterpret_cast<Tail *>(reinterpret_cast<char *>(f) + state().real->szOsFile);
}

int xWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    Tail *tail = tailOf(f);
    if (tail->watched && --state().left == 0)
        state().at();
    return tail->real->xWrite(f, buffer, amount, offset);
}

const sqlite3_io_methods *patchedFor(const sqlite3_io_methods *real)
{
    State &s = state();
    std::lock_guard lock(s.tables);
    for (const auto &[from, to] : s.patched) {
        if (from == real)
            return to;
    }
    auto *copy = new sqlite3_io_methods(*real); // lives with the process, as files may
    copy->xWrite = xWrite;
    s.patched.emplace_back(real, copy);
    return copy;
}

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    State &s = state();
    const int rc = s.real->xOpen(s.real, name, f, flags, outFlags);
    Tail *tail = tailOf(f);
    tail->real = f->pMethods;
    tail->watched = name && std::strstr(name, s.marker.constData()) != nullptr;
    if (f->pMethods)
        f->pMethods = patchedFor(f->pMethods);
    return rc;
}

void install(const QString &marker, int nth, std::function<void()> at)
{
    State &s = state();
    s.real = sqlite3_vfs_find(nullptr);
    s.marker = marker.toUtf8();
    s.left = nth;
    s.at = std::move(at);
    s.shim = *s.real;
    s.shim.zName = "lq_kill_at_write";
    s.shim.pNext = nullptr;
    s.shim.szOsFile = s.real->szOsFile + int(sizeof(Tail));
    s.shim.xOpen = xOpen;
    sqlite3_vfs_register(&s.shim, 1);
}

void uninstall()
{
    // Files opened through it stay valid: their methods are the real layer's.
    sqlite3_vfs_register(state().real, 1);
}

} // namespace

KillAtWrite::KillAtWrite(const QString &marker, int nth)
{
    install(marker, nth, [] { ::kill(::getpid(), SIGKILL); });
}

KillAtWrite::~KillAtWrite()
{
    uninstall();
}

PauseAtWrite::PauseAtWrite(const QString &marker, int nth, const QString &reached, const QString &release)
{
    install(marker, nth, [reached, release] {
        QFile mark(reached);
        if (!mark.open(QIODevice::WriteOnly))
            return; // the test waiting for it fails on its own
        // A test that never lets go is over long before this.
        QDeadlineTimer bound(120000);
        while (!QFileInfo::exists(release) && !bound.hasExpired())
            QThread::msleep(10);
    });
}

PauseAtWrite::~PauseAtWrite()
{
    uninstall();
}
