#pragma once

// The SQLite C library on a connection of its own to the program's database file: a
// peer that does a screen's database work in the bench's process, so that neither side
// pays a process start or an open in its time. A failure ends the bench.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void sqlitePeerFailed(sqlite3 *db, const char *what)
{
    std::printf("  the SQLite peer failed (%s): %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const QByteArray &sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &m_s, nullptr) != SQLITE_OK)
            sqlitePeerFailed(db, sql.constData());
    }
    ~SqliteStatement() { sqlite3_finalize(m_s); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bind(int i, const QByteArray &text)
    {
        sqlite3_bind_text(m_s, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_s, i, value); }
    // The next row; false at the end.
    bool step()
    {
        const int rc = sqlite3_step(m_s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            sqlitePeerFailed(m_db, sqlite3_sql(m_s));
        return rc == SQLITE_ROW;
    }
    void reset() { sqlite3_reset(m_s); }
    std::string text(int i) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_s, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_s, i))) : std::string();
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_s, i); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_s = nullptr;
};

class SqliteConnection {
public:
    // Opened as the program opens its own: a busy time-out, the rollback journal.
    explicit SqliteConnection(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            sqlitePeerFailed(m_db, "open");
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA journal_mode=DELETE");
    }
    ~SqliteConnection() { sqlite3_close_v2(m_db); }
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    sqlite3 *handle() const { return m_db; }
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlitePeerFailed(m_db, sql);
    }

private:
    sqlite3 *m_db = nullptr;
};
