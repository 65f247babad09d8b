#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace core {

// One running program per program folder: a lock file beside the database that
// names the holder's process, so a crashed run does not lock the folder for good.
class SingleInstance {
public:
    explicit SingleInstance(const QString &folder);
    // True when this process now holds the folder (or already did).
    bool acquire();
    bool held() const { return m_held; }
    static QString message(); // "Another instance of this program is already running"

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};

} // namespace core
