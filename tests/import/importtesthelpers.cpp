/*
 * Supplies what the import tests share: fixture paths, file writing, a shell script put first on
 * PATH while a ToolStandIn lives, a Python sqlite3 process that leaves a database in one of four
 * states, folder listings, and table helpers on the test database. For StillOpen,
 * SqliteWriter::write returns while the process waits on stdin, and the destructor ends it.
 */
#include "importtesthelpers.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

QString mdbFixture(const QString &name)
{
    // An empty or unset LQ_MDB_FIXTURES falls back to the folder the install script fills.
    const QByteArray env = qgetenv("LQ_MDB_FIXTURES");
    const QString dir = env.isEmpty() ? QStringLiteral("/opt/lumenquill-fixtures/mdb") : QString::fromLocal8Bit(env);
    const QString path = QDir(dir).filePath(name);
    // A missing file is a non-fatal failure; the path is still returned, so the open that follows
    // fails too.
    if (!QFileInfo::exists(path))
        ADD_FAILURE()
            << "Access fixture " << path.toStdString()
            << " is missing: run scripts/install-deps.sh, which unpacks it (LQ_MDB_FIXTURES names the folder)";
    return path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure ASSERT_TRUE returns from writeFile only, writing nothing; the caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

ToolStandIn::ToolStandIn(const QString &dir, const QString &program, const QString &shellBody)
    : m_oldPath(qgetenv("PATH"))
{
    const QString path = QDir(dir).filePath(program);
    writeFile(path, ("#!/bin/sh\n" + shellBody + "\n").toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // dir goes first so this script is found before any installed program of that name; objects
    // must end in reverse order, as scoped ones do, since each restores the PATH it saw.
    qputenv("PATH", dir.toLocal8Bit() + ':' + m_oldPath);
}

ToolStandIn::~ToolStandIn()
{
    qputenv("PATH", m_oldPath);
}

namespace {

// The writer: Python's own sqlite3 module, as another program on the machine writes a file.
const char *kWriter = R"(
import os, sqlite3, sys
path, end, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = sqlite3.connect(path, isolation_level=None)
if end == 'KilledInTransaction':
    db.execute('PRAGMA journal_mode=DELETE')
else:
    db.execute('PRAGMA journal_mode=WAL')
    db.execute('PRAGMA wal_autocheckpoint=0')
db.execute('CREATE TABLE Leads(Name TEXT, Email TEXT)')
db.execute('BEGIN')
for i in range(rows):
    db.execute('INSERT INTO Leads VALUES (?, ?)', ('Lead %d' % i, 'lead%d@example.org' % i))
db.execute('COMMIT')
if end == 'Closed':
    db.close()
    sys.exit(0)
if end == 'KilledInTransaction':
    # More than the cache holds: changed pages go into the file, the journal keeps what they were.
    db.execute('PRAGMA cache_size=10')
    db.execute('BEGIN')
    for i in range(3000):
        db.execute('INSERT INTO Leads VALUES (?, ?)', ('Uncommitted %d' % i, 'x' * 200))
    os._exit(0)
if end == 'StillOpen':
    print('ready', flush=True)
    sys.stdin.read()
os._exit(0)
)";

} // namespace

SqliteWriter::~SqliteWriter()
{
    if (m_writer.state() != QProcess::NotRunning) {
        // Closing stdin ends the script's sys.stdin.read(), so it reaches os._exit; it is killed
        // if it has not ended in 30 s.
        m_writer.closeWriteChannel();
        if (!m_writer.waitForFinished(30000))
            m_writer.kill();
        m_writer.waitForFinished(30000);
    }
}

void SqliteWriter::write(const QString &path, End end, int rows)
{
    // Indexed by int(end), so the order must follow the End enumerators; Killed matches no test in
    // the script and reaches its final os._exit.
    static const char *names[] = {"Closed", "StillOpen", "Killed", "KilledInTransaction"};
    m_writer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kWriter), path,
                                                        QString::fromLatin1(names[int(end)]), QString::number(rows)});
    ASSERT_TRUE(m_writer.waitForStarted(30000)) << m_writer.errorString().toStdString();
    // StillOpen returns as soon as the script prints ready after its COMMIT, leaving the
    // connection open in WAL mode with autocheckpoint off.
    if (end == End::StillOpen) {
        const QDeadlineTimer deadline(60000);
        while (!m_writer.canReadLine() && m_writer.state() == QProcess::Running && !deadline.hasExpired())
            m_writer.waitForReadyRead(int(deadline.remainingTime()));
        ASSERT_EQ(m_writer.readLine().trimmed(), QByteArray("ready")) << m_writer.readAllStandardError().toStdString();
        return;
    }
    // The other ends exit by themselves; os._exit skips Python's cleanup, so the connection is
    // never closed and a WAL file or a hot journal stays on disk.
    ASSERT_TRUE(m_writer.waitForFinished(60000));
    ASSERT_EQ(m_writer.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(m_writer.exitCode(), 0) << m_writer.readAllStandardError().toStdString();
}

QStringList folderListing(const QString &dir)
{
    QStringList out;
    // Name order makes two listings equal only when names, sizes and millisecond modification
    // times all match.
    for (const QFileInfo &f :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out.append(
            QStringLiteral("%1 %2 %3").arg(f.fileName()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch()));
    return out;
}

#include "platform/sqldb.h"

#include <QSqlQuery>

void ImportTest::makeTable(const QString &name, const QStringList &fields, bool registered) const
{
    platform::sql::cloneTable(db(), QStringLiteral("model_tbl"), name);
    for (const QString &f : fields)
        platform::sql::addTextColumn(db(), name, f);
    if (registered)
        sql("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator) "
            "VALUES (?, '2024-01-01 00:00:00', 0, 0, '')",
            {name});
}

QList<QStringList> ImportTest::tableRows(const QString &table, const QStringList &columns) const
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(platform::sql::quoteIdent(c));
    // The table must have a message_id column for the ORDER BY.
    QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT %1 FROM %2 ORDER BY message_id")
                                                .arg(quoted.join(QLatin1Char(',')), platform::sql::quoteIdent(table)));
    QList<QStringList> out;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row.append(q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        out.append(row);
    }
    return out;
}
