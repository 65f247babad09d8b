#include "core/singleinstance.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// A byte of the database file's own, far from the bytes SQLite locks (from 1 GiB on): the
// two never meet, in this process or another.
constexpr off_t kHoldByte = 0x20000000;

// Whether fd is the file path names now (through links): the same device and inode.
// False when the name leads elsewhere or nowhere.
bool stillAt(int fd, const QByteArray &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// A file whose name is given to another one while it is being locked (a restore renaming
// its file over it) is locked again under its name this many times before the start gives up.
constexpr int kLockTries = 8;

// The kernel's lock on the open file itself (not the process's, as SQLite's are): SQLite
// closing a descriptor of the same file lets go of none of it, and it dies with the process.
// Only the file that has the name once it is locked counts: one renamed over meanwhile is
// another program's old file. An fd holding it, else -1 with *error set (EAGAIN: another
// holds it; ENOENT: no file has the name).
int holdFile(const QString &path, int *error)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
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
        if (stillAt(fd, name))
            return fd;
        ::close(fd);
    }
    // The name keeps leading to other files: someone keeps replacing it.
    *error = EAGAIN;
    return -1;
}

// What an earlier release's lock file holds (its process, program, host, machine and boot):
// that release reads it to tell a live holder from a stale file, and takes over a file whose
// process is gone only when no one holds the file's lock.
QByteArray earlierReleasesLockText()
{
    const QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    return QByteArray::number(qint64(::getpid())) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() +
           '\n';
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

SingleInstance::SingleInstance(const QString &folder) : m_folder(folder) {}

SingleInstance::~SingleInstance()
{
    letGoOfDatabase();
    if (m_folderFd >= 0) {
        // The lock file goes with a clean end, as an earlier release's did; only while it is
        // still the file this run holds.
        const QByteArray lockFile = QFile::encodeName(QDir(m_folder).filePath(platform::ProgramFolder::lockFileName()));
        if (stillAt(m_folderFd, lockFile))
            ::unlink(lockFile.constData());
        ::close(m_folderFd);
    }
}

void SingleInstance::letGoOfDatabase()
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
    const bool madeFolder = !QFileInfo::exists(m_folder) && QDir().mkpath(m_folder);
    m_held = holdFolder();
    if (!m_held) {
        // A refused start holds nothing while it says so, and leaves no folder it made.
        letGoOfDatabase();
        if (madeFolder)
            QDir().rmdir(m_folder);
    }
    return m_held;
}

bool SingleInstance::holdFolder()
{
    const QByteArray name = QFile::encodeName(QDir(m_folder).filePath(platform::ProgramFolder::lockFileName()));
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        bool made = true;
        int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) {
            m_folderError = errno;
            return false;
        }
        const auto refuse = [&](int error) {
            m_folderError = error;
            m_locksRefused = true;
            // Closed before it goes: a share (NFS, FUSE) keeps a file removed while open under a
            // hidden name, which would keep the folder this start made from going with it.
            ::close(fd);
            if (made)
                ::unlink(name.constData());
            return false;
        };
        // The lock an earlier release's lock file takes too: each keeps the other out. A file
        // system without it holds the folder by the record lock below alone.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            m_folderError = EWOULDBLOCK;
            return false;
        }
        // SQLite locks its database with record locks: a file system that refuses them is
        // told before anything is laid out or opened there. The lock is kept with the other.
        struct flock record {};
        record.l_type = F_WRLCK;
        record.l_whence = SEEK_SET;
        record.l_start = 0;
        record.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &record) != 0) {
            const int error = errno;
            if (error == EAGAIN || error == EACCES) {
                ::close(fd);
                m_folderError = EWOULDBLOCK;
                return false;
            }
            return refuse(error);
        }
        if (!stillAt(fd, name)) {
            // Removed or replaced while it was being locked (its holder ending, an earlier
            // release taking over a stale one): the file now there is the folder's lock.
            ::close(fd);
            continue;
        }
        // Written over what is there, cut only once whole: a file that could not be written
        // keeps naming the process before, which an earlier release may take over once gone.
        const QByteArray text = earlierReleasesLockText();
        if (::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size())
            static_cast<void>(::ftruncate(fd, text.size()));
        m_folderFd = fd;
        return true;
    }
    m_folderError = EWOULDBLOCK;
    return false;
}

bool SingleInstance::holdDatabase()
{
    {
        const std::lock_guard<std::mutex> guard(heldFiles().mutex);
        if (heldFiles().files.contains(this))
            return true;
    }
    // Locked without the list's mutex: a restore moving a hold meanwhile is not kept waiting.
    int error = 0;
    const int fd = holdFile(QDir(m_folder).filePath(QStringLiteral("mailapp.mdb")), &error);
    if (fd >= 0) {
        keepDatabase(fd);
        return true;
    }
    // No file yet (a folder still to be laid out), or one the system cannot lock: nothing
    // to refuse the start for; opening it tells what is wrong with it.
    m_databaseHeldElsewhere = error == EAGAIN;
    return !m_databaseHeldElsewhere;
}

bool SingleInstance::holdNewDatabase(const QString &file)
{
    int error = 0;
    const int fd = holdFile(file, &error);
    if (fd < 0)
        return false;
    keepDatabase(fd);
    return true;
}

void SingleInstance::keepDatabase(int fd)
{
    const std::lock_guard<std::mutex> guard(heldFiles().mutex);
    if (const int before = heldFiles().files.value(this, -1); before >= 0)
        ::close(before);
    heldFiles().files.insert(this, fd);
}

QString SingleInstance::refusal() const
{
    if (m_held || m_databaseHeldElsewhere || m_folderError == EWOULDBLOCK)
        return message();
    if (m_locksRefused)
        return QStringLiteral("The program folder \"%1\" is on a file system that does not let the program lock its "
                              "files (%2): the database cannot be kept safe there. Nothing was written. Please "
                              "start the program with a program folder on another disk.")
            .arg(QDir::toNativeSeparators(m_folder), QString::fromLocal8Bit(std::strerror(m_folderError)));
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
