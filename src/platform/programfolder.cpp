#include "platform/programfolder.h"

#include "platform/lqerror.h"
#include "platform/schema.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace platform {

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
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
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            throw LqError(errnum::File, QStringLiteral("Cannot write %1").arg(target));
        // Resource copies are read-only; the user owns these files.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

bool ProgramFolder::ensureLaidOut()
{
    const QString dir = path();
    QDir d(dir);
    const bool fresh = !d.exists() || d.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (!fresh)
        return false;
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
