/*
 * Reads, writes and renames files. Text is decoded as UTF-8, or byte by byte when it is not valid
 * UTF-8. Small writes go through QSaveFile or a plain append. writeWholeFile builds a file under a
 * fresh hidden part name beside the target, writes and syncs it, then gives it the target's name.
 * renameNoReplace is the naming step when nothing may be overwritten: it tries renameat2, then a
 * hard link, then an lstat check before rename. removePartFiles matches the very name form that
 * partStem and partName produce, so the two must change together.
 */
#include "platform/textfile.h"

#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString decodeText(const QByteArray &bytes)
{
    // Stateless, so the error flag covers only these bytes: one invalid UTF-8 sequence anywhere
    // sends the whole buffer to the fallback below, and encodings are never mixed in one text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Windows-1252 is not one of QStringDecoder's built-in encodings; map it by hand.
    static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Each byte becomes one character: bytes 0x80 to 0x9F are read from the table at index b -
        // 0x80 (0x93 reads high[19]), and every other byte keeps its value as its code point.
        out.append(b >= 0x80 && b < 0xA0 ? QChar(high[b - 0x80]) : QChar(b));
    }
    return out;
}

QString readTextFile(const QString &path)
{
    QFile f(path);
    // Any failure to open, not only a missing file, is reported with number 53 and the not-found
    // text.
    if (!f.open(QIODevice::ReadOnly))
        throw LqError(53, QStringLiteral("File not found: %1").arg(path));
    return decodeText(f.readAll());
}

void writeTextFile(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves the old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw LqError(errnum::File, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

void appendTextFile(const QString &path, const QString &text)
{
    QFile f(path);
    // No temporary file here: a failure partway may leave part of the text appended.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(text.toUtf8()) < 0)
        throw LqError(errnum::File, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

int renameNoReplace(const QString &from, const QString &to)
{
    return renameNoReplace(QFile::encodeName(from), QFile::encodeName(to));
}

int renameNoReplace(const QByteArray &f, const QByteArray &t)
{
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EEXIST, and any other error that is not one of the three "unsupported" answers, goes
    // straight back to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // A file system without the flag: a second name, which is never made over another.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    // Nor with second names: a name no file has at this moment is the best there is.
    struct stat taken {};
    // Only a name present at the time of this check is refused with EEXIST; otherwise a plain
    // rename follows.
    if (::lstat(t.constData(), &taken) == 0)
        return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

namespace {

// The hidden name a part of path begins with: a hidden file's own name, else the name behind a dot.
QString partStem(const QFileInfo &info, const QString &tag)
{
    const QString name = info.fileName();
    // Example: /x/data.txt with tag .part gives ".data.txt.part-", and a hidden .cfg gives
    // ".cfg.part-".
    return (name.startsWith(QLatin1Char('.')) ? name : QLatin1Char('.') + name) + tag + QLatin1Char('-');
}

QString partName(const QString &path, const QString &tag)
{
    const QFileInfo info(path);
    // 64 random bits in hex, left-padded with zeros to exactly 16 digits, which is the length
    // removePartFiles looks for.
    const QString hex =
        QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    return info.dir().filePath(partStem(info, tag) + hex);
}

int syncFolder(const QString &folder)
{
    // The folder itself is opened so that fsync makes the new name entry durable; the result is 0,
    // or the errno of open or fsync.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const int error = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    return error;
}

} // namespace

int writeWholeFile(const QString &path, const std::function<QByteArray(const struct stat &)> &content,
                   const WholeFile &how)
{
    QByteArray part;
    int fd = -1;
    // A name taken by chance is tried anew; never opened over another file.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        part = QFile::encodeName(partName(path, how.tag));
        fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, how.mode);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = errno;
    // content sees the part file's status before anything is written, and is not called at all
    // when fstat failed.
    const QByteArray bytes = error ? QByteArray() : content(st);
    // Loops over short writes: EINTR retries, a write of zero bytes counts as EIO, and any other
    // error stops the loop.
    for (qsizetype done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (!error && how.sync && ::fsync(fd) != 0)
        error = errno;
    // close is attempted even after an error, but an earlier error is the one kept.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error) {
        const QByteArray target = QFile::encodeName(path);
        // The part file takes path's name only after every byte is written and, with sync,
        // flushed.
        if (how.take == TakeName::NoReplace)
            error = renameNoReplace(part, target);
        else if (::rename(part.constData(), target.constData()) != 0)
            error = errno;
    }
    if (error) {
        ::unlink(part.constData());
        return error;
    }
    // The folder is synced only after the rename succeeded, so an error here comes with the file
    // already under its new name.
    return how.sync ? syncFolder(QFileInfo(path).absolutePath()) : 0;
}

int writeWholeFile(const QString &path, const QByteArray &bytes, const WholeFile &how)
{
    // bytes is captured by reference; the lambda runs only inside this call, while bytes is alive.
    return writeWholeFile(
        path, [&bytes](const struct stat &) { return bytes; }, how);
}

void removePartFiles(const QString &path, const QString &tag)
{
    const QFileInfo info(path);
    // Matches the stem from partStem followed by exactly 16 lowercase hex digits, which is the
    // form partName makes with QString::number in base 16.
    const QRegularExpression part(QLatin1String("^") + QRegularExpression::escape(partStem(info, tag)) +
                                  QLatin1String("[0-9a-f]{16}$"));
    const QDir dir = info.dir();
    // Hidden is needed because every part name begins with a dot.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (part.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
    }
}

} // namespace platform
