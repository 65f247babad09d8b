#include "core/restoring/backupfiles.h"

#include "core/database.h"
#include "core/longwait.h"
#include "core/prompts.h"
#include "platform/lqerror.h"
#include "platform/programfolder.h"
#include "platform/sqldb.h"
#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace core::restoring {

using namespace platform;

[[noreturn]] void fileError(const QString &text)
{
    throw LqError(errnum::File, text);
}

namespace {

// When process pid started, in clock ticks since the machine started; -1 when no such
// process runs (a killed one not yet reaped holds nothing either). With the id it tells
// this process from a later one given the same id.
qint64 startOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: the fields are counted after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 19 || fields.at(0) == "Z")
        return -1;
    bool ok = false;
    const qint64 start = fields.at(19).toLongLong(&ok);
    return ok ? start : -1;
}

const QString &ownerTag()
{
    static const QString tag =
        QStringLiteral("%1-%2").arg(qint64(::getpid())).arg(std::max<qint64>(0, startOf(::getpid())));
    return tag;
}

QString tempBeside(const QString &path, const QString &kind)
{
    const QFileInfo fi(path);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2.%3.%4")
            .arg(fi.fileName(), ownerTag(), QUuid::createUuid().toString(QUuid::Id128), kind));
}

} // namespace

// Flushes a finished copy (or its folder entry) to the disk, so that a power cut
// after the rename cannot leave a half-written database in place of the old one.
bool syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

int writeNewFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    int error = written < 0 ? errno : written != bytes.size() ? EIO : ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !syncPath(QFileInfo(path).absolutePath(), true))
        error = errno != 0 ? errno : EIO;
    if (error != 0)
        QFile::remove(path);
    return error;
}

namespace {

const QStringList &companions()
{
    static const QStringList list = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return list;
}

// Whether anything has the name, a link that leads nowhere included.
bool present(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A part's name without its kind: the set-aside files of its target are named from it.
QString stemOf(const QString &part)
{
    return part.left(part.lastIndexOf(QLatin1Char('.')));
}

QString asideName(const QString &stem, const QString &suffix)
{
    return stem + QStringLiteral(".was") + suffix;
}

// Beside the set-aside files: which file had the target's name when they were set aside.
QString originName(const QString &stem)
{
    return asideName(stem, QStringLiteral("-from"));
}

// The file a name holds (the name itself, not where a link leads: what lies beside the name is
// what SQLite wrote for it): its size and whether it is a regular file. Nothing when nothing has
// the name; none when it cannot be told.
struct FileMark {
    qint64 size = 0;
    bool regular = false;
};

std::optional<FileMark> markOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? std::optional(FileMark()) : std::nullopt;
    return FileMark{qint64(st.st_size), S_ISREG(st.st_mode)};
}

// A file known by its content: its size and a SHA-256 digest of its bytes, in lower-case hex.
struct Content {
    qint64 size = 0;
    QByteArray digest;
};

// The content of the regular file that has the name (a link is not followed); none when it
// cannot be read to its end. A large file takes a while: waitText is shown meanwhile.
std::optional<Content> contentOf(const QString &path, const QString &waitText)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const qint64 size = f.size();
    LongWait wait(waitText, size);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 done = 0;
    for (QByteArray chunk; !(chunk = f.read(1 << 20)).isEmpty();) {
        hash.addData(chunk);
        done += chunk.size();
        wait.progress(done);
    }
    if (f.error() != QFileDevice::NoError || !f.atEnd() || done != size)
        return std::nullopt;
    return Content{size, hash.result().toHex()};
}

// The note of which file had the target's name when its companions were set aside, by content:
// that file's, and the finished copy's that was to take the name. The last release noted the
// first alone; earlier ones the file's device, inode and size with one of its times, which cannot
// show what the name holds now (a copy written over it in place with its times kept passes for
// it): none is read from those.
struct Note {
    Content was;
    std::optional<Content> copy;
};

const QByteArray kContent = QByteArrayLiteral("content");

QByteArray noteText(const Content &was, const Content &copy)
{
    return kContent + ' ' + QByteArray::number(was.size) + ' ' + was.digest + ' ' + QByteArray::number(copy.size) +
           ' ' + copy.digest + '\n';
}

// A size and a digest as a note holds them; the digest in either case.
std::optional<Content> contentIn(const QByteArray &size, const QByteArray &digest)
{
    bool ok = false;
    Content content{size.toLongLong(&ok), digest.toLower()};
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!ok || content.size < 0 || !hex.match(QString::fromLatin1(content.digest)).hasMatch())
        return std::nullopt;
    return content;
}

std::optional<Note> readNote(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = f.read(512).trimmed().split(' ');
    if ((fields.size() != 3 && fields.size() != 5) || fields.at(0) != kContent)
        return std::nullopt;
    const std::optional<Content> was = contentIn(fields.at(1), fields.at(2));
    if (!was)
        return std::nullopt;
    Note note{*was, std::nullopt};
    if (fields.size() == 5) {
        note.copy = contentIn(fields.at(3), fields.at(4));
        if (!note.copy)
            return std::nullopt;
    }
    return note;
}

QString recordName(const QString &path);
void dropRecord(const QString &entry);

} // namespace

// The file system's rename replaces the target in one step: there is never a moment
// without a complete file under the target's name. What lay beside the old file is only
// ever moved, never removed, until the new file has taken the name.
bool moveInPlace(Temporary &part, const QString &to)
{
    const QString &from = part.path();
    const QString folder = QFileInfo(to).absolutePath();
    const QString stem = stemOf(from);
    const QString origin = originName(stem);
    QStringList beside;
    QStringList setAside;
    QString asideRecord; // the program folder's record of the note, while companions may be aside
    const auto fail = [&](const QString &text) {
        // Back in reverse order; a file put back is the old file's again.
        for (auto it = setAside.crbegin(); it != setAside.crend(); ++it) {
            if (renameNoReplace(asideName(stem, *it), to + *it) != 0) {
                // The copy stays with its record: the next start puts the rest back.
                part.keep();
                fileError(
                    QStringLiteral("%1 The file was not replaced, but %2 could not be put back beside it: it "
                                   "lies as %3.")
                        .arg(text, QDir::toNativeSeparators(to + *it), QDir::toNativeSeparators(asideName(stem, *it))));
            }
        }
        if (!setAside.isEmpty())
            syncPath(folder, true);
        dropRecord(asideRecord);
        if (!beside.isEmpty())
            QFile::remove(origin);
        removeWithJournal(from);
        fileError(text + QStringLiteral(" Nothing was changed."));
    };
    if (!syncPath(from, false))
        fail(QStringLiteral("Cannot replace %1: %2 could not be written to the disk.")
                 .arg(QDir::toNativeSeparators(to), QDir::toNativeSeparators(from)));
    for (const QString &suffix : companions()) {
        if (present(to + suffix))
            beside << suffix;
    }
    if (!beside.isEmpty()) {
        // Which file they are of and which copy is to take its name, by content, on the disk
        // before any is set aside: a start after a kill puts them back only beside that file and
        // removes them only once that copy has the name; beside anything else (a file written to
        // since, another copy's backup) they are kept. Readable by another copy of the program
        // too, whoever runs it. Recorded in the program folder first: a start that finds none of
        // it where it was written (a block copy of the disk in its place) keeps the record for
        // the start that finds the disk.
        asideRecord = recordName(origin);
        errno = 0;
        const std::optional<Content> was =
            contentOf(to, QStringLiteral("Checking %1 before it is replaced...").arg(QDir::toNativeSeparators(to)));
        const std::optional<Content> copy =
            was ? contentOf(from, QStringLiteral("Checking the new copy of %1...").arg(QDir::toNativeSeparators(to)))
                : std::nullopt;
        if (const int error = copy         ? writeNewFile(origin, noteText(*was, *copy), 0644)
                              : errno != 0 ? errno
                                           : EIO;
            error != 0)
            fail(QStringLiteral("Cannot replace %1: which file the files beside it belong to could not be noted "
                                "in its folder (%2).")
                     .arg(QDir::toNativeSeparators(to), reason(error)));
    }
    for (const QString &suffix : beside) {
        if (const int error = renameNoReplace(to + suffix, asideName(stem, suffix)); error != 0)
            fail(QStringLiteral("Cannot replace %1: %2 lies beside it and cannot be set aside (%3), and SQLite would "
                                "read it into the new file.")
                     .arg(QDir::toNativeSeparators(to), QDir::toNativeSeparators(to + suffix), reason(error)));
        setAside << suffix;
    }
    // The set-aside names reach the disk before the new file takes its name: a power cut
    // never leaves it beside what the old file left.
    if (!setAside.isEmpty() && !syncPath(folder, true))
        fail(QStringLiteral("Cannot replace %1: its folder could not be written to the disk.")
                 .arg(QDir::toNativeSeparators(to)));
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("Cannot replace %1: %2").arg(QDir::toNativeSeparators(to), reason(errno)));
    const bool synced = syncPath(folder, true);
    for (const QString &suffix : setAside)
        QFile::remove(asideName(stem, suffix));
    dropRecord(asideRecord);
    if (!beside.isEmpty())
        QFile::remove(origin);
    QFile::remove(from + QStringLiteral("-journal"));
    return synced;
}

namespace {

// A folder as the system reaches it: every link on the way followed, each ".." taken from
// where the link before it leads. Throws when it cannot be reached: no file lies in it.
QString realFolder(const QString &folder, const QString &link)
{
    char *real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!real)
        fileError(QStringLiteral("Cannot write %1: the folder it leads to, %2, cannot be reached (%3).")
                      .arg(QDir::toNativeSeparators(link), QDir::toNativeSeparators(folder), reason(errno)));
    const QString out = QFile::decodeName(real);
    std::free(real);
    return out;
}

// The folder at lies in, as the system reaches it.
QString realFolderOf(const QString &at, const QString &link)
{
    const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
    return realFolder(slash <= 0 ? QStringLiteral("/") : at.left(slash), link);
}

// at with its folder as the system reaches it, so that nothing later resolves the path on paper.
QString inRealFolder(const QString &at, const QString &link)
{
    const QString name = at.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return realFolder(at, link);
    return QDir(realFolderOf(at, link)).filePath(name);
}

} // namespace

QString linkTarget(const QString &path)
{
    // Not cleaned on paper: a ".." after a linked folder is the parent of where that link leads.
    QString at = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    at = at.split(QLatin1Char('/')).contains(QLatin1String("..")) ? inRealFolder(at, path) : QDir::cleanPath(at);
    // As the system itself counts them (ELOOP).
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(QFile::encodeName(at).toStdString(), ec);
        if (ec)
            fileError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(at), reason(ec.value())));
        // A relative link leads from the folder it really lies in: inside a linked folder its
        // ".." is the parent of the folder that link leads to, not of the one on the path.
        const QString leadsTo = QFile::decodeName(next.native().c_str());
        at = inRealFolder(QDir::isAbsolutePath(leadsTo) ? leadsTo : QDir(realFolderOf(at, path)).filePath(leadsTo),
                          path);
    }
    fileError(QStringLiteral("Cannot write %1: its links lead round in a circle.").arg(QDir::toNativeSeparators(path)));
}

// A copy and the files SQLite may have left beside it while writing it.
void removeWithJournal(const QString &path)
{
    for (const QString &suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

void vacuumInto(const QSqlDatabase &db, const QString &path)
{
    sql::exec(db, QStringLiteral("VACUUM INTO ?"), {path});
}

bool sameFile(const QString &a, const QString &b)
{
    // As the system reaches them, through every link.
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The names tempBeside gives, with what SQLite writes beside them and what moveInPlace
// sets aside. Names without their writer were written before writers were named.
const QRegularExpression &temporaryName()
{
    static const QRegularExpression name(QStringLiteral(
        R"(^\.(.+?)\.(?:([0-9]+)-([0-9]+)\.)?[0-9a-f]{32}\.(part|readable|was-journal|was-wal|was-shm|was-from)(-journal|-wal|-shm)?$)"));
    return name;
}

// Files the program itself names in its folder and in the backup folder: the database, the
// backup, the replaced databases' copies, and what lies beside them.
bool programsOwnName(const QString &base)
{
    return base.startsWith(QLatin1String("mailapp")) || base.startsWith(QLatin1String("LumenquillWizard"));
}

// Names beside file for set-aside files that cannot be told to be its own, free for every
// companion: "<file>.set-aside-1-wal" and so on. SQLite reads none of them.
QString keptStemFor(const QString &file)
{
    for (int n = 1;; ++n) {
        const QString stem = file + QStringLiteral(".set-aside-%1").arg(n);
        if (std::none_of(companions().cbegin(), companions().cend(),
                         [&](const QString &suffix) { return present(stem + suffix); }))
            return stem;
    }
}

// Settles what a writer that no longer runs left under stem in dir. What it had set aside is
// removed only where the name is shown to hold the finished copy its note names, and put back
// only where the name is shown to hold the file it came from, each by its content. Anything else
// (the file written to since, a link or another copy's backup at the name, a note of an earlier
// release, or none) cannot show whose they are: they are kept beside the file under names SQLite
// does not read, and told. asideSettled runs once nothing is set aside any more. Returns false
// when something could not be moved, or the file with the name not be read: it stays, with the
// copy, for the next start.
bool settleLeftover(const QDir &dir, const QString &stem, const QString &base, QStringList *told,
                    const std::function<void()> &asideSettled = {})
{
    const QString part = dir.filePath(stem + QStringLiteral(".part"));
    const QString origin = dir.filePath(originName(stem));
    const QString file = dir.filePath(base);
    enum class Fate { Back, Gone, Kept } fate = Fate::Kept;
    const bool anyAside = std::any_of(companions().cbegin(), companions().cend(), [&](const QString &suffix) {
        return present(dir.filePath(asideName(stem, suffix)));
    });
    const std::optional<Note> note = anyAside ? readNote(origin) : std::nullopt;
    if (note) {
        const std::optional<FileMark> now = markOf(file);
        if (!now)
            return false;
        // Only a regular file's content tells which it is: a link at the name is neither.
        const bool mayBeWas = now->regular && now->size == note->was.size;
        const bool mayBeCopy = now->regular && note->copy && now->size == note->copy->size;
        if (mayBeWas || mayBeCopy) {
            const std::optional<Content> content = contentOf(
                file,
                QStringLiteral("Checking %1 after a backup that was stopped...").arg(QDir::toNativeSeparators(file)));
            if (!content)
                return false;
            const bool isWas = mayBeWas && content->digest == note->was.digest;
            const bool isCopy = mayBeCopy && content->digest == note->copy->digest;
            // Both alike: which one has the name cannot be told.
            if (isWas != isCopy)
                fate = isWas ? Fate::Back : Fate::Gone;
        }
    }
    const QString keptStem = fate == Fate::Kept ? keptStemFor(file) : QString();
    bool settled = true;
    bool moved = false;
    QStringList kept;
    for (const QString &suffix : companions()) {
        const QString aside = dir.filePath(asideName(stem, suffix));
        if (!present(aside))
            continue;
        if (fate == Fate::Gone) {
            QFile::remove(aside);
            continue;
        }
        const QString to = (fate == Fate::Back ? file : keptStem) + suffix;
        if (renameNoReplace(aside, to) != 0) {
            settled = false;
            continue;
        }
        moved = true;
        if (fate == Fate::Kept)
            kept << QDir::toNativeSeparators(to);
    }
    if (!settled)
        return false;
    // On the disk before the copy goes (which would make them look replaced) and the note.
    if (moved)
        syncPath(dir.absolutePath(), true);
    if (!kept.isEmpty() && told)
        *told << QStringLiteral("A copy put in the place of %1 was stopped while the files SQLite keeps beside it "
                                "(its last changes) were set aside, and %1 cannot be shown to be the file they belong "
                                "to, nor the finished copy. They were neither put back nor removed; they are kept as "
                                "%2.")
                     .arg(QDir::toNativeSeparators(file), kept.join(QStringLiteral(", ")));
    if (asideSettled)
        asideSettled();
    removeWithJournal(part);
    removeWithJournal(dir.filePath(stem + QStringLiteral(".readable")));
    QFile::remove(origin);
    return true;
}

// Whether the writer a temporary name holds may still be writing it.
bool writerRuns(const QRegularExpressionMatch &m)
{
    if (m.capturedLength(2) == 0)
        return false;
    // Without the system's list of processes no writer can be told gone.
    return startOf(::getpid()) < 0 || startOf(m.captured(2).toLongLong()) == m.captured(3).toLongLong();
}

// A folder known by more than its place: two disks plugged in turn through one device node
// have the same device number, and a folder at the top of each the same inode. The file
// system's own id tells them apart (ext4 and btrfs derive it from their UUID), and so does
// the UUID where the system tells it.
struct FolderId {
    quint64 device = 0;
    quint64 inode = 0;
    std::optional<quint64> fileSystem; // none in a record of an earlier release
    QByteArray uuid;                   // hex; "" when unknown
};

// The UUID the file system tells of itself; "" where it tells none.
QByteArray uuidOf(int fd)
{
    // FS_IOC_GETFSUUID (Linux 6.5), which older headers lack.
    struct FsUuid {
        quint8 length;
        quint8 bytes[16];
    } uuid{};
    if (::ioctl(fd, _IOR(0x15, 0, FsUuid), &uuid) != 0 || uuid.length == 0 || uuid.length > sizeof(uuid.bytes))
        return {};
    const QByteArray bytes(reinterpret_cast<const char *>(uuid.bytes), uuid.length);
    return bytes.count('\0') == bytes.size() ? QByteArray() : bytes.toHex();
}

std::optional<FolderId> folderIdOf(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    struct statfs fs {};
    std::optional<FolderId> id;
    if (::fstat(fd, &st) == 0 && ::fstatfs(fd, &fs) == 0) {
        quint64 fileSystem = 0;
        static_assert(sizeof(fs.f_fsid) == sizeof(fileSystem));
        std::memcpy(&fileSystem, &fs.f_fsid, sizeof(fileSystem));
        id = FolderId{quint64(st.st_dev), quint64(st.st_ino), fileSystem, uuidOf(fd)};
    }
    ::close(fd);
    return id;
}

QByteArray folderIdText(const FolderId &id)
{
    return QByteArray::number(id.device) + ' ' + QByteArray::number(id.inode) + ' ' +
           QByteArray::number(id.fileSystem.value_or(0)) + ' ' + (id.uuid.isEmpty() ? QByteArray("-") : id.uuid);
}

// Whether now is the folder was: the same place on the same file system.
bool sameFolder(const FolderId &now, const FolderId &was)
{
    if (now.device != was.device || now.inode != was.inode)
        return false;
    if (!was.fileSystem || !now.fileSystem)
        return true;
    return *now.fileSystem == *was.fileSystem && (now.uuid.isEmpty() || was.uuid.isEmpty() || now.uuid == was.uuid);
}

// A temporary name as the program folder's record holds it, with the folder it is in when known.
struct RecordedName {
    QString path;
    std::optional<FolderId> folder;
};

RecordedName readRecord(const QByteArray &bytes)
{
    // A record of a name alone starts with its path.
    const qsizetype end = bytes.indexOf('\n');
    if (bytes.startsWith('/') || end < 0)
        return {QFile::decodeName(bytes), std::nullopt};
    // Device and inode; since the file system is known, its id and UUID too.
    const QList<QByteArray> fields = bytes.left(end).split(' ');
    if (fields.size() != 2 && fields.size() != 4)
        return {};
    bool ok[3] = {true, true, true};
    FolderId folder{fields.at(0).toULongLong(&ok[0]), fields.at(1).toULongLong(&ok[1]), std::nullopt, {}};
    if (fields.size() == 4) {
        folder.fileSystem = fields.at(2).toULongLong(&ok[2]);
        if (fields.at(3) != "-")
            folder.uuid = fields.at(3);
    }
    if (!ok[0] || !ok[1] || !ok[2])
        return {};
    return {QFile::decodeName(bytes.mid(end + 1)), folder};
}

// Whether folder is there and is the one the name was recorded in. A share that is not
// mounted (its folder gone, or an empty mount point in its place) or another disk in its
// place keeps what was written on it until a start finds it again.
bool reachable(const QString &folder, const RecordedName &recorded, const QString &stem)
{
    const std::optional<FolderId> now = folderIdOf(folder);
    if (!now)
        return false;
    if (!recorded.folder || sameFolder(*now, *recorded.folder))
        return true;
    // A share mounted again may come back under another device number: what was written
    // under the name tells it is the folder.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString &name) { return name.startsWith(stem + QLatin1Char('.')); });
}

QString recordFolder()
{
    return ProgramFolder::file(QStringLiteral(".temporaries"));
}

// The record is written by one thread of the program at a time.
QMutex &recordLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

namespace {

// Records path, a temporary name, in the program folder with the folder it lies in, on the
// disk before anything is written under the name: a kill leaves nothing unrecorded. Returns
// the record's entry; "" when it could not be written (the name is then one a start after a
// kill may not find, nothing worse).
QString recordName(const QString &path)
{
    const QMutexLocker locker(&recordLock());
    const QString folder = recordFolder();
    const QString entry = QDir(folder).filePath(QFileInfo(path).fileName());
    const bool made = !QFileInfo::exists(folder);
    if (made && !QDir().mkdir(folder))
        return {};
    // With the folder it is written in (through its links: where the name lands), so that a
    // start while a share is not mounted tells the empty mount point from the share, and one
    // with another disk in the place tells it from the disk it was written on.
    QByteArray bytes = QFile::encodeName(path);
    if (const std::optional<FolderId> id = folderIdOf(QFileInfo(path).absolutePath()))
        bytes.prepend(folderIdText(*id) + '\n');
    if (writeNewFile(entry, bytes, 0600) != 0 || (made && !syncPath(QFileInfo(folder).absolutePath(), true))) {
        QFile::remove(entry);
        return {};
    }
    return entry;
}

void dropRecord(const QString &entry)
{
    if (entry.isEmpty())
        return;
    const QMutexLocker locker(&recordLock());
    QFile::remove(entry);
    QDir().rmdir(recordFolder()); // only once no other entry is in it
}

} // namespace

Temporary::Temporary(const QString &beside, const QString &kind)
    : m_path(tempBeside(beside, kind)), m_entry(recordName(m_path))
{
}

Temporary::~Temporary()
{
    if (!m_kept)
        dropRecord(m_entry);
}

QStringList clear_restore_leftovers(const QString &folder)
{
    QStringList told;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return told;
    QSet<QString> seen;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = temporaryName().match(name);
        if (!m.hasMatch() || (m.capturedLength(2) == 0 && !programsOwnName(m.captured(1))) || writerRuns(m))
            continue;
        const QString stem = name.left(m.capturedStart(4) - 1);
        if (!seen.contains(stem)) {
            seen.insert(stem);
            settleLeftover(dir, stem, m.captured(1), &told);
        }
    }
    return told;
}

QStringList clear_recorded_temporaries()
{
    QStringList told;
    const QMutexLocker locker(&recordLock());
    const QDir record(recordFolder());
    if (!record.exists())
        return told;
    // The records of one writer's names in one folder, settled together.
    struct Group {
        RecordedName recorded;
        QString base;
        QStringList entries;
        bool setAside = false; // companions may have been set aside there
    };
    QMap<QString, Group> groups;
    for (const QString &entry : record.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(record.filePath(entry));
        const RecordedName recorded = f.open(QIODevice::ReadOnly) ? readRecord(f.read(1 << 16)) : RecordedName();
        f.close();
        const QFileInfo fi(recorded.path);
        const QRegularExpressionMatch m = temporaryName().match(fi.fileName());
        // Only what this program named, under the name it recorded.
        if (recorded.path.isEmpty() || !fi.isAbsolute() || !m.hasMatch() || fi.fileName() != entry) {
            QFile::remove(record.filePath(entry));
            continue;
        }
        if (writerRuns(m))
            continue;
        Group &group = groups[QDir(fi.absolutePath()).filePath(stemOf(fi.fileName()))];
        if (group.entries.isEmpty())
            group = {recorded, m.captured(1), {}, false};
        group.entries << record.filePath(entry);
        group.setAside = group.setAside || m.captured(4) == QLatin1String("was-from");
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const Group &group = it.value();
        const QFileInfo fi(it.key());
        const QString stem = fi.fileName();
        if (!reachable(fi.absolutePath(), group.recorded, stem))
            continue;
        // A folder holding none of the names is not surely the one they were written in: a
        // block copy of the disk is in its place in all the system tells. Only the names of a
        // copy never set aside beside its target cost nothing there: the record of what was set
        // aside waits for the start that finds it.
        QStringList names = fi.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
        names = names.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(stem + '.')));
        if (names.isEmpty() && group.setAside)
            continue;
        const auto dropSetAside = [&] {
            for (const QString &entry : group.entries) {
                if (entry.endsWith(QLatin1String(".was-from")))
                    QFile::remove(entry);
            }
        };
        if (!names.isEmpty() && !settleLeftover(fi.absoluteDir(), stem, group.base, &told, dropSetAside))
            continue;
        for (const QString &entry : group.entries)
            QFile::remove(entry);
    }
    QDir().rmdir(record.absolutePath());
    return told;
}

void tell_kept_aside(const QStringList &told)
{
    if (!told.isEmpty())
        msgbox(told.join(QStringLiteral("\n\n")), MsgButtons::Ok, QString(), MsgIcon::Warning);
}

bool isWriteFailure(int engineCode)
{
    switch (engineCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    case SQLITE_IOERR:
        // The bare code and the read codes are what reading met (see isDamage).
        return engineCode != SQLITE_IOERR && !sql::isDamage(engineCode);
    default:
        return false;
    }
}

QString whyNotWritten(const QString &folder, int engineCode, const QString &engineText)
{
    struct statvfs fs {};
    const bool known = ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0;
    if (known && (fs.f_flag & ST_RDONLY))
        return QStringLiteral("the folder is read-only");
    if ((engineCode & 0xff) == SQLITE_FULL || (known && fs.f_bavail == 0))
        return QStringLiteral("the disk is full");
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("the folder cannot be written to");
    return engineText;
}

OwnConnection::OwnConnection(const QString &purpose)
    : m_name(purpose + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128))
{
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
}

OwnConnection::~OwnConnection()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase OwnConnection::db() const
{
    return QSqlDatabase::database(m_name, false);
}

QSqlDatabase OwnConnection::openReadOnly(const QString &path)
{
    QSqlDatabase d = db();
    d.setDatabaseName(path);
    d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(sql::kBusyTimeoutMs));
    if (!d.open())
        throw sql::engineError(d.lastError());
    return d;
}

namespace {

// The file's header names WAL as the way it writes (bytes 18 and 19).
bool inWalMode(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(20);
    return head.size() == 20 && (head.at(18) == 2 || head.at(19) == 2);
}

} // namespace

bool copyFile(const QString &from, const QString &to, bool *unreadable)
{
    QFile in(from);
    QFile out(to);
    if (unreadable)
        *unreadable = false;
    if (!in.open(QIODevice::ReadOnly)) {
        if (unreadable)
            *unreadable = true;
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const auto whole = [&] {
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty()) {
            if (out.write(chunk) != chunk.size())
                return false;
        }
        if (in.error() != QFileDevice::NoError) {
            if (unreadable)
                *unreadable = true;
            return false;
        }
        return out.flush();
    }();
    if (!whole)
        out.remove(); // a part is nobody's
    return whole;
}

namespace {

// SQLite's own judgement of the journal beside copy: one it would play back to undo a change
// never finished. Only a connection that may write plays it back; this one may not, and says so.
bool hasHotJournal(const QString &copy)
{
    OwnConnection own(QStringLiteral("restore_journal"));
    try {
        sql::exec(own.openReadOnly(copy), QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const LqError &e) {
        return e.engineCode() == SQLITE_READONLY_ROLLBACK;
    }
    return false;
}

} // namespace

ReadableBackup::ReadableBackup(const QString &backup) : m_path(backup)
{
    // SQLite keeps what belongs to a linked file beside the file the link leads to.
    const QString target = linkTarget(backup);
    const QString wal = target + QStringLiteral("-wal");
    const QString journal = target + QStringLiteral("-journal");
    const bool walMode = inWalMode(target);
    if (!walMode && !QFileInfo::exists(wal))
        return;
    // Beside the database, under a name clear_restore_leftovers knows: a restore killed
    // while it reads leaves nothing for good. SQLite takes in any -wal it finds beside a
    // file, whatever the file's header says: a -wal beside a file not in WAL mode is
    // another file's (or an older one's of that name), and the copy is made without it.
    // The journal comes along whatever else lies there: SQLite judges it in the copy as it
    // would beside the backup. No -shm: SQLite rebuilds it from the -wal.
    m_temporary = std::make_unique<Temporary>(database_path());
    const QString copy = m_temporary->path();
    const auto failed = [&](const QString &from, bool unreadable) {
        removeWithJournal(copy);
        const QString why = walMode ? QStringLiteral("The chosen backup keeps its last changes in a -wal file beside "
                                                     "it; a copy of both must be read")
                                    : QStringLiteral("A -wal file that is none of its own lies beside the chosen "
                                                     "backup; the backup must be read from a copy without it");
        throw LqError(errnum::File, unreadable
                                        ? QStringLiteral("%1, and %2 cannot be read. Nothing was changed.")
                                              .arg(why, QDir::toNativeSeparators(from))
                                        : QStringLiteral("%1, and it could not be written in %2. Nothing was changed.")
                                              .arg(why, QDir::toNativeSeparators(QFileInfo(copy).absolutePath())));
    };
    bool unreadable = false;
    if (!copyFile(target, copy, &unreadable))
        failed(target, unreadable);
    if (walMode && QFileInfo::exists(wal) && !copyFile(wal, copy + QStringLiteral("-wal"), &unreadable))
        failed(wal, unreadable);
    const bool withJournal = QFileInfo::exists(journal);
    if (withJournal && !copyFile(journal, copy + QStringLiteral("-journal"), &unreadable))
        failed(journal, unreadable);
    m_copy = copy;
    m_path = copy;
    // A connection that may write would play a hot journal back: the copy stays as it is,
    // and the checks that read it refuse it as never finished.
    if (!walMode || (withJournal && hasHotJournal(copy)))
        return;
    // SQLite takes the -wal's transactions into the copy, as it would read them, and the
    // copy becomes one file like any other. What fails here is told by the checks that read it.
    OwnConnection own(QStringLiteral("restore_wal"));
    QSqlDatabase db = own.db();
    db.setDatabaseName(copy);
    if (db.open()) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
}

ReadableBackup::~ReadableBackup()
{
    if (!m_copy.isEmpty())
        removeWithJournal(m_copy);
}

} // namespace core::restoring
