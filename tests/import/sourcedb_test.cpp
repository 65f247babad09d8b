/*
 * Tests import::SourceDatabase and its helpers on Access and SQLite files. Access files are read
 * through the mdb-tables, mdb-schema and mdb-export programs, run by run_tool under a process-wide
 * time limit; real fixtures check listing, lookup and row order, and scripts put first on PATH by
 * ToolStandIn check hangs, crashes, failing exits, NULL rows and argument lists. SQLite files made
 * by the sqlite3 shell or by SqliteWriter check quoted names, refusal of unknown columns, and
 * reading a file whatever its journal without changing its folder.
 */
#include "core/database.h"
#include "import/sourcedb.h"
#include "importtesthelpers.h"
#include "platform/lqerror.h"
#include "support/testhome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace import;

namespace {

// A file that cannot be opened gives an empty string, which splits into no lines.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::unique_ptr<SourceDatabase> openOrFail(const QString &path)
{
    // An LqError from open becomes a non-fatal failure naming its description and a null result,
    // on which the caller's ASSERT_TRUE then stops.
    try {
        return SourceDatabase::open(path);
    } catch (const platform::LqError &e) {
        ADD_FAILURE() << e.description().toStdString();
        return nullptr;
    }
}

TEST(AccessSource, ListsTablesButTheSystemOnes)
{
    auto odbc = openOrFail(mdbFixture(QStringLiteral("testodbc.mdb")));
    ASSERT_TRUE(odbc);
    EXPECT_EQ(odbc->kind(), SourceKind::Access);
    // The file also holds MSysModules2 and MSysModules, which a typed name still finds.
    EXPECT_EQ(odbc->tables(), QStringList{"FPdev"});
    // Lookup ignores case and returns the stored spelling, even for system tables left out of
    // tables().
    EXPECT_EQ(odbc->findTable(QStringLiteral("msysmodules")), QStringLiteral("MSysModules"));
    auto monitor = openOrFail(mdbFixture(QStringLiteral("Monitor.mdb")));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->tables(), QStringList{"Monitor_Authenticate"});
    EXPECT_EQ(monitor->findTable(QStringLiteral("monitor_authenticate")), QStringLiteral("Monitor_Authenticate"));
    EXPECT_EQ(monitor->findTable(QStringLiteral("msysobjects")), QStringLiteral("MSysObjects"));
    EXPECT_EQ(monitor->findTable(QStringLiteral("Nothing")), QString());
}

TEST(AccessSource, RowsInTheFilesOrder)
{
    auto odbc = openOrFail(mdbFixture(QStringLiteral("testodbc.mdb")));
    ASSERT_TRUE(odbc);
    EXPECT_EQ(odbc->columns(QStringLiteral("FPdev")), (QStringList{"id", "UserName", "InstEmail"}));
    const QList<QStringList> rows = odbc->rows(
        QStringLiteral("FPdev"), {QStringLiteral("id"), QStringLiteral("UserName"), QStringLiteral("InstEmail")});
    ASSERT_EQ(rows.size(), 8);
    QStringList ids;
    for (const QStringList &r : rows)
        ids.append(r.first());
    // Rows come in the file's order, not by id: 6 comes after 8.
    EXPECT_EQ(ids, (QStringList{"1", "2", "3", "4", "5", "7", "8", "6"}));
    EXPECT_EQ(rows[0], (QStringList{"1", "Michael Van Canneyt", "Michael@tfdec1.fys.kuleuven.ac.be"}));

    auto monitor = openOrFail(mdbFixture(QStringLiteral("Monitor.mdb")));
    ASSERT_TRUE(monitor);
    // A date comes back as year-month-day hours:minutes:seconds text, the format ArgumentLists
    // shows being passed to mdb-export.
    EXPECT_EQ(monitor->rows(QStringLiteral("Monitor_Authenticate"),
                            {QStringLiteral("LineNumber"), QStringLiteral("LastVisit")}),
              (QList<QStringList>{{"1234567890", "2000-06-17 20:36:24"}}));
    // Asking for a column the table lacks throws instead of giving empty values.
    EXPECT_THROW(monitor->rows(QStringLiteral("Monitor_Authenticate"), {QStringLiteral("Nope")}), platform::LqError);
}

TEST(AccessSource, DamagedFilesFailInsteadOfPassing)
{
    QTemporaryDir dir;
    QFile source(mdbFixture(QStringLiteral("Monitor.mdb")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString cut = dir.filePath(QStringLiteral("cut.mdb"));
    // Only the first 4096 bytes are kept: open accepts the cut file, but each read after it
    // throws.
    writeFile(cut, source.read(4096));
    auto db = openOrFail(cut);
    ASSERT_TRUE(db);
    EXPECT_THROW(db->tables(), platform::LqError);
    EXPECT_THROW(db->columns(QStringLiteral("Monitor_Authenticate")), platform::LqError);
    EXPECT_THROW(db->findTable(QStringLiteral("Monitor_Authenticate")), platform::LqError);
}

TEST(SourceKinds, ToldByContent)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.mdb"));
    // Text under a .mdb name is NotDatabase: the kind is told by the bytes, not the extension.
    writeFile(text, "Standard text, not a database\r\n");
    EXPECT_EQ(source_kind(text), SourceKind::NotDatabase);
    try {
        SourceDatabase::open(text);
        ADD_FAILURE() << "a text file opened";
    } catch (const platform::LqError &e) {
        // open refuses it with the same text not_a_database_message() returns.
        EXPECT_EQ(e.description(), not_a_database_message());
    }
    EXPECT_EQ(source_kind(dir.filePath(QStringLiteral("missing.mdb"))), SourceKind::NotDatabase);
    const QString jet = dir.filePath(QStringLiteral("x.anything"));
    // The length 20 keeps the zero bytes inside the literal; this header is Access even under an
    // unknown extension.
    writeFile(jet, QByteArray("\0\1\0\0Standard ACE DB\0", 20));
    EXPECT_EQ(source_kind(jet), SourceKind::Access);
}

TEST(SqliteSource, ReadsTablesWithAwkwardNamesReadOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.db"));
    QProcess sqlite;
    // The sqlite3 shell makes a table whose name holds spaces and double quotes, written doubled
    // inside the quoted identifier, with a column x y holding a space, and a second table Zeta.
    sqlite.start(QStringLiteral("sqlite3"),
                 {path, QStringLiteral("CREATE TABLE \"a \"\"b\"\" \"(\"x y\" TEXT, n INTEGER, z REAL);"
                                       "INSERT INTO \"a \"\"b\"\" \" VALUES ('one', 1, NULL),('it''s', NULL, 2.5);"
                                       "CREATE TABLE Zeta(q);")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    auto db = openOrFail(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->kind(), SourceKind::Sqlite);
    const QString awkward = QStringLiteral("a \"b\" ");
    EXPECT_EQ(db->tables(), (QStringList{awkward, "Zeta"}));
    // Lookup ignores case here too and returns the stored name.
    EXPECT_EQ(db->findTable(QStringLiteral("A \"B\" ")), awkward);
    EXPECT_EQ(db->columns(awkward), (QStringList{"x y", "n", "z"}));
    // Values follow the requested column order; NULL reads as empty text and the REAL 2.5 as 2.5.
    EXPECT_EQ(db->rows(awkward, {QStringLiteral("z"), QStringLiteral("x y"), QStringLiteral("n")}),
              (QList<QStringList>{{"", "one", "1"}, {"2.5", "it's", ""}}));
    EXPECT_THROW(db->rows(awkward, {QStringLiteral("missing")}), platform::LqError);
}

// Column names holding double quotes are read as stored, each from its own column.
TEST(SqliteSource, ColumnNamesWithDoubleQuotes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quotes.db"));
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {path, QStringLiteral("CREATE TABLE t(\"col \"\"a\"\"\" TEXT, \"\"\"a\"\"\" TEXT, a TEXT, "
                                       "\"col a\" TEXT);"
                                       "INSERT INTO t VALUES ('quoted col', 'quoted a', 'plain a', 'col a itself');")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    auto db = openOrFail(path);
    ASSERT_TRUE(db);
    const QString colA = QStringLiteral("col \"a\""), quotedA = QStringLiteral("\"a\"");
    // The four names differ only by quotes and spaces; each maps to its own column, so col "a"
    // never reads col a.
    EXPECT_EQ(db->columns(QStringLiteral("t")), (QStringList{colA, quotedA, "a", "col a"}));
    EXPECT_EQ(db->rows(QStringLiteral("t"), {colA, quotedA, QStringLiteral("a"), QStringLiteral("col a")}),
              (QList<QStringList>{{"quoted col", "quoted a", "plain a", "col a itself"}}));
    // A name that is no column is refused, never read as a text constant.
    for (const QString &missing : {QStringLiteral("col b"), QStringLiteral("\"b\""), QStringLiteral("x\" || \"y")})
        EXPECT_THROW(db->rows(QStringLiteral("t"), {missing}), platform::LqError) << missing.toStdString();
}

// A file another program keeps in write-ahead-log mode, or left with a hot journal: what it
// holds is read, its log included, and its folder is left as it was.
TEST(SqliteSource, ReadsWhatAFileHoldsWhateverItsJournalAndLeavesItsFolderAsItWas)
{
    using End = SqliteWriter::End;
    struct Case {
        const char *name;
        End end;
        bool dropLogIndex; // the log copied without its index, as a user may copy a file
    };
    const Case cases[] = {
        {"log folded in, the writer closed", End::Closed, false},
        {"rows only in the log of a writer still running", End::StillOpen, false},
        {"rows only in the log of a killed writer", End::Killed, false},
        {"rows only in a log without its index", End::Killed, true},
        {"a hot journal of a writer killed in a transaction", End::KilledInTransaction, false},
    };
    // Each case has a fresh folder and writer; the writer's destructor at the end of the pass ends
    // a StillOpen process.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("leads.db"));
        SqliteWriter writer;
        // 25 committed rows; KilledInTransaction also leaves 3000 uncommitted rows written into
        // the file, which reading must not show.
        writer.write(path, c.end, 25);
        // write's ASSERTs return from write only, so a fatal failure there is caught here to end
        // the test.
        if (::testing::Test::HasFatalFailure())
            return;
        if (c.dropLogIndex) {
            // Removing -shm leaves the -wal file without its index.
            ASSERT_TRUE(QFile::remove(path + QStringLiteral("-shm")));
        }
        // Taken after the writer is done and before opening, so any file the reader creates,
        // removes or touches shows as a change in name, size or modification time.
        const QStringList before = folderListing(dir.path());
        {
            auto db = openOrFail(path);
            ASSERT_TRUE(db);
            EXPECT_EQ(db->tables(), QStringList{QStringLiteral("Leads")});
            const QList<QStringList> rows = db->rows(QStringLiteral("Leads"), {QStringLiteral("Name")});
            // Exactly 25 Lead rows: the committed rows are read from the log, and the uncommitted
            // ones under a hot journal are not.
            ASSERT_EQ(rows.size(), 25);
            EXPECT_EQ(rows.first(), QStringList{QStringLiteral("Lead 0")});
            EXPECT_EQ(rows.last(), QStringList{QStringLiteral("Lead 24")});
            // Checked while the source is open and again after it is destroyed, so neither opening
            // nor closing may change the folder.
            EXPECT_EQ(folderListing(dir.path()), before);
        }
        EXPECT_EQ(folderListing(dir.path()), before);
    }
}

// Saves the process-wide tool time limit in SetUp and puts it back in TearDown, so a test's short
// limit does not reach the next test.
class ToolRuns : public ::testing::Test {
protected:
    void SetUp() override { m_limit = tool_time_limit(); }
    void TearDown() override { set_tool_time_limit(m_limit); }
    QTemporaryDir dir;
    int m_limit = 0;
};

TEST_F(ToolRuns, HungToolIsStoppedAtTheTimeLimit)
{
    // The script prints a table name, then exec makes sleep the process itself, for 30 s.
    ToolStandIn hang(dir.path(), QStringLiteral("mdb-tables"), QStringLiteral("echo Contacts; exec sleep 30"));
    // 700 ms limit; the 10 s bound below shows run_tool stopped the tool instead of waiting out
    // the sleep.
    set_tool_time_limit(700);
    QElapsedTimer timer;
    timer.start();
    // Output before the hang does not make the run ok; its error says did not finish.
    const ToolRun run = run_tool(QStringLiteral("mdb-tables"), {QStringLiteral("--"), QStringLiteral("x.mdb")});
    EXPECT_FALSE(run.ok);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(run.error.contains(QLatin1String("did not finish"))) << run.error.toStdString();
}

TEST_F(ToolRuns, CrashOrFailureWithOutputIsNotSuccess)
{
    const QString file = dir.filePath(QStringLiteral("f.mdb"));
    writeFile(file, QByteArray("\0\1\0\0Standard Jet DB\0", 20));
    {
        // Prints a valid schema, then kills its own shell with SIGSEGV: the crash fails columns
        // despite the output.
        ToolStandIn crash(
            dir.path(), QStringLiteral("mdb-schema"),
            QStringLiteral("printf 'CREATE TABLE [T]\\n (\\n\\t[a]\\t\\tText (5)\\n);\\n'; kill -SEGV $$"));
        auto db = SourceDatabase::open(file);
        EXPECT_THROW(db->columns(QStringLiteral("T")), platform::LqError);
    }
    {
        ToolStandIn fail(dir.path(), QStringLiteral("mdb-tables"), QStringLiteral("echo Contacts; exit 3"));
        auto db = SourceDatabase::open(file);
        EXPECT_THROW(db->tables(), platform::LqError);
    }
}

// mdb-export writes a NULL as an empty field, so a one-column table's NULL row is an empty
// line: every line of its output is a row.
TEST_F(ToolRuns, RowsThatAreAllNullAreKept)
{
    const QString file = dir.filePath(QStringLiteral("f.mdb"));
    writeFile(file, QByteArray("\0\1\0\0Standard Jet DB\0", 20));
    // Table T with one column a, so each exported line holds one value.
    ToolStandIn schema(dir.path(), QStringLiteral("mdb-schema"),
                       QStringLiteral("printf 'CREATE TABLE [T]\\n (\\n\\t[a]\\t\\tText (5)\\n);\\n'"));
    {
        // No header line: the four lines, quoted x, empty, quoted y, empty, are four rows, each
        // empty one a NULL read as empty text.
        ToolStandIn exporter(dir.path(), QStringLiteral("mdb-export"),
                             QStringLiteral("printf '\"x\"\\n\\n\"y\"\\n\\n'"));
        auto db = SourceDatabase::open(file);
        EXPECT_EQ(db->rows(QStringLiteral("T"), {QStringLiteral("a")}), (QList<QStringList>{{"x"}, {""}, {"y"}, {""}}));
    }
    {
        ToolStandIn exporter(dir.path(), QStringLiteral("mdb-export"), QStringLiteral("printf '\\n\\n'"));
        auto db = SourceDatabase::open(file);
        EXPECT_EQ(db->rows(QStringLiteral("T"), {QStringLiteral("a")}), (QList<QStringList>{{""}, {""}}));
    }
}

// A table name from the file reaches the tools as one argument after "--".
TEST_F(ToolRuns, ArgumentLists)
{
    // The name reaches each tool after --, so its leading dash is not read as an option.
    const QString file = dir.filePath(QStringLiteral("-odd name.mdb"));
    writeFile(file, QByteArray("\0\1\0\0Standard Jet DB\0", 20));
    const QString log = dir.filePath(QStringLiteral("args.txt"));
    // Each script appends its arguments, each wrapped in <>, as one line of args.txt, then prints
    // its output.
    const QString record =
        QStringLiteral("for a in \"$@\"; do printf '<%s>' \"$a\" >> '%1'; done; echo >> '%1'; ").arg(log);
    // Names beginning with MSys in any case are dropped, bare MSys and Msys x included; My MSys,
    // with MSys later in the name, is kept.
    ToolStandIn tables(dir.path(), QStringLiteral("mdb-tables"),
                       record + QStringLiteral("printf 'MSysObjects\\nmsysaces\\nMSysIMEXSpecs\\nMSYSMODULES2\\n; "
                                               "drop\\nMSys\\nMsys x\\nMy MSys\\n'"));
    // A comment line and a blank line come before the table, and the column a]b has a first ] that
    // must not end the name.
    ToolStandIn schema(dir.path(), QStringLiteral("mdb-schema"),
                       record + QStringLiteral("printf -- '-- x\\n\\nCREATE TABLE [; drop]\\n (\\n\\t[id]\\t\\t\\tLong "
                                               "Integer, \\n\\t[a]b]\\t\\t\\tText (5)\\n);\\n'"));
    // A quoted field holding a comma and doubled quotes reads as x, "y"; the empty second field
    // reads as empty text.
    ToolStandIn exporter(dir.path(), QStringLiteral("mdb-export"),
                         record + QStringLiteral("printf '1,\"x, \"\"y\"\"\"\\n2,\\n'"));
    auto db = SourceDatabase::open(file);
    EXPECT_EQ(db->tables(), (QStringList{"; drop", "My MSys"}));
    EXPECT_EQ(db->columns(QStringLiteral("; drop")), (QStringList{"id", "a]b"}));
    EXPECT_EQ(db->rows(QStringLiteral("; drop"), {QStringLiteral("a]b")}), (QList<QStringList>{{"x, \"y\""}, {""}}));
    const QString f = file;
    // Four calls in order: mdb-tables for the listing, mdb-schema for columns, mdb-schema again as
    // rows begins, then mdb-export; each has -- before the file, the table reaches mdb-schema in
    // one --table= argument, and mdb-export gets it last.
    EXPECT_EQ(readAll(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("<-1><-S><--><%1>").arg(f), QStringLiteral("<--table=; drop><--><%1>").arg(f),
                           QStringLiteral("<--table=; drop><--><%1>").arg(f),
                           QStringLiteral("<-H><-T><%Y-%m-%d %H:%M:%S><-b><strip><--><%1><; drop>").arg(f)}));
}

TEST(ParseSchema, OnlyColumnLinesOfTheTable)
{
    // Only bracketed names in column lines of the CREATE TABLE count: [not] in the comment, [T],
    // and [idx] and [n] in the index are skipped.
    const QByteArray out = "-- comment [not]\n\nCREATE TABLE [T]\n (\n\t[First Name]\t\t\tText (50), \n"
                           "\t[n]\t\t\tLong Integer NOT NULL\n);\n\nCREATE UNIQUE INDEX [idx] ON [T] ([n]);\n";
    EXPECT_EQ(parse_mdb_schema(out), (QStringList{"First Name", "n"}));
}

} // namespace

namespace {

// Rows are read with a longer limit than listings, but a hung export is stopped too.
TEST_F(ToolRuns, HungExportIsStopped)
{
    const QString file = dir.filePath(QStringLiteral("f.mdb"));
    writeFile(file, QByteArray("\0\1\0\0Standard Jet DB\0", 20));
    ToolStandIn schema(dir.path(), QStringLiteral("mdb-schema"),
                       QStringLiteral("printf 'CREATE TABLE [T]\\n (\\n\\t[a]\\t\\tText (5)\\n);\\n'"));
    ToolStandIn exporter(dir.path(), QStringLiteral("mdb-export"), QStringLiteral("echo x; exec sleep 30"));
    // 100 ms limit; the 10 s bound shows the 30 s sleep is cut short even when reading rows.
    set_tool_time_limit(100);
    QElapsedTimer timer;
    timer.start();
    auto db = SourceDatabase::open(file);
    EXPECT_THROW(db->rows(QStringLiteral("T"), {QStringLiteral("a")}), platform::LqError);
    EXPECT_LT(timer.elapsed(), 10000);
}

} // namespace

namespace {

// Cut copies of the real files on which the real tools crash or hang.
TEST_F(ToolRuns, RealToolsCrashingOrHangingOnCutCopiesFail)
{
    // Writes the first size bytes of a fixture under name; EXPECT_TRUE, since ASSERT cannot be
    // used in a lambda that returns a path.
    auto cutCopy = [&](const QString &fixture, qint64 size, const QString &name) {
        QFile source(mdbFixture(fixture));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        const QString path = dir.filePath(name);
        writeFile(path, source.read(size));
        return path;
    };
    // mdb-schema ends by a segmentation fault on this one (its table list still reads).
    auto odbc = SourceDatabase::open(cutCopy(QStringLiteral("testodbc.mdb"), 63389, QStringLiteral("odbc.mdb")));
    EXPECT_EQ(odbc->tables(), QStringList{"FPdev"});
    try {
        odbc->columns(QStringLiteral("FPdev"));
        ADD_FAILURE() << "a crashed mdb-schema passed";
    } catch (const platform::LqError &e) {
        // The crash reaches the caller as an LqError saying the tool ended abnormally.
        EXPECT_TRUE(e.description().contains(QLatin1String("abnormally"))) << e.description().toStdString();
    }
    // mdb-tables never ends on this one.
    set_tool_time_limit(1500);
    auto monitor = SourceDatabase::open(cutCopy(QStringLiteral("Monitor.mdb"), 110142, QStringLiteral("mon.mdb")));
    QElapsedTimer timer;
    timer.start();
    try {
        monitor->tables();
        ADD_FAILURE() << "a hung mdb-tables passed";
    } catch (const platform::LqError &e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("did not finish"))) << e.description().toStdString();
    }
    EXPECT_LT(timer.elapsed(), 10000);
}

} // namespace
