#include "formpublish/assets.h"

#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace formpublish {

void install_form_assets()
{
    const QDir home(platform::ProgramFolder::path());
    for (const QString &tree : {QStringLiteral("forms/templates"), QStringLiteral("scripts")}) {
        const QString root = QStringLiteral(":/programfolder/") + tree;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString target = home.filePath(tree + source.mid(root.size()));
            if (QFile::exists(target))
                continue;
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::copy(source, target))
                throw platform::LqError(platform::errnum::File, QStringLiteral("Cannot write %1").arg(target));
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
    }
}

} // namespace formpublish
