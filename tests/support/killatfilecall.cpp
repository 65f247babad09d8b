/*
 * Wraps write, fsync, rename, renameat2, link and unlink by defining them in the program, each
 * reaching the C library's own function through dlsym with RTLD_NEXT. While a KillAtFileCall is
 * armed, each call on a path or descriptor under one of its folders counts down. The call that
 * reaches zero sends SIGKILL before the real call runs, so that change never happens.
 */
#include "killatfilecall.h"

#include <QFile>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic_bool armed{false};
std::atomic_int left{0};
// The list is a function-local static, so it exists even when a wrapped call comes before other
// statics are built.
std::vector<std::string> &folders()
{
    static std::vector<std::string> list;
    return list;
}

bool under(const char *path)
{
    if (!path)
        return false;
    for (const std::string &folder : folders()) {
        // Matches a prefix only at a path boundary: folder /tmp/a covers /tmp/a and /tmp/a/x but
        // not /tmp/ab. Paths are compared as text, not resolved.
        if (std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
            (path[folder.size()] == '/' || path[folder.size()] == '\0'))
            return true;
    }
    return false;
}

bool fdUnder(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // The kernel names the descriptor's target, and readlink does not end it with a null. Sockets
    // and pipes give names such as socket:[n], which match no folder.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    return under(target);
}

void step()
{
    // Only the call that brings left to exactly zero kills the process.
    if (--left == 0)
        ::kill(::getpid(), SIGKILL);
}

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t size)
{
    // The real function is looked up once, on the first call.
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (armed && fdUnder(fd))
        step();
    return real(fd, buffer, size);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (armed && fdUnder(fd))
        step();
    return real(fd);
}

int rename(const char *from, const char *to) __THROW
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    if (armed && (under(from) || under(to)))
        step();
    return real(from, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) __THROW
{
    // The names are checked as given, not joined to fromDir or toDir.
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    if (armed && (under(from) || under(to)))
        step();
    return real(fromDir, from, toDir, to, flags);
}

int link(const char *from, const char *to) __THROW
{
    static const auto real = next<int (*)(const char *, const char *)>("link");
    if (armed && (under(from) || under(to)))
        step();
    return real(from, to);
}

int unlink(const char *path) __THROW
{
    static const auto real = next<int (*)(const char *)>("unlink");
    if (armed && under(path))
        step();
    return real(path);
}

} // extern "C"

KillAtFileCall::KillAtFileCall(const QStringList &list, int nth)
{
    for (const QString &folder : list)
        folders().push_back(QFile::encodeName(folder).toStdString());
    left = nth;
    armed = true;
}

KillAtFileCall::~KillAtFileCall()
{
    armed = false;
}
