#pragma once

#include "platform/lqerror.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <stop_token>

struct sqlite3;

// Small helpers over Qt SQL that keep the database conventions in one place:
// values are always bound, names are always quoted, several writes share one
// transaction, errors become LqError.
namespace platform::sql {

constexpr int Yes = -1; // yes/no columns hold -1 and 0
constexpr int No = 0;
inline int yesNo(bool value)
{
    return value ? Yes : No;
}
bool isYes(const QVariant &value); // any non-zero number, or the words yes/true

QSqlDatabase openSqlite(const QString &path, const QString &connectionName);
// A statement of an openSqlite connection waits this long for a database held by
// another connection.
constexpr int kBusyTimeoutMs = 5000;
// The same wait on an openSqlite connection, given up at once once cut is stopped:
// for work that must end without waiting for others. cut outlives the connection.
void setBreakableBusyWait(const QSqlDatabase &db, const std::stop_token *cut);

// SQLite's own result code of a failed statement (the extended one); 0 when none.
int engineCode(const QSqlError &error);
// The failure as the program's exception, the engine's code with it.
LqError engineError(const QSqlError &error, const QString &source = {}, const QString &procedure = {});
// The same for a failure met on a connection of SQLite's own (its handle), for work that
// talks to the engine directly.
LqError engineError(sqlite3 *connection, const QString &source = {}, const QString &procedure = {});
// The file itself is damaged: malformed, not a database, cut short or unreadable. A
// database another connection holds is not.
bool isDamage(int engineCode);
// Another connection holds the database (or a table of it): it may be free later.
bool isBusy(int engineCode);

// "name" with embedded quotes doubled: a name from outside never changes the statement.
QString quoteIdent(const QString &name);

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
// A statement prepared once, then run as often as needed with new values.
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql);
void run(QSqlQuery &q, const QVariantList &binds = {});
QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
qint64 count(const QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
// Runs a script of statements separated by ";" (quotes and -- comments respected).
void execScript(const QSqlDatabase &db, const QString &script);
QStringList splitScript(const QString &script);

// All or nothing: rolls back unless commit() was called. It holds the write lock from its
// start, on every database of the connection; Deferred leaves the lock to the first write, for
// a connection with a database attached only to be read.
class Transaction {
public:
    enum class Lock { AtStart, Deferred };
    explicit Transaction(const QSqlDatabase &db, Lock lock = Lock::AtStart);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

// Whether a transaction is open on the connection. SQLite ends one by itself on some
// errors (a full disk), and then its savepoints are gone too.
bool inTransaction(const QSqlDatabase &db);

// The SQLite connection under db, for reading many rows without the driver's per-value
// conversions; nullptr when db is not an open SQLite connection.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

QStringList tableNames(const QSqlDatabase &db);
// The stored spelling of a table, found without regard to case; "" when none.
QString findTable(const QSqlDatabase &db, const QString &name);
bool tableExists(const QSqlDatabase &db, const QString &name);
QStringList columnNames(const QSqlDatabase &db, const QString &table);
QString findColumn(const QSqlDatabase &db, const QString &table, const QString &column);

// "Select into" from an empty template: the template's own CREATE TABLE text under
// the new name, so key, counter and collations come along.
void cloneTable(const QSqlDatabase &db, const QString &templateTable, const QString &newName);
void addTextColumn(const QSqlDatabase &db, const QString &table, const QString &column);
void dropTable(const QSqlDatabase &db, const QString &table);

} // namespace platform::sql
