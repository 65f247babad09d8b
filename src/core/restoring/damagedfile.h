#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

namespace core::restoring {
class Temporary;
}

namespace core {

// A database file that may be damaged, open only to be read, as far as it reads: a
// file cut short is read up to its end; where its table list cannot be read whole, a
// private copy beside it is read instead, whose list leaves out the pages that cannot
// be read, so that every table listed elsewhere still reads (what those pages listed
// is gone). The file itself is never written. The connection and the copy go with
// the object: no query of db() may outlive it.
class DamagedFile {
public:
    // Throws LqError when nothing of the file can be read: no table list at all.
    explicit DamagedFile(const QString &path);
    ~DamagedFile();
    DamagedFile(const DamagedFile &) = delete;
    DamagedFile &operator=(const DamagedFile &) = delete;

    QSqlDatabase db() const;
    // Part of its table list could not be read: what it listed there is not seen.
    bool tablesLost() const { return m_tablesLost; }
    // The stored name of a table; "" when the file has none. Throws LqError when the
    // table is not among those read while part of the list was lost: it may be there.
    QString table(const QString &name) const;
    // The last rowid the counter of a table gave out (AUTOINCREMENT), 0 when it gave none;
    // -1 when that cannot be read.
    qint64 lastGiven(const QString &table) const;

private:
    void close();

    QString m_connection;
    std::unique_ptr<restoring::Temporary> m_temporary;
    QString m_copy; // "" while the file itself is read
    bool m_tablesLost = false;
};

} // namespace core
