#include "platform/sqldb.h"

#include "platform/lqerror.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace platform::sql {

int engineCode(const QSqlError &error)
{
    return error.nativeErrorCode().toInt();
}

LqError engineError(const QSqlError &error, const QString &source, const QString &procedure)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return LqError(errnum::Database, text, source, procedure, engineCode(error));
}

LqError engineError(sqlite3 *connection, const QString &source, const QString &procedure)
{
    return LqError(errnum::Database, QString::fromUtf8(sqlite3_errmsg(connection)), source, procedure,
                   sqlite3_extended_errcode(connection));
}

bool isDamage(int engineCode)
{
    switch (engineCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return true;
    case SQLITE_IOERR:
        // Only what reading the file met: a full disk or a failed write is no damage. The
        // bare code is what opening gives when the disk fails the read of the file's header
        // (an open answers the primary code only).
        return engineCode == SQLITE_IOERR_READ || engineCode == SQLITE_IOERR_SHORT_READ ||
               engineCode == SQLITE_IOERR_CORRUPTFS || engineCode == SQLITE_IOERR;
    default:
        return false;
    }
}

bool isBusy(int engineCode)
{
    const int primary = engineCode & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool isYes(const QVariant &value)
{
    if (value.isNull())
        return false;
    bool ok = false;
    const double n = value.toDouble(&ok);
    if (ok)
        return n != 0;
    const QString t = value.toString().trimmed().toLower();
    return t == QLatin1String("yes") || t == QLatin1String("true");
}

QSqlDatabase openSqlite(const QString &path, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open())
        throw engineError(db.lastError());
    // One file when closed: the rollback journal, never WAL. Another program that holds
    // the file in WAL mode keeps it so while it has it open (SQLite refuses the switch at
    // once); this connection then works in that mode beside it, as SQLite allows.
    QSqlQuery mode(db);
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode=DELETE"))) {
        const QSqlError refused = mode.lastError();
        QSqlQuery now(db);
        if (!now.exec(QStringLiteral("PRAGMA journal_mode")) || !now.next() ||
            now.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw engineError(refused);
    }
    exec(db, QStringLiteral("PRAGMA foreign_keys=OFF"));
    return db;
}

namespace {
int breakableBusyWait(void *cut, int tries)
{
    // Short steps, so that a cut is seen within one; the time-out in all.
    constexpr int stepMs = 10;
    if (static_cast<const std::stop_token *>(cut)->stop_requested() || tries * stepMs >= kBusyTimeoutMs)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    return 1;
}
} // namespace

void setBreakableBusyWait(const QSqlDatabase &db, const std::stop_token *cut)
{
    if (sqlite3 *connection = sqliteHandle(db))
        sqlite3_busy_handler(connection, breakableBusyWait, const_cast<std::stop_token *>(cut));
}

QString quoteIdent(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QSqlQuery prepare(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw engineError(q.lastError());
    return q;
}

void run(QSqlQuery &q, const QVariantList &binds)
{
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        throw engineError(q.lastError());
}

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = prepare(db, sql);
    run(q, binds);
    return q;
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = exec(db, sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

qint64 count(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    return scalar(db, sql, binds).toLongLong();
}

QStringList splitScript(const QString &script)
{
    QStringList statements;
    QString current;
    bool inString = false;
    bool inIdent = false;
    for (int i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (!inString && !inIdent && c == QLatin1Char('-') && i + 1 < script.size() &&
            script.at(i + 1) == QLatin1Char('-')) {
            while (i < script.size() && script.at(i) != QLatin1Char('\n'))
                ++i;
            current.append(QLatin1Char('\n'));
            continue;
        }
        if (c == QLatin1Char('\'') && !inIdent)
            inString = !inString;
        else if (c == QLatin1Char('"') && !inString)
            inIdent = !inIdent;
        if (c == QLatin1Char(';') && !inString && !inIdent) {
            if (!current.trimmed().isEmpty())
                statements.append(current.trimmed());
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

void execScript(const QSqlDatabase &db, const QString &script)
{
    for (const QString &statement : splitScript(script))
        exec(db, statement);
}

namespace {
// The driver words a failed begin or commit itself and leaves SQLite's code out of it:
// it is read from the connection, so that a held database is still told as one.
[[noreturn]] void failTransaction(const QSqlDatabase &db)
{
    const LqError error = engineError(db.lastError());
    sqlite3 *connection = sqliteHandle(db);
    if (error.engineCode() != 0 || !connection)
        throw error;
    throw LqError(error.number(), error.description(), {}, {}, sqlite3_extended_errcode(connection));
}
} // namespace

Transaction::Transaction(const QSqlDatabase &db, Lock lock) : m_db(db)
{
    if (lock == Lock::Deferred) {
        if (!m_db.transaction())
            failTransaction(m_db);
        return;
    }
    // The write lock is taken at the start, where the busy wait applies. A transaction begun
    // deferred reads first and then asks for it: while another connection writes (a mailing's
    // thread, another program), SQLite answers that at once with "database is locked", since
    // waiting could deadlock.
    QSqlQuery begin(m_db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw engineError(begin.lastError());
}

Transaction::~Transaction()
{
    // SQLite may have rolled back already (a full disk): then there is nothing to end.
    if (!m_done && inTransaction(m_db))
        m_db.rollback();
}

void Transaction::commit()
{
    if (!m_db.commit())
        failTransaction(m_db);
    m_done = true;
}

bool inTransaction(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteHandle(db);
    return connection && sqlite3_get_autocommit(connection) == 0;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

QStringList tableNames(const QSqlDatabase &db)
{
    QStringList names;
    QSqlQuery q = exec(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

QString findTable(const QSqlDatabase &db, const QString &name)
{
    return scalar(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND lower(name)=lower(?)"),
                  {name})
        .toString();
}

bool tableExists(const QSqlDatabase &db, const QString &name)
{
    return !findTable(db, name).isEmpty();
}

QStringList columnNames(const QSqlDatabase &db, const QString &table)
{
    QStringList names;
    QSqlQuery q = exec(db, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

QString findColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    for (const QString &c : columnNames(db, table))
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

void cloneTable(const QSqlDatabase &db, const QString &templateTable, const QString &newName)
{
    const QString ddl =
        scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"), {templateTable})
            .toString();
    if (ddl.isEmpty())
        throw LqError(errnum::Database, QStringLiteral("Template table %1 not found").arg(templateTable));
    // Replace the name that follows CREATE TABLE, however it is quoted.
    static const QRegularExpression head(
        QStringLiteral(R"(^\s*CREATE\s+TABLE\s+(?:"(?:[^"]|"")*"|\[[^\]]*\]|`[^`]*`|[A-Za-z_][A-Za-z0-9_]*))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(ddl);
    if (!m.hasMatch())
        throw LqError(errnum::Database, QStringLiteral("Cannot read the definition of %1").arg(templateTable));
    const QString created = QStringLiteral("CREATE TABLE ") + quoteIdent(newName) + ddl.mid(m.capturedEnd());
    exec(db, created);
}

void addTextColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    exec(db,
         QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT COLLATE NOCASE").arg(quoteIdent(table), quoteIdent(column)));
}

void dropTable(const QSqlDatabase &db, const QString &table)
{
    exec(db, QStringLiteral("DROP TABLE %1").arg(quoteIdent(table)));
}

} // namespace platform::sql
