/*
 * Makes a second program folder that reaches a first folder's mailapp.mdb, either as a folder
 * holding a symbolic link to it or as a hard-linked copy made by cp -al. It also snapshots a
 * folder's entries so a test can compare them before and after a start. folderState sorts its
 * list, so two snapshots of an unchanged tree compare equal whatever order the directory walk
 * returns.
 */
#include "support/linkedfolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace linkedfolder {

QString secondFolderOn(const QString &first, DatabaseLink link, const QString &second)
{
    if (link == DatabaseLink::Symbolic) {
        QDir().mkpath(second);
        return QFile::link(QDir(first).filePath(QStringLiteral("mailapp.mdb")),
                           QDir(second).filePath(QStringLiteral("mailapp.mdb")))
                   ? second
                   : QString();
    }
    QProcess cp;
    // cp -al copies the tree as hard links, so mailapp.mdb in second is the same file as in first;
    // a failed start, crash or non-zero exit gives an empty result.
    cp.start(QStringLiteral("cp"), {QStringLiteral("-al"), first, second});
    return cp.waitForFinished() && cp.exitStatus() == QProcess::NormalExit && cp.exitCode() == 0 ? second : QString();
}

QStringList folderState(const QString &dir)
{
    QStringList state;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(dir).relativeFilePath(path);
        // mailapp.mdb is listed by name alone, so its size and time, which the running program may
        // change, never make two snapshots differ.
        state << (relative == QLatin1String("mailapp.mdb") ? relative
                                                           : QStringLiteral("%1 %2 %3")
                                                                 .arg(relative)
                                                                 .arg(info.size())
                                                                 .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    state.sort();
    return state;
}

} // namespace linkedfolder
