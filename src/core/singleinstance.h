#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace core {

// One running program per database file and per program folder. The database is known by
// the file itself: a lock on mailapp.mdb, whatever folder, link or hard-linked copy reaches
// it. The folder keeps a lock file beside the database that names the holder's process.
// Both are the kernel's or checked against a live process: a killed run holds nothing.
class SingleInstance {
public:
    explicit SingleInstance(const QString &folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process now holds the folder and its database file, when there is one
    // (or already did). Nothing in the folder is opened for writing before both are held.
    bool acquire();
    // The database file of a folder laid out after acquire(): held from now on. False when
    // another program holds it.
    bool holdDatabase();
    bool held() const { return m_held; }
    static QString message(); // "Another instance of this program is already running"
    // Why acquire() failed: another instance, or a folder the lock cannot be made in.
    QString refusal() const;

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_folder;
    bool m_held = false;
    bool m_databaseHeldElsewhere = false;
};

// The database file held by this process's SingleInstance follows the file that replaces
// it: made before newFile is renamed over live, done() once it has been.
class DatabaseHoldMove {
public:
    DatabaseHoldMove(const QString &newFile, const QString &live);
    ~DatabaseHoldMove(); // not done: newFile's hold is let go again
    DatabaseHoldMove(const DatabaseHoldMove &) = delete;
    DatabaseHoldMove &operator=(const DatabaseHoldMove &) = delete;
    void done();

private:
    int m_fd = -1;
    const SingleInstance *m_owner = nullptr;
};

} // namespace core
