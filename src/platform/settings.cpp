#include "platform/settings.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QSettings>

namespace platform {

QString Settings::filePath()
{
    // Read the environment each time so a test can give every case its own store.
    return QDir(configDir()).filePath(QStringLiteral("corvalabiz/lumenquill.ini"));
}

QString Settings::get(const QString &group, const QString &key)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(group);
    return s.value(key, QString()).toString();
}

void Settings::save(const QString &group, const QString &key, const QString &value)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(group);
    s.setValue(key, value);
    s.endGroup();
    s.sync();
}

void Settings::remove(const QString &group, const QString &key)
{
    QSettings s(filePath(), QSettings::IniFormat);
    s.beginGroup(group);
    s.remove(key);
    s.endGroup();
    s.sync();
}

} // namespace platform
