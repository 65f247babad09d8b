#include "core/singleinstance.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// A byte of the database file's own, far from the bytes SQLite locks (from 1 GiB on): the
// two never meet, in this process or another.
constexpr off_t kHoldByte = 0x20000000;

// The kernel's lock on the open file itself (not the process's, as SQLite's are): SQLite
// closing a descriptor of the same file lets go of none of it, and it dies with the process.
// An fd holding it, else -1 with *error set (EAGAIN: another holds it).
int holdFile(const QString &path, int *error)
{
    const QByteArray name = QFile::encodeName(path);
    short type = F_WRLCK;
    int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file this user may only read (a read-only snapshot): still kept from a writer.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        type = F_RDLCK;
    }
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHoldByte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        *error = errno == EACCES ? EAGAIN : errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The database file each SingleInstance of this process holds. Never destroyed: the
// program's own instance is a static that lets go of its file at the process's very end.
struct HeldFiles {
    std::mutex mutex;
    QHash<const SingleInstance *, int> files;
};
HeldFiles &heldFiles()
{
    static auto *files = new HeldFiles;
    return *files;
}

} // namespace

SingleInstance::SingleInstance(const QString &folder)
    : m_lock(std::make_unique<QLockFile>(QDir(folder).filePath(platform::ProgramFolder::lockFileName()))),
      m_folder(folder)
{
    // Never stale by age: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    const std::lock_guard<std::mutex> guard(heldFiles().mutex);
    if (const int fd = heldFiles().files.take(this); fd >= 0)
        ::close(fd);
}

bool SingleInstance::acquire()
{
    if (m_held)
        return true;
    // The database first: a start refused for it makes nothing in its folder.
    if (!holdDatabase())
        return false;
    // The folder is made to hold the lock; laying it out waits for the lock.
    QDir().mkpath(m_folder);
    m_held = m_lock->tryLock(0);
    return m_held;
}

bool SingleInstance::holdDatabase()
{
    const std::lock_guard<std::mutex> guard(heldFiles().mutex);
    if (heldFiles().files.contains(this))
        return true;
    int error = 0;
    const int fd = holdFile(QDir(m_folder).filePath(QStringLiteral("mailapp.mdb")), &error);
    if (fd >= 0) {
        heldFiles().files.insert(this, fd);
        return true;
    }
    // No file yet (a folder still to be laid out), or one the system cannot lock: nothing
    // to refuse the start for; opening it tells what is wrong with it.
    m_databaseHeldElsewhere = error == EAGAIN;
    return !m_databaseHeldElsewhere;
}

QString SingleInstance::refusal() const
{
    if (m_held || m_databaseHeldElsewhere || m_lock->error() == QLockFile::LockFailedError)
        return message();
    // The lock could not even be made: say why, as the system tells it.
    QTemporaryFile probe(QDir(m_folder).filePath(QStringLiteral(".lumenquill.XXXXXX")));
    const QString reason = probe.open() ? QStringLiteral("the lock file cannot be made") : probe.errorString();
    return QStringLiteral("The program folder \"%1\" cannot be written (%2). The program ends.")
        .arg(QDir::toNativeSeparators(m_folder), reason);
}

QString SingleInstance::message()
{
    return QStringLiteral("Another instance of this program is already running");
}

DatabaseHoldMove::DatabaseHoldMove(const QString &newFile, const QString &live)
{
    struct stat was {};
    if (::stat(QFile::encodeName(live).constData(), &was) != 0)
        return;
    const std::lock_guard<std::mutex> guard(heldFiles().mutex);
    for (auto it = heldFiles().files.cbegin(); it != heldFiles().files.cend(); ++it) {
        struct stat held {};
        if (::fstat(it.value(), &held) != 0 || held.st_dev != was.st_dev || held.st_ino != was.st_ino)
            continue;
        int error = 0;
        m_fd = holdFile(newFile, &error);
        if (m_fd >= 0)
            m_owner = it.key();
        return;
    }
}

DatabaseHoldMove::~DatabaseHoldMove()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void DatabaseHoldMove::done()
{
    if (m_fd < 0)
        return;
    const std::lock_guard<std::mutex> guard(heldFiles().mutex);
    auto it = heldFiles().files.find(m_owner);
    if (it != heldFiles().files.end()) {
        // The replaced file is another file from now on: its lock goes with it.
        ::close(it.value());
        it.value() = m_fd;
        m_fd = -1;
    }
}

} // namespace core
