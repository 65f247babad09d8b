/*
 * Opens a file chosen for contact import and reads its tables, columns and rows as text, whether
 * it is an SQLite file or an Access file. source_kind looks at the file's first bytes and
 * SourceDatabase::open picks the reader from that. SqliteSource reads a private copy of the file
 * through its own uniquely named Qt connection. AccessSource runs the mdb-tables, mdb-schema and
 * mdb-export tools through run_tool and parses what they print. Failures throw LqError, with
 * errnum::Invalid for a file of neither kind and errnum::Database otherwise. The time limit is
 * state for the whole process: set_tool_time_limit changes it for every later run_tool call that
 * passes no limit of its own.
 */
#include "import/sourcedb.h"

#include "core/database.h"
#include "import/textreader.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace import {

using platform::LqError;
namespace errnum = platform::errnum;
namespace sql = platform::sql;

namespace {

// Milliseconds a tool may run when run_tool is given no limit. mdb-export gets ten times this, so
// 300 seconds at the starting value of 30000.
int g_timeLimit = 30000;

LqError databaseError(const QString &text)
{
    return LqError(errnum::Database, text);
}

// Text of a value as the import stores it.
QString valueText(const QVariant &value)
{
    // A NULL reads as empty text, the same as an empty value. A blob is read as UTF-8 bytes, and
    // other types go through QVariant's own conversion.
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

// SQLite opened in place, even read-only, makes -wal and -shm files beside a file in
// write-ahead-log mode and leaves them there, and a file with a hot journal could not be
// read at all. The file is read from a private copy of it with its log or journal: the
// user's folder stays as it was, and what the file holds, its log included, is read.
std::unique_ptr<QTemporaryDir> privateCopy(const QString &path, QString *copy)
{
    // The folder, with the copy in it, is removed when the returned pointer is destroyed.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        throw databaseError(QStringLiteral("No temporary folder for reading %1: %2").arg(path, dir->errorString()));
    *copy = dir->filePath(QStringLiteral("source.db"));
    // The empty suffix copies the main file, which must exist. A -wal or -journal file is copied
    // only when one is beside it, under the same suffix, so SQLite finds it next to the copy.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile from(path + suffix);
        if (!suffix.isEmpty() && !from.exists())
            continue;
        if (!from.copy(*copy + suffix))
            throw databaseError(QStringLiteral("%1 could not be read: %2").arg(from.fileName(), from.errorString()));
        // The copy is the program's own: writable, whatever the user's file was.
        QFile::setPermissions(*copy + suffix, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return dir;
}

class SqliteSource : public SourceDatabase {
public:
    // The name is import_source_ followed by a fresh UUID, so several sources and the program's
    // own connection can be open at once without sharing a Qt connection.
    explicit SqliteSource(const QString &path)
        : m_name(QStringLiteral("import_source_") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QString copy;
        // The copy is made before the connection opens and is kept for the object's lifetime.
        m_copy = privateCopy(path, &copy);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // Not read-only: a hot journal in the copy must be rolled back to read the file as committed.
        db.setDatabaseName(copy);
        if (!db.open()) {
            const QString text = db.lastError().text();
            // The handle is dropped before removeDatabase, which expects no QSqlDatabase for the
            // name to be alive.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw databaseError(text);
        }
        // A file that starts like SQLite but is not readable as one fails here.
        sql::exec(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    }
    // The inner block destroys the handle before the connection is removed. m_copy is destroyed
    // only after this body, so the folder goes once the file is closed.
    ~SqliteSource() override
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    SourceKind kind() const override { return SourceKind::Sqlite; }
    QStringList tables() override
    {
        QStringList names;
        // The escaped underscore limits the skip to SQLite's own sqlite_ tables, so a table named
        // sqlitefoo is still listed. Ordering by rowid gives the order of sqlite_master.
        QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                                     "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        while (q.next())
            names.append(q.value(0).toString());
        return names;
    }
    QString findTable(const QString &typed) override
    {
        // The stored spelling of the first case-insensitive match is returned, or empty when there
        // is none.
        for (const QString &t : tables())
            if (t.compare(typed, Qt::CaseInsensitive) == 0)
                return t;
        return {};
    }
    QStringList columns(const QString &table) override
    {
        // The names as stored: Qt's record drops double quotes from result column names.
        return sql::columnNames(db(), table);
    }
    QList<QStringList> rows(const QString &table, const QStringList &columns) override
    {
        // A double-quoted unknown name would be read by SQLite as a text constant: only the
        // table's own columns pass.
        const QStringList known = this->columns(table);
        QStringList quoted;
        for (const QString &c : columns) {
            if (!known.contains(c))
                throw databaseError(QStringLiteral("The table '%1' has no column '%2'.").arg(table, c));
            quoted.append(sql::quoteIdent(c));
        }
        QList<QStringList> out;
        // With no columns asked for, the constant 1 keeps the statement valid. Each table row then
        // gives one empty list.
        if (quoted.isEmpty())
            quoted.append(QStringLiteral("1"));
        QSqlQuery q = sql::exec(
            db(), QStringLiteral("SELECT %1 FROM %2").arg(quoted.join(QLatin1Char(',')), sql::quoteIdent(table)));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < columns.size(); ++i)
                row.append(valueText(q.value(i)));
            out.append(row);
        }
        // A failure while stepping ends next() instead of throwing, so it is checked after the
        // loop.
        if (q.lastError().isValid())
            throw databaseError(q.lastError().text());
        return out;
    }

private:
    // false: the connection is looked up but not reopened.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    std::unique_ptr<QTemporaryDir> m_copy; // removed after the connection is closed
    QString m_name;
};

class AccessSource : public SourceDatabase {
public:
    explicit AccessSource(const QString &path) : m_path(path) {}
    SourceKind kind() const override { return SourceKind::Access; }
    QStringList tables() override
    {
        // -1 prints one name per line and -S includes system tables, which parse_mdb_tables then
        // drops. "--" keeps a path that starts with "-" from being read as an option.
        const ToolRun run = run_tool(QStringLiteral("mdb-tables"),
                                     {QStringLiteral("-1"), QStringLiteral("-S"), QStringLiteral("--"), m_path});
        if (!run.ok)
            throw databaseError(run.error);
        return parse_mdb_tables(run.out);
    }
    QString findTable(const QString &typed) override
    {
        // Typed names are checked against the file's own tables, system ones included.
        const ToolRun run = run_tool(QStringLiteral("mdb-tables"),
                                     {QStringLiteral("-1"), QStringLiteral("-S"), QStringLiteral("--"), m_path});
        if (!run.ok)
            throw databaseError(run.error);
        for (const QByteArray &line : run.out.split('\n')) {
            // Unlike parse_mdb_tables, nothing is filtered here, so a typed MSys name is found
            // although tables() never lists it.
            const QString name = QString::fromUtf8(line).remove(QLatin1Char('\r'));
            if (!name.isEmpty() && name.compare(typed, Qt::CaseInsensitive) == 0)
                return name;
        }
        return {};
    }
    QStringList columns(const QString &table) override
    {
        const ToolRun run =
            run_tool(QStringLiteral("mdb-schema"), {QStringLiteral("--table=") + table, QStringLiteral("--"), m_path});
        if (!run.ok)
            throw databaseError(run.error);
        const QStringList names = parse_mdb_schema(run.out);
        if (names.isEmpty())
            throw databaseError(QStringLiteral("The table '%1' has no columns that can be read.").arg(table));
        return names;
    }
    QList<QStringList> rows(const QString &table, const QStringList &columns) override
    {
        // The export prints every column in schema order. index maps each asked column, found by
        // exact name, to its field in an exported line.
        const QStringList all = this->columns(table);
        QList<int> index;
        for (const QString &c : columns) {
            const qsizetype i = all.indexOf(c);
            if (i < 0)
                throw databaseError(QStringLiteral("The table '%1' has no column '%2'.").arg(table, c));
            index.append(int(i));
        }
        // No header line, dates in the given format, binary data stripped.
        const ToolRun run =
            run_tool(QStringLiteral("mdb-export"),
                     {QStringLiteral("-H"), QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"),
                      QStringLiteral("-b"), QStringLiteral("strip"), QStringLiteral("--"), m_path, table},
                     g_timeLimit * 10);
        if (!run.ok)
            throw databaseError(run.error);
        QList<QStringList> out;
        for (const TextRow &r : read_delimited(QString::fromUtf8(run.out), QLatin1Char(','), TextSource::ToolOutput)) {
            // Each line must have as many fields as the schema has columns. Otherwise the error
            // gives the 1-based row reached, and no rows are returned.
            if (r.fields.size() != all.size())
                throw databaseError(
                    QStringLiteral("Row %1 of table '%2' could not be read.").arg(out.size() + 1).arg(table));
            QStringList row;
            for (int i : index)
                row.append(r.fields.at(i));
            out.append(row);
        }
        return out;
    }

private:
    QString m_path;
};

} // namespace

SourceKind source_kind(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return SourceKind::NotDatabase;
    // A file shorter than 32 bytes gives a shorter head, and the tests below then fail.
    const QByteArray head = f.read(32);
    // The SQLite header is these 16 bytes, the closing NUL included, which is why the length is
    // given explicitly.
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return SourceKind::Sqlite;
    // The Jet and ACE signature text starts at byte 4.
    const QByteArray at4 = head.mid(4);
    if (at4.startsWith("Standard Jet DB") || at4.startsWith("Standard ACE DB"))
        return SourceKind::Access;
    return SourceKind::NotDatabase;
}

QString not_a_database_message()
{
    return QStringLiteral("The file you selected is not a database file that can be imported.");
}

QString own_database_message()
{
    return QStringLiteral("This is the program's own database. Please choose another file.");
}

QString table_not_found_message()
{
    return QStringLiteral("The table by the name you entered was not found in the database. Please check.");
}

bool is_own_database(const QString &path)
{
    // canonicalFilePath is empty for a file that does not exist, so a missing own database never
    // matches. Relative paths and links resolve to the same file.
    const QString own = QFileInfo(core::database_path()).canonicalFilePath();
    const QString given = QFileInfo(path).canonicalFilePath();
    return !own.isEmpty() && own == given;
}

std::unique_ptr<SourceDatabase> SourceDatabase::open(const QString &path)
{
    // NotDatabase leaves the switch and reaches the throw below.
    switch (source_kind(path)) {
    case SourceKind::Sqlite:
        return std::make_unique<SqliteSource>(path);
    case SourceKind::Access:
        return std::make_unique<AccessSource>(path);
    case SourceKind::NotDatabase:
        break;
    }
    throw LqError(errnum::Invalid, not_a_database_message());
}

void set_tool_time_limit(int milliseconds)
{
    g_timeLimit = milliseconds;
}

int tool_time_limit()
{
    return g_timeLimit;
}

ToolRun run_tool(const QString &program, const QStringList &arguments, int timeLimitMs)
{
    // Zero or a negative value means the shared limit.
    const int limit = timeLimitMs > 0 ? timeLimitMs : g_timeLimit;
    ToolRun run;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.start(QIODevice::ReadOnly);
    // Starting gets a fixed 10 seconds, whatever the limit.
    if (!p.waitForStarted(10000)) {
        run.error = QStringLiteral("%1 could not be started: %2").arg(program, p.errorString());
        return run;
    }
    // On timeout the tool is killed and given 5 seconds to end. The message shows the limit in
    // seconds, for example 30000 ms gives "30 seconds".
    if (!p.waitForFinished(limit)) {
        p.kill();
        p.waitForFinished(5000);
        run.error =
            QStringLiteral("%1 did not finish within %2 seconds and was stopped.").arg(program).arg(limit / 1000.0);
        return run;
    }
    run.out = p.readAllStandardOutput();
    // The tool's trimmed error text is appended to the failure messages below. On success it is
    // dropped.
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // A crash is reported apart from a normal exit with a nonzero code.
    if (p.exitStatus() != QProcess::NormalExit) {
        run.error = QStringLiteral("%1 stopped abnormally. %2").arg(program, err);
        return run;
    }
    if (p.exitCode() != 0) {
        run.error = QStringLiteral("%1 failed (exit code %2). %3").arg(program).arg(p.exitCode()).arg(err);
        return run;
    }
    run.ok = true;
    return run;
}

QStringList parse_mdb_tables(const QByteArray &out)
{
    // The engine's own tables all begin with "MSys"; none holds contacts.
    QStringList names;
    // Only a trailing carriage return is removed. The MSys test ignores case, so a user table
    // named msysList is skipped too.
    for (const QByteArray &line : out.split('\n')) {
        QString name = QString::fromUtf8(line);
        if (name.endsWith(QLatin1Char('\r')))
            name.chop(1);
        if (name.isEmpty() || name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive))
            continue;
        names.append(name);
    }
    return names;
}

QStringList parse_mdb_schema(const QByteArray &out)
{
    // Column lines inside CREATE TABLE: whitespace, "[name]", whitespace, the type.
    QStringList names;
    // Only lines between a CREATE TABLE line and its closing ");" are read, so text outside the
    // definitions is never taken for a column.
    bool inTable = false;
    for (const QByteArray &raw : out.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive)) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (trimmed.startsWith(QLatin1String(");"))) {
            inTable = false;
            continue;
        }
        // A column line must begin with whitespace and, trimmed, start with "[". Other lines
        // inside the table are ignored.
        if (!trimmed.startsWith(QLatin1Char('[')) || line.isEmpty() || !line.at(0).isSpace())
            continue;
        // The name ends at the last "]" that is followed by whitespace.
        qsizetype end = -1;
        // Keeping the last match lets a name hold "] ". For example, "[a] b]\tText" matches at
        // both brackets, and the later one gives the name "a] b".
        for (qsizetype i = 1; i < trimmed.size(); ++i)
            if (trimmed.at(i) == QLatin1Char(']') && (i + 1 == trimmed.size() || trimmed.at(i + 1).isSpace()))
                end = i;
        // end > 1 drops an empty "[]" name.
        if (end > 1)
            names.append(trimmed.mid(1, end - 1));
    }
    return names;
}

} // namespace import
