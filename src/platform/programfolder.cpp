#include "platform/programfolder.h"

#include "platform/lqerror.h"
#include "platform/schema.h"
#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}

// SHA-256 of shipped files as earlier releases shipped them, by their place in the
// program folder. A file still equal to one of these was never edited, so the current
// one may replace it.
const QHash<QString, QSet<QByteArray>> &earlierShippedFiles()
{
    static const QHash<QString, QSet<QByteArray>> hashes{
        {QStringLiteral("help/index.html"),
         {QByteArrayLiteral("c744b47445f707f14f04ef97d74a0e1af184d01e19cf18506dab718dc422b91c")}},
        // They named a screen's text misspelt.
        {QStringLiteral("help/3.html"),
         {QByteArrayLiteral("f3a18836dace552a9a0d0ccd1070cf0c860a9671d8374dc8ff56fd544cc27438")}},
        {QStringLiteral("help/12.html"),
         {QByteArrayLiteral("75def8babf0fe1b2e84d0a825b07aff75b989f514606c6c4f266828d6ea313fa")}},
        {QStringLiteral("help/4.html"),
         {QByteArrayLiteral("a56ce480c593c5e1b205cce215ff727c0d007dc1308cd30174cfce3a3d31340a"),
          QByteArrayLiteral("7e8ae0ef40f33edcb71511709e50ba083365927f6150da58430e4f213b1b8c56")}},
        // Slow on posts of many fields, and refused every post when the recognition
        // text held a letter beyond ASCII: every form published after it would too.
        // Later ones (and the ASP scripts) did not mark their mails as a form's, so a
        // visitor could unsubscribe anyone, and a long subject of wide letters made
        // the Perl script's mail one header line too long to send.
        // The next ones, and the page's check, refused "'" and "`" in a visitor's address (or
        // took other letters the scripts refused): the mail then came from the account itself.
        // The next ones trimmed fewer blanks around an address than the page (U+FEFF, the
        // Unicode spaces): an address the page took came from the account all the same.
        {QStringLiteral("scripts/cvprocess.pl"),
         {QByteArrayLiteral("d69875962eff2d7d0fe703a4665d0a57b1fe1e43e5a045bd428a8f9d6272a1ea"),
          QByteArrayLiteral("9e48edcd53581b31735a8ab6c103d29d197c98fe89a5667138de208e89f0cab2"),
          QByteArrayLiteral("deae601196278c83ce32a385e7f69ed69525359af626fb7031127b7f752bc088"),
          QByteArrayLiteral("7ab2c5af4c0df55eb80bf802c9b5514afafe4bf051441c3cd3e81ef69ac94ac1"),
          QByteArrayLiteral("51983cd195dbdf380ff153141cb72057613f632152a398122a38dc1018305e12"),
          QByteArrayLiteral("2f435ca8c78d6d463e5755d80815473d0edc477f993e1a3146ec74ca1f4aa04a")}},
        {QStringLiteral("scripts/cvprocess.asp"),
         {QByteArrayLiteral("f98f8acbba8918a9c4b536e487e6118d02480d33e8cf549dcf5b3864838c694f"),
          QByteArrayLiteral("49af760ce2fbfde64384f640dd93cf14c009ca0ec7eb38ad97648f6de5abdbe1"),
          QByteArrayLiteral("5bc8f045360b41f08261c1fa7db3a620692799308348b7988ce7c22339cfa82f")}},
        {QStringLiteral("scripts/cvprocess_aspemail.asp"),
         {QByteArrayLiteral("7c6ebb02486cb9c322ec3c117137604ddb514251c1ab784ee185b1e7b29036d5"),
          QByteArrayLiteral("2bc268bc4f2cb772c7a9cba1c14e5b8a7cfcb324ea4955ebd56cf72fff5baa6e"),
          QByteArrayLiteral("c5f46bf27b343826be8b77168aee34eb720804112c199ef48327f5fa53286182")}},
        {QStringLiteral("scripts/cvprocess_smtpemail.asp"),
         {QByteArrayLiteral("236b461b525c1622ff2aa88d0c4e6bf1e404f4f854ee2a67c3c97718d0186998"),
          QByteArrayLiteral("47859139814d0fa706c157028c2037fa052bc9c864b35f53df00b9525f46e6d0"),
          QByteArrayLiteral("19d95fbb6c5f5136945349c6ed2b678c5e8a833d39c04a1743f72e6534c8c329")}},
        {QStringLiteral("scripts/validatecode.txt"),
         {QByteArrayLiteral("6e10625e6b4da804eda86595cbbaa0dc5089f1df952cdf49546d3989c8bcc2c1"),
          QByteArrayLiteral("8e470813639f5ef0e21aae1879b1a8bead1a3fdeb508affc4ae08ce2dc0df8e5")}},
    };
    return hashes;
}

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes a file or a folder's entries to the disk; false when the disk said no.
bool syncToDisk(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// In the name a file of the lay-out is written under until it is whole: a kill leaves the file
// under that name only, removed when the same file is laid out again.
const QString kLayingOutTag = QStringLiteral(".lq-new");

// Writes a shipped file at target, whole or not at all (target must not exist yet); synced
// to the disk unless the caller syncs it with others.
void copyShipped(const QString &source, const QString &target, bool sync = true)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw LqError(errnum::File, QStringLiteral("Cannot create %1").arg(folder));
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        throw LqError(errnum::File, QStringLiteral("Cannot read %1").arg(source));
    // What a killed lay-out left: under a name of its own, or the one name earlier releases used.
    removePartFiles(target, kLayingOutTag);
    const QFileInfo info(target);
    QFile::remove(info.dir().filePath(QLatin1Char('.') + info.fileName() + kLayingOutTag));
    WholeFile how;
    how.tag = kLayingOutTag;
    how.sync = sync;
    // The user owns these files.
    how.mode = 0644;
    if (const int error = writeWholeFile(target, from.readAll(), how))
        throw LqError(errnum::File, QStringLiteral("Cannot write %1: %2").arg(target, systemText(error)));
}

// Marks a folder whose lay-out has begun and is not finished: only a folder holding it is
// laid out further by the next start. A folder without it that lacks mailapp.mdb is one
// whose database is missing.
const QString kLayingOut = QStringLiteral(".lumenquill.laying-out");
// The new database until it is whole.
const QString kNewDatabase = QStringLiteral(".mailapp.mdb.lq-new");

std::function<bool(const QString &)> &newDatabaseHold()
{
    static std::function<bool(const QString &)> hold;
    return hold;
}

// Nothing is in the folder but the running program's lock.
bool onlyTheLock(const QDir &d)
{
    // Broken links are listed only as System entries: a folder holding one is not empty.
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry != ProgramFolder::lockFileName())
            return false;
    }
    return true;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.size() == fb.size() &&
           fa.readAll() == fb.readAll();
}

// Copies the shipped tree under :/programfolder into dir, never over a file already there but,
// where mend is set (a lay-out taken up again, whose files are all its own), over one that is
// not as shipped (the disk lost its bytes in a power cut). Everything is on the disk when it
// returns: the files first, then their folders' entries.
void layOutShippedTree(const QString &dir, bool mend)
{
    const QString root = QStringLiteral(":/programfolder");
    QStringList written;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(dir).filePath(source.mid(root.size() + 1));
        if (QFileInfo::exists(target)) {
            if (!mend || sameBytes(source, target))
                continue;
            if (!QFile::remove(target))
                throw LqError(errnum::File, QStringLiteral("Cannot write %1").arg(target));
        }
        copyShipped(source, target, false);
        written << target;
    }
    // One flush after all: the first writes everything out, and the rest find little to do.
    QSet<QString> folders;
    for (const QString &file : written) {
        if (!syncToDisk(file, false))
            throw LqError(errnum::File, QStringLiteral("Cannot write %1 to the disk").arg(file));
        for (QString folder = QFileInfo(file).absolutePath(); folder.size() > dir.size();
             folder = QFileInfo(folder).absolutePath())
            folders.insert(folder);
    }
    for (const QString &folder : folders)
        syncToDisk(folder, true);
}

} // namespace

QString ProgramFolder::path()
{
    const QString env = qEnvironmentVariable("LUMENQUILL_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(env).absolutePath());
    if (!overrideDir().isEmpty())
        return QDir::cleanPath(QDir(overrideDir()).absolutePath());
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(data).filePath(QStringLiteral("lumenquill"));
}

QString ProgramFolder::file(const QString &relative)
{
    return QDir(path()).filePath(relative);
}

void ProgramFolder::setOverride(const QString &dir)
{
    overrideDir() = dir;
}

QString ProgramFolder::lockFileName()
{
    return QStringLiteral(".lumenquill.lock");
}

void ProgramFolder::copyShippedTree(const QString &dir)
{
    layOutShippedTree(dir, false);
}

void ProgramFolder::updateShippedFiles(const QString &dir)
{
    const QString root = QStringLiteral(":/programfolder");
    for (const QString &folder : {QStringLiteral("help"), QStringLiteral("scripts")}) {
        QDirIterator it(root + QLatin1Char('/') + folder, QDir::Files | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString relative = source.mid(root.size() + 1);
            const QString target = QDir(dir).filePath(relative);
            if (QFile::exists(target)) {
                const QByteArray hash = sha256Of(target);
                if (!earlierShippedFiles().value(relative).contains(hash) || hash == sha256Of(source))
                    continue;
                if (!QFile::remove(target))
                    throw LqError(errnum::File, QStringLiteral("Cannot write %1").arg(target));
            }
            copyShipped(source, target);
        }
    }
}

void ProgramFolder::setNewDatabaseHold(std::function<bool(const QString &)> hold)
{
    newDatabaseHold() = std::move(hold);
}

QString ProgramFolder::layingOutMarkName()
{
    return kLayingOut;
}

bool ProgramFolder::ensureLaidOut()
{
    const QString dir = path();
    QDir d(dir);
    const QString database = d.filePath(QStringLiteral("mailapp.mdb"));
    // A database kept as a link whose file is not there (a disk not mounted): nothing is
    // made in its place, nor in the folder.
    if (const QFileInfo link(database); link.isSymLink() && !link.exists())
        throw LqError(errnum::File,
                      QStringLiteral("The database %1 is a link to %2, which cannot be found (is its disk "
                                     "connected?). Nothing was changed. The program ends.")
                          .arg(QDir::toNativeSeparators(database), QDir::toNativeSeparators(link.symLinkTarget())));
    const QString mark = d.filePath(kLayingOut);
    const bool resumed = QFileInfo(mark).isFile();
    const bool fresh = resumed || !d.exists() || onlyTheLock(d);
    if (!fresh) {
        // Help pages and processing scripts of a newer release reach a folder laid out
        // by an older one. A folder that cannot take them still starts: missing help
        // pages show nothing, and a script that cannot be written stays as it was.
        try {
            updateShippedFiles(dir);
        } catch (const LqError &) {
        }
        return false;
    }
    if (!QDir().mkpath(dir))
        throw LqError(errnum::File, QStringLiteral("Cannot create the program folder %1").arg(dir));
    if (!resumed) {
        // The mark first, on the disk before anything else of the lay-out is.
        const int fd = ::open(QFile::encodeName(mark).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw LqError(errnum::File, QStringLiteral("Cannot write %1: %2").arg(mark, systemText(errno)));
        ::close(fd);
        syncToDisk(dir, true);
    }
    layOutShippedTree(dir, resumed);
    // Saved web forms live here; the exit backup copies this folder's subfolders and
    // fails on a program folder without it.
    if (!d.mkpath(QStringLiteral("forms/forms")))
        throw LqError(errnum::File, QStringLiteral("Cannot create %1").arg(d.filePath(QStringLiteral("forms/forms"))));
    if (!QFileInfo::exists(database)) {
        // Made whole under a name of the lay-out's own, then given its name: a kill leaves no
        // mailapp.mdb that is not whole. What an earlier lay-out left under it is its own.
        const QString part = d.filePath(kNewDatabase);
        for (const QString &left : {part, part + QStringLiteral("-journal")}) {
            if (QFileInfo::exists(left) && !QFile::remove(left))
                throw LqError(errnum::File, QStringLiteral("Cannot remove %1").arg(left));
        }
        createDatabase(part);
        if (newDatabaseHold())
            newDatabaseHold()(part);
        if (const int error = renameNoReplace(part, database)) {
            QFile::remove(part);
            throw LqError(errnum::File, QStringLiteral("Cannot write %1: %2").arg(database, systemText(error)));
        }
    }
    // Finished once everything is on the disk.
    syncToDisk(dir, true);
    if (!QFile::remove(mark))
        throw LqError(errnum::File, QStringLiteral("Cannot remove %1").arg(mark));
    syncToDisk(dir, true);
    return true;
}

QString configDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::home().filePath(QStringLiteral(".config"));
    return config;
}

} // namespace platform
