/*
 * Tests the import steps one by one against the database of ImportTest. The steps are: which
 * columns of a table are offered as destinations and how they are shown, adding a field by name,
 * turning parsed text lines into rows while naming the lines that do not fit, and writing rows
 * into a table. The write tests fix the clock, so the record date of each written row is known.
 * They force failures with SQLite triggers to check that a failed write changes nothing. The last
 * test reads a database file written by the database manager's export back through SourceDatabase.
 */
#include "core/database.h"
#include "dbmanager/exportdbfile.h"
#include "dbmanager/exportjob.h"
#include "import/importstate.h"
#include "import/sourcedb.h"
#include "importtesthelpers.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlDriver>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace import;
namespace sql = platform::sql;

namespace {

TEST_F(ImportTest, DestinationColumnsLeaveOutTheSystemOnes)
{
    // message_id, LQX_EMAIL and Lqx_Subject are dropped whatever their case. lqx_recdate,
    // LQX_STATUS and lqx_RecDate2 are kept as destinations, so the lqx_ prefix alone does not
    // remove a column.
    sql(QStringLiteral("CREATE TABLE odd (message_id INTEGER PRIMARY KEY, lqx_recdate TEXT, LQX_STATUS TEXT, "
                       "LQX_EMAIL TEXT, Lqx_Subject TEXT, lqx_RecDate2 TEXT, Name TEXT)"));
    QStringList names;
    for (const DestinationColumn &c : destination_columns(QStringLiteral("odd")))
        names.append(c.column);
    EXPECT_EQ(names, (QStringList{"lqx_recdate", "LQX_STATUS", "lqx_RecDate2", "Name"}));
}

TEST_F(ImportTest, NumberedColumnsShowTheirDescriptionButKeepTheirName)
{
    makeTable(QStringLiteral("Leads"), {QStringLiteral("FIELD_3"), QStringLiteral("FIELD_03"), QStringLiteral("Name")});
    // With true, FIELD_3 and FIELD_03 both display as Form field 3, the leading zero dropped,
    // while column keeps the real name to write to. Without the flag, display is just the name.
    const QList<DestinationColumn> cols = destination_columns(QStringLiteral("Leads"), true);
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].column, QStringLiteral("FIELD_3"));
    EXPECT_EQ(cols[0].display, QStringLiteral("Form field 3"));
    EXPECT_EQ(cols[1].column, QStringLiteral("FIELD_03"));
    EXPECT_EQ(cols[1].display, QStringLiteral("Form field 3"));
    EXPECT_EQ(cols[2].display, QStringLiteral("Name"));
    EXPECT_EQ(destination_columns(QStringLiteral("Leads"))[0].display, QStringLiteral("FIELD_3"));
}

TEST_F(ImportTest, AddNewField)
{
    makeTable(QStringLiteral("Leads"), {QStringLiteral("Name")});
    QString added;
    // The name is trimmed before use, and added receives the name as it was created.
    EXPECT_TRUE(add_new_field(QStringLiteral("Leads"), QStringLiteral("  Fax "), &added));
    EXPECT_EQ(added, QStringLiteral("Fax"));
    const QStringList after = sql::columnNames(db(), QStringLiteral("Leads"));
    // Each of these is refused: a name already present in any case, an SQL keyword, a leading
    // digit, an empty or blank name, a space or a dash, and a system column. The comparison below
    // shows that no refusal changed the columns.
    for (const char *refused : {"fax", "FAX", "select", "1a", "", "   ", "a b", "a-b", "lqx_email"})
        EXPECT_FALSE(add_new_field(QStringLiteral("Leads"), QString::fromLatin1(refused), &added)) << refused;
    EXPECT_EQ(sql::columnNames(db(), QStringLiteral("Leads")), after);
    EXPECT_EQ(after.last(), QStringLiteral("Fax"));
}

TEST(TextRows, ShortRowsSkippedAndCounted)
{
    QList<TextRow> rows;
    for (int i = 1; i <= 14; ++i)
        rows.append({i % 2 ? QStringList{"a", "b", "c"} : QStringList{"a"}, i + 1});
    // Positions are 1-based: {3, 1} takes the third field and then the first, so a, b, c becomes
    // c, a.
    const RowsToWrite out = text_rows(rows, {3, 1}, {QStringLiteral("X"), QStringLiteral("Y")});
    EXPECT_EQ(out.rows.size(), 7);
    EXPECT_EQ(out.rows.first(), (QStringList{"c", "a"}));
    EXPECT_EQ(out.skippedLines, (QList<int>{3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(skipped_lines_message(out.skippedLines),
              QStringLiteral("7 lines were not imported because their fields do not match the file's first line: "
                             "lines 3, 5, 7, 9, 11, 13, 15"));
    EXPECT_EQ(skipped_lines_message({}), QString());
    EXPECT_EQ(skipped_lines_message({4}),
              QStringLiteral("1 line was not imported because its fields do not match the file's first line: line 4"));
    QList<int> many;
    for (int i = 1; i <= 12; ++i)
        many.append(i);
    // Past ten line numbers, the message lists the first ten and ends with "...".
    EXPECT_EQ(skipped_lines_message(many),
              QStringLiteral("12 lines were not imported because their fields do not match the file's first line: "
                             "lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ..."));
}

// A line with more or fewer fields than the file's first line is left out and named, whichever
// fields are chosen: its values would land in other columns.
TEST(TextRows, LinesThatDoNotMatchTheFirstLineAreNamedNotShifted)
{
    const QList<TextRow> rows = read_delimited(QStringLiteral("Name,Email,City\r\n"
                                                              "Lee, Bob,bob@x.com,Oslo\r\n"
                                                              "Ann,ann@x.org,Rome\r\n"
                                                              "\"Roe, Bo\",bo@x.org,Bergen\r\n"
                                                              "Cy,cy@x.org\r\n"),
                                               QLatin1Char(','));
    const struct {
        const char *name;
        QList<int> positions;
    } cases[] = {{"all three", {1, 2, 3}}, {"the first two", {1, 2}}, {"the first alone", {1}}};
    for (const auto &c : cases) {
        QStringList columns;
        for (int p : c.positions)
            columns.append(QStringLiteral("C%1").arg(p));
        // Both misfits are skipped even when only the first field is chosen, where their first
        // values would still exist.
        const RowsToWrite out = text_rows(rows, c.positions, columns);
        QList<QStringList> expected;
        for (const QStringList &line : QList<QStringList>{
                 {"Name", "Email", "City"}, {"Ann", "ann@x.org", "Rome"}, {"Roe, Bo", "bo@x.org", "Bergen"}}) {
            QStringList values;
            for (int p : c.positions)
                values.append(line.at(p - 1));
            expected.append(values);
        }
        EXPECT_EQ(out.rows, expected) << c.name;
        EXPECT_EQ(out.skippedLines, (QList<int>{2, 5})) << c.name;
    }
}

class WriteRowsTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        // With a fixed clock, every written row gets a known lqx_RecDate. The Old row, with status
        // read, is present before each test, so each test can see whether existing rows were
        // touched.
        platform::Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(14, 30, 0)));
        makeTable(QStringLiteral("Enquiry"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
        sql(QStringLiteral("INSERT INTO Enquiry (Name, lqx_status) VALUES ('Old', 'read')"));
    }
    RowsToWrite three() const
    {
        // Three rows for the columns Email and Name, in that order. The first email has blanks
        // around it, the second name has an apostrophe, and the last name is empty; the other
        // members stay empty.
        return {{QStringLiteral("Email"), QStringLiteral("Name")},
                {{" a@x.org ", "Ann"}, {"b@x.org", "O'Brien"}, {"c@x.org", ""}},
                {},
                {},
                {}};
    }
};

TEST_F(WriteRowsTest, AllRowsWithDateStatusAndNoNulls)
{
    qint64 lastDone = -1;
    // The progress callback always sees a total of 3, and its last call reports 3 rows done.
    write_rows(QStringLiteral("Enquiry"), three(), [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 3);
        lastDone = done;
    });
    EXPECT_EQ(lastDone, 3);
    const QStringList cols = {QStringLiteral("Name"),       QStringLiteral("Email"),
                              QStringLiteral("City"),       QStringLiteral("lqx_RecDate"),
                              QStringLiteral("lqx_status"), QStringLiteral("lqx_subject")};
    const QString now = QStringLiteral("2024-05-06 14:30:00");
    // Blanks are trimmed, the apostrophe is kept, and columns that were not given read as empty
    // text. New rows get status new; Old also shows empty Email and City and the fixed date after
    // the write.
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), cols),
              (QList<QStringList>{{"Old", "", "", now, "read", ""},
                                  {"Ann", "a@x.org", "", now, "new", ""},
                                  {"O'Brien", "b@x.org", "", now, "new", ""},
                                  {"", "c@x.org", "", now, "new", ""}}));
}

TEST_F(WriteRowsTest, FailureLeavesTheTableAsItWas)
{
    sql(QStringLiteral("CREATE TRIGGER stop_third BEFORE INSERT ON Enquiry "
                       "WHEN (SELECT count(*) FROM Enquiry) >= 3 BEGIN SELECT RAISE(ABORT, 'third row refused'); END"));
    const QStringList cols = {QStringLiteral("Name"), QStringLiteral("lqx_status"), QStringLiteral("Email")};
    const QList<QStringList> before = tableRows(QStringLiteral("Enquiry"), cols);
    try {
        write_rows(QStringLiteral("Enquiry"), three());
        ADD_FAILURE() << "no error";
    } catch (const platform::LqError &e) {
        // The caught error carries SQLite's message. The table then equals its earlier state, so
        // Ann and O'Brien were undone as well.
        EXPECT_TRUE(e.description().contains(QLatin1String("third row refused"))) << e.description().toStdString();
    }
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), cols), before);
    sql(QStringLiteral("DROP TRIGGER stop_third"));
    // Once the trigger is gone, the same rows go in.
    write_rows(QStringLiteral("Enquiry"), three());
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name")}),
              (QList<QStringList>{{"Old"}, {"Ann"}, {"O'Brien"}, {""}}));
}

// More rows than one statement takes, and a count that does not divide evenly: every row,
// in order, with its values as given (blanks trimmed, any script).
TEST_F(WriteRowsTest, ManyRowsInOrderAndAllOrNothing)
{
    RowsToWrite rows;
    rows.columns = {QStringLiteral("City"), QStringLiteral("Name")};
    QList<QStringList> expected = {{"Old", "", "read"}};
    for (int i = 0; i < 199; ++i) {
        // Odd i gives a name in non-Latin script. i divisible by 3 gives a null City; any other i
        // gives "  Oslo ", which is expected back trimmed.
        const QString name = (i % 2 ? QStringLiteral("Zo\u00EB \u6771 %1") : QStringLiteral("Ann %1")).arg(i);
        const QString city = i % 3 ? QStringLiteral("  Oslo ") : QString();
        rows.rows.append({city, name});
        expected.append({name, i % 3 ? QStringLiteral("Oslo") : QString(), QStringLiteral("new")});
    }
    const QStringList cols = {QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("lqx_status")};
    // The trigger aborts the insert that would make the 150th row, Old included, so the failure
    // comes late in the write; afterwards only Old may remain.
    sql(QStringLiteral(
        "CREATE TRIGGER stop_late BEFORE INSERT ON Enquiry "
        "WHEN (SELECT count(*) FROM Enquiry) >= 150 BEGIN SELECT RAISE(ABORT, 'late row refused'); END"));
    EXPECT_THROW(write_rows(QStringLiteral("Enquiry"), rows), platform::LqError);
    // After the failed write, Old's City still reads <null>, so nothing the write did to existing
    // rows survived either.
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), cols), (QList<QStringList>{{"Old", "<null>", "read"}}));
    sql(QStringLiteral("DROP TRIGGER stop_late"));
    qint64 lastDone = -1;
    write_rows(QStringLiteral("Enquiry"), rows, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 199);
        // Each call must report more rows done than the last, ending at 199.
        EXPECT_GT(done, lastDone);
        lastDone = done;
    });
    EXPECT_EQ(lastDone, 199);
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), cols), expected);
    // All 200 rows, Old included, end with an empty Email and subject and the fixed date.
    EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(*) FROM Enquiry WHERE lqx_RecDate = '2024-05-06 14:30:00' "
                                              "AND Email = '' AND lqx_subject = ''")),
              200);
}

// A statement takes only so many bound values (999 in SQLite before 3.32; more in other
// builds): a wide table still gets every row.
TEST_F(WriteRowsTest, WideTable)
{
    const QVariant handle = db().driver()->handle();
    // The driver handle is a QVariant holding the sqlite3 pointer. Its type name is checked before
    // the cast, so another driver fails the test instead of reading a wrong pointer.
    ASSERT_STREQ(handle.typeName(), "sqlite3*");
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    // sqlite3_limit sets the limit on bound values to 999 and returns the earlier limit, which is
    // set back at the end.
    const int limit = sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, 999);
    QStringList fields;
    for (int i = 0; i < 520; ++i)
        fields.append(QStringLiteral("F%1 TEXT").arg(i));
    sql(QStringLiteral("CREATE TABLE Wide (message_id INTEGER PRIMARY KEY AUTOINCREMENT, lqx_status TEXT, "
                       "lqx_RecDate TEXT, %1)")
            .arg(fields.join(QLatin1String(", "))));
    RowsToWrite rows;
    rows.columns = {QStringLiteral("F0"), QStringLiteral("F519")};
    for (int i = 0; i < 70; ++i)
        rows.rows.append({QString::number(i), QStringLiteral("last %1").arg(i)});
    write_rows(QStringLiteral("Wide"), rows);
    const QList<QStringList> back = tableRows(QStringLiteral("Wide"), {QStringLiteral("F0"), QStringLiteral("F519")});
    ASSERT_EQ(back.size(), 70);
    EXPECT_EQ(back.last(), (QStringList{"69", "last 69"}));
    // F300 is never given, yet it reads '' in all 70 rows, so each of the 520 text columns is
    // filled.
    EXPECT_EQ(sql::count(db(), QStringLiteral("SELECT count(*) FROM Wide WHERE F300 = ''")), 70);
    sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, limit);
}

// A counter spelled otherwise is offered as a destination: a chosen value is kept, an
// empty one left to the counter.
TEST_F(WriteRowsTest, ChosenCounterColumn)
{
    // Message_ID differs only in case from message_id and is a counter.
    sql(QStringLiteral("CREATE TABLE Odd (Message_ID INTEGER PRIMARY KEY AUTOINCREMENT, lqx_status TEXT, "
                       "lqx_RecDate TEXT, Name TEXT)"));
    RowsToWrite rows;
    rows.columns = {QStringLiteral("Message_ID"), QStringLiteral("Name")};
    rows.rows = {{"7", "a"}, {"", "b"}};
    // The row given 7 keeps it, and the row with an empty value gets the counter's next value, 8.
    write_rows(QStringLiteral("Odd"), rows);
    EXPECT_EQ(tableRows(QStringLiteral("Odd"),
                        {QStringLiteral("Message_ID"), QStringLiteral("Name"), QStringLiteral("lqx_status")}),
              (QList<QStringList>{{"7", "a", "new"}, {"8", "b", "new"}}));
}

TEST_F(WriteRowsTest, UnknownColumnOrTableIsRefused)
{
    RowsToWrite rows = three();
    // The column name holds a quote and a second statement. write_rows must refuse it as unknown,
    // just as it refuses the missing table Gone, and Enquiry keeps its one row.
    rows.columns[1] = QStringLiteral("Name\" ) ; DROP TABLE Enquiry; --");
    EXPECT_THROW(write_rows(QStringLiteral("Enquiry"), rows), platform::LqError);
    EXPECT_THROW(write_rows(QStringLiteral("Gone"), three()), platform::LqError);
    EXPECT_EQ(tableRows(QStringLiteral("Enquiry"), {QStringLiteral("Name")}).size(), 1);
}

// A table exported to a database file by the database manager comes back as it went.
TEST_F(WriteRowsTest, OurDatabaseExportRoundTrips)
{
    // Cy's Email is NULL, and the apostrophe in City is escaped by doubling it.
    sql(QStringLiteral("INSERT INTO Enquiry (Name, Email, City) VALUES ('Bea', 'bea@x.org', 'Oslo'), "
                       "('Cy', NULL, 'It''s here')"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.mdb"));
    dbmanager::ExportJob job;
    job.table = QStringLiteral("Enquiry");
    job.fields = {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")};
    // Copies the three fields into a table named Sent inside the file. Despite the .mdb name, the
    // file opens as SQLite.
    dbmanager::copy_table_to_database_file(job.table, job.fields, file, QStringLiteral("Sent"), job);

    auto source = SourceDatabase::open(file);
    EXPECT_EQ(source->kind(), SourceKind::Sqlite);
    ASSERT_TRUE(source->tables().contains(QStringLiteral("Sent")));
    makeTable(QStringLiteral("Back"), {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")});
    RowsToWrite rows;
    rows.columns = job.fields;
    rows.rows = source->rows(QStringLiteral("Sent"), job.fields);
    write_rows(QStringLiteral("Back"), rows);
    // NULL values, Cy's Email and Old's Email and City, come back as empty text.
    EXPECT_EQ(tableRows(QStringLiteral("Back"), job.fields),
              (QList<QStringList>{{"Old", "", ""}, {"Bea", "bea@x.org", "Oslo"}, {"Cy", "", "It's here"}}));
}

} // namespace
