#pragma once

#include <QString>

namespace core {

// One running program per database file and per program folder. The database is known by
// the file itself: a lock on mailapp.mdb, whatever folder, link or hard-linked copy reaches
// it. The folder is held by a lock on its lock file beside the database. Both locks are the
// kernel's: a killed run holds nothing, whatever process number a later run is given.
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
    // A database made under another name (file) before it takes the name mailapp.mdb: held
    // from now on, so that no other start ever finds it there unheld.
    bool holdNewDatabase(const QString &file);
    bool held() const { return m_held; }
    static QString message(); // "Another instance of this program is already running"
    // Why acquire() failed: another instance, a folder the lock cannot be made in, or a file
    // system that takes no locks.
    QString refusal() const;

private:
    bool holdFolder();
    void letGoOfDatabase();
    void keepDatabase(int fd);

    QString m_folder;
    int m_folderFd = -1;
    bool m_held = false;
    bool m_databaseHeldElsewhere = false;
    int m_folderError = 0; // why the folder could not be held (EWOULDBLOCK: another holds it)
    bool m_locksRefused = false;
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
