/*
 * Tests the core's database layer on TestHome's fresh database: string quoting and blank checks,
 * refusing a missing file, opening one that another program holds in WAL mode, case-blind text,
 * cloned template tables, transactions, repair of null fields, and the lastdate, domain and
 * settings tables. Fixture tests reach the database through the sql and scalar helpers. A fixed
 * clock makes every date written predictable.
 */
#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "support/testhome.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>

#include <sqlite3.h>

using namespace platform;

namespace {

// sql_quote trims spaces, doubles each quote and wraps the text in quotes, and it also writes the
// trimmed, doubled text back into its argument. So "  O'Neil " leaves v as O''Neil, and quoting v
// again doubles once more, to O''''Neil.
TEST(SqlQuote, TrimsDoublesAndLeavesTheVariableChanged)
{
    QString v = QStringLiteral("  O'Neil ");
    EXPECT_EQ(core::sql_quote(v), QStringLiteral("'O''Neil'"));
    EXPECT_EQ(v, QStringLiteral("O''Neil"));
    EXPECT_EQ(core::sql_quote(v), QStringLiteral("'O''''Neil'"));

    QString empty;
    EXPECT_EQ(core::sql_quote(empty), QStringLiteral("''"));

    // Only spaces are trimmed: the tab and the newline stay, and only the trailing space goes.
    QString tabbed = QStringLiteral("\tx\n ");
    EXPECT_EQ(core::sql_quote(tabbed), QStringLiteral("'\tx\n'"));
}

TEST(IsBlank, OnlySpacesCount)
{
    // A string is blank only when it is empty or holds spaces alone; a tab makes it not blank.
    EXPECT_TRUE(core::is_blank(QString()));
    EXPECT_TRUE(core::is_blank(QStringLiteral("   ")));
    EXPECT_FALSE(core::is_blank(QStringLiteral("\t")));
    EXPECT_FALSE(core::is_blank(QStringLiteral(" a ")));
}

class DatabaseTest : public TestHome {};

TEST_F(DatabaseTest, MissingDatabaseFileIsReportedAndRefused)
{
    // The connection is closed first so the file can be removed; after the refused open, db_conn
    // throws.
    core::close_database();
    QFile::remove(homeFile(QStringLiteral("mailapp.mdb")));
    EXPECT_FALSE(core::open_database());
    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Required Database file missing. Please make sure the file exists")});
    EXPECT_THROW(core::db_conn(), platform::LqError);
}

// Another program that keeps the database open in WAL mode, its last rows still in its -wal,
// holds nothing: the program opens the file beside it, finds no damage and reads those rows.
TEST_F(DatabaseTest, ADatabaseAnotherProgramKeepsInWalModeIsOpenedBesideIt)
{
    core::close_database();
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(homeFile(QStringLiteral("mailapp.mdb")).toUtf8().constData(), &other), SQLITE_OK);
    // The guard closes the other connection only when the test ends, so it is still open while
    // open_database runs.
    const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
    // With automatic checkpoints off, the 2000 rows of 500-digit text stay in the -wal file. The
    // count below reaches 2000 only if open_database reads that file.
    for (const char *statement :
         {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0", "CREATE TABLE Grown (v TEXT)",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
          "INSERT INTO Grown SELECT printf('%0500d', i) FROM n"})
        ASSERT_EQ(sqlite3_exec(other, statement, nullptr, nullptr, nullptr), SQLITE_OK) << statement;
    ASSERT_TRUE(core::open_database());
    EXPECT_EQ(core::database_damage(), QString());
    EXPECT_EQ(platform::sql::scalar(core::db_conn(), QStringLiteral("SELECT count(*) FROM Grown")).toInt(), 2000);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(DatabaseTest, TextComparisonIgnoresCase)
{
    // The row is stored in lower case and found by an upper-case address, so the email column
    // compares without case.
    sql("INSERT INTO email_tbl (query, email, table_name) VALUES ('Sales', 'sales@x.com', 'Sales')");
    EXPECT_EQ(scalar("SELECT count(*) FROM email_tbl WHERE email = 'SALES@X.COM'").toInt(), 1);
}

TEST_F(DatabaseTest, ClonedTemplateNumbersItsOwnRowsWithoutReuse)
{
    sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("Orders"));
    EXPECT_EQ(sql::columnNames(db(), QStringLiteral("Orders")), sql::columnNames(db(), QStringLiteral("model_tbl")));
    for (int i = 0; i < 3; ++i)
        sql("INSERT INTO Orders (lqx_subject) VALUES (?)", {QStringLiteral("s%1").arg(i)});
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT message_id FROM Orders ORDER BY message_id"));
    QList<int> ids;
    while (q.next())
        ids.append(q.value(0).toInt());
    EXPECT_EQ(ids, (QList<int>{1, 2, 3}));
    // After the highest id, 3, is deleted, the next insert gets 4, not 3: the clone's numbering
    // does not give a deleted id out again.
    sql("DELETE FROM Orders WHERE message_id = 3");
    sql("INSERT INTO Orders (lqx_subject) VALUES ('again')");
    EXPECT_EQ(scalar("SELECT max(message_id) FROM Orders").toInt(), 4);
    // The clone keeps the template's case-blind text.
    EXPECT_EQ(scalar("SELECT count(*) FROM Orders WHERE lqx_subject = 'AGAIN'").toInt(), 1);
}

TEST_F(DatabaseTest, CloneUnderAnAwkwardNameStaysOneTable)
{
    // cloneTable must take the whole string as one table name, so email_tbl is still there
    // afterwards.
    const QString name = QStringLiteral("x\"; DROP TABLE email_tbl; --");
    sql::cloneTable(db(), QStringLiteral("model_tbl"), name);
    EXPECT_TRUE(sql::tableExists(db(), name));
    EXPECT_TRUE(sql::tableExists(db(), QStringLiteral("email_tbl")));
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted)
{
    try {
        // The exception leaves the scope before any commit, so the Transaction's destruction
        // undoes the insert.
        sql::Transaction tx(db());
        sql("INSERT INTO email_tbl (query, email, table_name) VALUES ('A', 'a@x.com', 'A')");
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM email_tbl").toInt(), 0);
}

TEST_F(DatabaseTest, FillNullFieldsRepairsOnlyWhatIsMissing)
{
    Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)));
    sql::cloneTable(db(), QStringLiteral("model_tbl"), QStringLiteral("People"));
    // City is a column beyond the template's, so its null in row 2 shows that filling reaches
    // added columns too.
    sql::addTextColumn(db(), QStringLiteral("People"), QStringLiteral("City"));
    sql("INSERT INTO People (lqx_status, lqx_recdate, lqx_subject, lqx_email, City) "
        "VALUES (NULL, NULL, NULL, 'a@x.com', 'Leeds')");
    sql("INSERT INTO People (lqx_status, lqx_recdate, lqx_subject, lqx_email, City) "
        "VALUES ('', '2002-01-20 08:00:00', '', NULL, NULL)");
    sql("INSERT INTO People (lqx_status, lqx_recdate, lqx_subject, lqx_email, City) "
        "VALUES ('sent', '2002-01-21 08:00:00', 'x', 'b@x.com', '')");
    // Row 1: the null status becomes new, the null date becomes the clock's time as yyyy-MM-dd
    // hh:mm:ss, and the null subject becomes empty text. Row 2: the empty status becomes new, and
    // its date is kept. Row 3 is left as it was.
    core::fill_null_fields(QStringLiteral("People"));

    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT message_id, lqx_status, lqx_recdate, lqx_subject, "
                                                 "lqx_email, City FROM People ORDER BY message_id"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("new"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("2026-03-04 10:11:12"));
    EXPECT_FALSE(q.value(3).isNull());
    EXPECT_EQ(q.value(3).toString(), QString());
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("Leeds"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("new"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("2002-01-20 08:00:00"));
    EXPECT_FALSE(q.value(4).isNull());
    EXPECT_FALSE(q.value(5).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("sent"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("x"));
}

TEST_F(DatabaseTest, UpdateLastdateTakesTheOldestMailOfAnyAccount)
{
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    for (const char *name : {"A", "B"}) {
        sql::cloneTable(db(), QStringLiteral("model_for_first"), QString::fromLatin1(name));
        sql("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)",
            {QString::fromLatin1(name), QStringLiteral("%1@x.com").arg(QLatin1String(name)),
             QString::fromLatin1(name)});
    }
    core::update_lastdate();
    // With both account tables empty, each of lastdate's three rows takes the clock's day, written
    // as month/day/year with no leading zeros.
    EXPECT_EQ(scalar("SELECT count(*) FROM lastdate WHERE gendate = '12/14/2026'").toInt(), 3);

    sql("INSERT INTO A (lqx_recdate) VALUES ('2002-03-05 10:00:00')");
    // Text order would put 2002-10 after 2002-03; the dates must be compared as dates.
    sql("INSERT INTO B (lqx_recdate) VALUES ('2002-01-20 23:59:59')");
    sql("INSERT INTO B (lqx_recdate) VALUES ('2002-10-01 00:00:00')");
    // The oldest mail of either table is B's 2002-01-20 23:59:59, so every row becomes 1/20/2002
    // and the time is dropped.
    core::update_lastdate();
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT gendate FROM lastdate ORDER BY 1"));
    int rows = 0;
    while (q.next()) {
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("1/20/2002"));
        ++rows;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(DatabaseTest, RefreshDomainTblOneRowPerPieceOfUrl)
{
    sql("INSERT INTO domain_tbl (domain_name) VALUES ('stale.com')");
    core::save_setting(QStringLiteral("url"), QStringLiteral("A, ,A"));
    // The stale row goes. "A, ,A" is cut at commas and trimmed into A, empty and A: one row each,
    // the repeat and the empty piece kept, and none given an etbl_id.
    core::refresh_domain_tbl();
    QSqlQuery q = sql::exec(db(), QStringLiteral("SELECT domain_name, etbl_id FROM domain_tbl ORDER BY id"));
    QStringList names;
    while (q.next()) {
        names.append(q.value(0).toString());
        EXPECT_TRUE(q.value(1).isNull());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QString(), QStringLiteral("A")}));

    core::save_setting(QStringLiteral("url"), QString());
    // An empty url leaves no rows at all, not one row for a single empty piece.
    core::refresh_domain_tbl();
    EXPECT_EQ(scalar("SELECT count(*) FROM domain_tbl").toInt(), 0);
}

TEST_F(DatabaseTest, UnsetSettingReadsEmpty)
{
    // A key never saved reads as empty text rather than failing.
    EXPECT_EQ(core::setting(QStringLiteral("never_written")), QString());
    core::save_setting(QStringLiteral("admin"), QStringLiteral("Ann"));
    EXPECT_EQ(core::setting(QStringLiteral("admin")), QStringLiteral("Ann"));
}

} // namespace
