#include "dbmanager/exportfiles.h"

#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <filesystem>

namespace dbmanager {

using platform::LqError;

QString export_temp_path(const QString &target)
{
    const QFileInfo info(target);
    QTemporaryFile tmp(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw LqError(platform::errnum::File,
                      QStringLiteral("Cannot write in the folder of %1: %2").arg(target, tmp.errorString()));
    return tmp.fileName();
}

void replace_export_file(const QString &temp, const QString &target)
{
    const QFileInfo old(target);
    QFile::setPermissions(temp, old.exists()
                                    ? old.permissions()
                                    : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(target).toStdString(), ec);
    if (ec)
        throw LqError(platform::errnum::File,
                      QStringLiteral("Cannot write %1: %2").arg(target, QString::fromStdString(ec.message())));
}

ExportTempFile::~ExportTempFile()
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace dbmanager
