#include "platform/programfolder.h"

#include "platform/lqerror.h"
#include "platform/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace platform {

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}

// SHA-256 of help pages as earlier releases shipped them. A page still equal to one
// of these was never edited, so the current page may replace it.
const QSet<QByteArray> &earlierHelpPages()
{
    static const QSet<QByteArray> hashes{
        QByteArrayLiteral("c744b47445f707f14f04ef97d74a0e1af184d01e19cf18506dab718dc422b91c"), // index.html
        QByteArrayLiteral("a56ce480c593c5e1b205cce215ff727c0d007dc1308cd30174cfce3a3d31340a"), // 4.html
        QByteArrayLiteral("7e8ae0ef40f33edcb71511709e50ba083365927f6150da58430e4f213b1b8c56"), // 4.html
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

void copyShipped(const QString &source, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::copy(source, target))
        throw LqError(errnum::File, QStringLiteral("Cannot write %1").arg(target));
    // Resource copies are read-only; the user owns these files.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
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

void ProgramFolder::copyShippedTree(const QString &dir)
{
    const QString root = QStringLiteral(":/programfolder");
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = source.mid(root.size() + 1);
        const QString target = QDir(dir).filePath(relative);
        if (QFile::exists(target))
            continue;
        copyShipped(source, target);
    }
}

void ProgramFolder::updateShippedHelp(const QString &dir)
{
    const QString root = QStringLiteral(":/programfolder/help");
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(dir).filePath(QStringLiteral("help/") + source.mid(root.size() + 1));
        if (QFile::exists(target)) {
            if (!earlierHelpPages().contains(sha256Of(target)) || sha256Of(target) == sha256Of(source))
                continue;
            if (!QFile::remove(target))
                throw LqError(errnum::File, QStringLiteral("Cannot write %1").arg(target));
        }
        copyShipped(source, target);
    }
}

bool ProgramFolder::ensureLaidOut()
{
    const QString dir = path();
    QDir d(dir);
    const bool fresh = !d.exists() || d.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!fresh) {
        // Help pages of a newer release reach a folder laid out by an older one. Help
        // is optional (missing pages show nothing), so a folder that cannot take
        // them still starts.
        try {
            updateShippedHelp(dir);
        } catch (const LqError &) {
        }
        return false;
    }
    if (!QDir().mkpath(dir))
        throw LqError(errnum::File, QStringLiteral("Cannot create the program folder %1").arg(dir));
    copyShippedTree(dir);
    // Saved web forms live here; the exit backup copies this folder's subfolders and
    // fails on a program folder without it.
    if (!d.mkpath(QStringLiteral("forms/forms")))
        throw LqError(errnum::File, QStringLiteral("Cannot create %1").arg(d.filePath(QStringLiteral("forms/forms"))));
    createDatabase(d.filePath(QStringLiteral("mailapp.mdb")));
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
