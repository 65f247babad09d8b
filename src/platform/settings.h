#pragma once

#include <QString>

namespace platform {

// Per-user settings store: organisation "corvalabiz", one INI file under the
// config folder. Every value is text; an unset key reads as "".
class Settings {
public:
    static QString get(const QString &group, const QString &key);
    static void save(const QString &group, const QString &key, const QString &value);
    static void remove(const QString &group, const QString &key);
    static QString filePath();
};

} // namespace platform
