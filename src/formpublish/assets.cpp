/*
 * Copies the files bundled under the :/programfolder resource prefix into the program folder on
 * disk. Both resource trees are walked recursively and each relative path is kept, and the heading
 * buttons' four pictures are copied to the folder root. A file already present on disk is skipped,
 * and the first failed copy throws.
 */
#include "formpublish/assets.h"

#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace formpublish {

namespace {

// Any existing target is left untouched. Missing parent folders are created first, because
// QFile::copy does not create them.
void addMissing(const QString &source, const QString &target)
{
    if (QFile::exists(target))
        return;
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::copy(source, target))
        throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot write %1").arg(target));
    // Copies of resources can come out read-only, so owner write access is granted. That lets
    // later runs replace or delete the file.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

void install_form_assets()
{
    const QDir home(platform::ProgramFolder::path());
    for (const QString &tree : {QStringLiteral("forms/templates"), QStringLiteral("scripts")}) {
        const QString root = QStringLiteral(":/programfolder/") + tree;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            // The resource root is cut off and the tree name kept. For example,
            // ":/programfolder/scripts/sub/x" is copied to "<program folder>/scripts/sub/x".
            addMissing(source, home.filePath(tree + source.mid(root.size())));
        }
    }
    // The heading step's bold and italic buttons.
    for (const char *picture : {"bold-up.jpg", "bold-down.jpg", "italic-up.jpg", "italic-down.jpg"}) {
        const QString name = QString::fromLatin1(picture);
        addMissing(QStringLiteral(":/programfolder/") + name, home.filePath(name));
    }
}

} // namespace formpublish
