/*
 * Makes reads of one byte range of one main database file fail inside SQLite while an
 * UnreadablePages lives, by registering a file layer of its own as SQLite's default. The
 * constructor fills the single process-wide State and registers a copy of the former default layer
 * whose open is replaced. Each file opened through that copy is a ShimFile with the former layer's
 * file placed right behind it in the same block. Every call on such a file is passed on to the
 * former layer, except reads and fetches that overlap the range. The destructor clears active and
 * registers the former default again, so only one range can be watched at a time.
 */
#include "unreadablepages.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

// A file layer over SQLite's default one that fails reads of the pages named.
struct State {
    // The layer that was default when the constructor ran; every file call ends up in its methods.
    sqlite3_vfs *real = nullptr;
    // The registered layer: a copy of real with name, open and per-file size replaced. It lives in
    // the static State because SQLite keeps the pointer for as long as it stays registered.
    sqlite3_vfs shim{};
    QByteArray file;                // absolute path
    // Worked: firstPage 3, lastPage 4, pageSize 4096 give from 8192 and to 16384, pages counted
    // from 1.
    sqlite3_int64 from = 0, to = 0; // byte range [from, to)
    // Checked on every read and fetch; cleared by the destructor so files still open through the
    // layer read normally afterwards.
    std::atomic_bool active{false};
    // Counts refused reads only (not refused fetches); the constructor resets it.
    std::atomic_int failed{0};
};

State &state()
{
    // A function-local static, built on first use and shared by every file and by the
    // UnreadablePages instance.
    static State s;
    return s;
}

// base must come first: SQLite hands back the ShimFile's address as a sqlite3_file*. real points
// just past this struct, into the extra bytes szOsFile reserves.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file *real;
    bool watched;
};

sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<ShimFile *>(f)->real;
}

// Half-open overlap test. With from 8192 and to 16384, a 4096-byte read at 4096 ends at 8192 and
// passes, one at 8192 fails, and 100 bytes at 16300 fail too, since they start below 16384.
bool hitsBadPages(sqlite3_file *f, int amount, sqlite3_int64 offset)
{
    const State &s = state();
    return reinterpret_cast<ShimFile *>(f)->watched && s.active && offset < s.to && offset + amount > s.from;
}

int xClose(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    // The buffer is left untouched and the real layer is never asked.
    if (hitsBadPages(f, amount, offset)) {
        ++state().failed;
        return SQLITE_IOERR_READ;
    }
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file *f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file *f, int lock)
{
    return real(f)->pMethods->xLock(real(f), lock);
}
int xUnlock(sqlite3_file *f, int lock)
{
    return real(f)->pMethods->xUnlock(real(f), lock);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
// A mapped page would bypass xRead, so a fetch that overlaps the range hands out no mapping.
int xFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    if (hitsBadPages(f, amount, offset)) {
        *out = nullptr; // read it instead, and fail there
        return SQLITE_OK;
    }
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

// Version 3, so SQLite also uses the shared-memory entries and xFetch/xUnfetch; each entry here
// forwards to the real file.
const sqlite3_io_methods kShimIo = {3,
                                    xClose,
                                    xRead,
                                    xWrite,
                                    xTruncate,
                                    xSync,
                                    xFileSize,
                                    xLock,
                                    xUnlock,
                                    xCheckReservedLock,
                                    xFileControl,
                                    xSectorSize,
                                    xDeviceCharacteristics,
                                    xShmMap,
                                    xShmLock,
                                    xShmBarrier,
                                    xShmUnmap,
                                    xFetch,
                                    xUnfetch};

// SQLite calls this with f pointing at szOsFile bytes; the real layer's file is built in the bytes
// after the ShimFile.
int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    State &s = state();
    auto *shim = reinterpret_cast<ShimFile *>(f);
    shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
    // name is null for files SQLite opens without a name. The path is made absolute and encoded
    // the same way the constructor encodes s.file, so a relative name still matches.
    shim->watched = name && (flags & SQLITE_OPEN_MAIN_DB) &&
                    QFile::encodeName(QFileInfo(QFile::decodeName(name)).absoluteFilePath()) == s.file;
    const int rc = s.real->xOpen(s.real, name, shim->real, flags, outFlags);
    // When the real open leaves its methods null, ours stay null too, and SQLite then calls no
    // close on this file.
    shim->base.pMethods = shim->real->pMethods ? &kShimIo : nullptr;
    return rc;
}

} // namespace

// Points every later SQLite open in the process at the shim and starts failing reads of the pages
// firstPage to lastPage inclusive.
UnreadablePages::UnreadablePages(const QString &file, qint64 firstPage, qint64 lastPage, qint64 pageSize)
{
    State &s = state();
    // A null name asks SQLite for its current default layer.
    s.real = sqlite3_vfs_find(nullptr);
    s.file = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    s.from = (firstPage - 1) * pageSize;
    s.to = lastPage * pageSize;
    s.failed = 0;
    // Every other entry and pAppData are kept, so opens aside, the registered copy acts as the
    // real layer does.
    s.shim = *s.real;
    s.shim.zName = "lq_unreadable_pages";
    s.shim.pNext = nullptr;
    // Worked: if the real layer needs N bytes per file, each file gets sizeof(ShimFile) + N, with
    // the real file's part starting right after the ShimFile.
    s.shim.szOsFile = int(sizeof(ShimFile)) + s.real->szOsFile;
    s.shim.xOpen = xOpen;
    s.active = true;
    // The 1 makes it the default, so opens that name no layer use it.
    sqlite3_vfs_register(&s.shim, 1);
}

UnreadablePages::~UnreadablePages()
{
    State &s = state();
    // Cleared first, so reads that come while the default is being switched back already succeed.
    s.active = false;
    // Files opened through it stay valid: their methods only pass on to the real layer.
    sqlite3_vfs_register(s.real, 1);
}

int UnreadablePages::failedReads() const
{
    return state().failed;
}
