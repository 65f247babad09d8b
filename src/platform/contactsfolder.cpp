/*
 * Finds the contacts folder: the trimmed "contacts" value in the "mailclient" settings section, or
 * "contacts" under the generic data location when that value is blank.
 */
#include "platform/contactsfolder.h"

#include "platform/settings.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString defaultContactsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("contacts"));
}

QString contactsFolder()
{
    const QString set = Settings::get(QStringLiteral("mailclient"), QStringLiteral("contacts")).trimmed();
    return set.isEmpty() ? defaultContactsFolder() : set;
}

void saveContactsFolder(const QString &folder)
{
    // The folder is stored trimmed, so a blank entry falls back to the default.
    Settings::save(QStringLiteral("mailclient"), QStringLiteral("contacts"), folder.trimmed());
}

} // namespace platform
