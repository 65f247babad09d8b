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
    // Why acquire() failed: another instance, or a folder the lock cannot be made in.
    QString refusal() const;

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_folder;
    bool m_held = false;
};

} // namespace core
