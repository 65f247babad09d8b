#pragma once

#include <QSqlDatabase>
#include <QString>

// Files of a backup and a restore: copies made beside their target and moved over it whole.
namespace core::restoring {

[[noreturn]] void fileError(const QString &text);
// A sibling of target that nothing else uses.
QString tempBeside(const QString &target);
// Flushes a finished copy (or its folder entry) to the disk.
void syncPath(const QString &path, bool folder);
// Replaces to by from in one step; from is removed when that fails. Throws LqError.
void moveOver(const QString &from, const QString &to);
// A consistent copy of db's database into target, through SQLite. Throws LqError.
void vacuumInto(const QSqlDatabase &db, const QString &target);
bool sameFile(const QString &a, const QString &b);

// A connection of its own, removed with the object: no query of db() may outlive it.
class OwnConnection {
public:
    explicit OwnConnection(const QString &purpose);
    ~OwnConnection();
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;
    const QString &name() const { return m_name; }
    QSqlDatabase db() const;
    // Opens path only to be read, waiting the usual bound for a writer elsewhere.
    // Throws LqError with SQLite's code.
    QSqlDatabase openReadOnly(const QString &path);

private:
    QString m_name;
};

} // namespace core::restoring
