/*
 * Tests the record functions of dbmanager against contact tables that the fixture builds: spotting
 * system columns, listing shown columns and registered tables, saving cell edits, adding, deleting
 * and purging records, and dropping a table. Each fixture test starts with a fixed clock and a
 * registered "People" table with Name and City fields, so date stamps and column order are known
 * in advance. Results are read back through the fixture's value, ids and scalar helpers. A NULL
 * cell reads as "<null>" and empty text reads as "", which lets a test tell an untouched cell from
 * one rewritten as empty. Failure paths expect LqError and then check that the stored rows are
 * unchanged.
 */
#include "contacttablefixture.h"

#include "dbmanager/records.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

using namespace dbmanager;
using namespace platform;

namespace {

class RecordsTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        // A fixed clock makes add_record stamp lqx_recdate as exactly "2024-05-06 07:08:09".
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        makeTable(QStringLiteral("People"), {QStringLiteral("Name"), QStringLiteral("City")});
    }
};

// Matching is on the whole name and ignores case. The four recognised names are exactly those in
// the first loop. "message_id2" fails, so a prefix is not enough, and lqx_email is a user-visible
// column, not a system one.
TEST(SystemColumn, TheFourAreRecognisedInAnyCase)
{
    for (const char *name : {"message_id", "LQX_SUBJECT", "lqx_RecDate", "Lqx_Status"})
        EXPECT_TRUE(is_system_column(QString::fromLatin1(name))) << name;
    for (const char *name : {"lqx_email", "id", "Name", "message_id2"})
        EXPECT_FALSE(is_system_column(QString::fromLatin1(name))) << name;
}

// The table lookup ignores case, so "people" finds People. The result starts with lqx_email, then
// the user fields in stored order, and leaves out the four system columns. An unknown table throws
// instead of returning an empty list.
TEST_F(RecordsTest, ShownColumnsKeepEmailAndFieldsInStoredOrder)
{
    EXPECT_EQ(shown_columns(QStringLiteral("people")),
              (QStringList{QStringLiteral("lqx_email"), QStringLiteral("Name"), QStringLiteral("City")}));
    EXPECT_THROW(shown_columns(QStringLiteral("Nowhere")), LqError);
}

// Hidden is created with the registration flag off, so only People and Alpha are listed, in the
// order they were registered.
TEST_F(RecordsTest, RegisteredTablesInRegistrationOrder)
{
    makeTable(QStringLiteral("Alpha"), {});
    makeTable(QStringLiteral("Hidden"), {}, false);
    EXPECT_EQ(registered_tables(), (QStringList{QStringLiteral("People"), QStringLiteral("Alpha")}));
}

// Only a's City and b's Name are edited, yet every shown column of each edited row is written back
// trimmed. a's Name "  Ann " becomes "Ann", and b's untouched NULL City becomes "". lqx_status
// stays "old" because system columns are not in the shown list. b's new Name keeps its quotes and
// SQL-like text as is, which shows the values are bound and not spliced into the statement.
TEST_F(RecordsTest, SaveTrimsEveryRowAndBindsTypedValues)
{
    const qint64 a = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("  Ann ")},
                                                       {QStringLiteral("City"), QVariant()},
                                                       {QStringLiteral("lqx_status"), QStringLiteral("old")}});
    const qint64 b = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Bob")},
                                                       {QStringLiteral("lqx_status"), QStringLiteral("old")}});
    // CellEdits is keyed by record id, then by column name, and holds the new cell text.
    CellEdits edits;
    edits[a][QStringLiteral("City")] = QStringLiteral(" don't ");
    edits[b][QStringLiteral("Name")] = QStringLiteral("x', lqx_status='hacked");
    save_changes(QStringLiteral("People"), shown_columns(QStringLiteral("People")), edits);

    EXPECT_EQ(value(QStringLiteral("People"), a, QStringLiteral("Name")), QStringLiteral("Ann"));
    EXPECT_EQ(value(QStringLiteral("People"), a, QStringLiteral("City")), QStringLiteral("don't"));
    EXPECT_EQ(value(QStringLiteral("People"), b, QStringLiteral("Name")), QStringLiteral("x', lqx_status='hacked"));
    EXPECT_EQ(value(QStringLiteral("People"), b, QStringLiteral("City")), QStringLiteral(""));
    EXPECT_EQ(value(QStringLiteral("People"), a, QStringLiteral("lqx_status")), QStringLiteral("old"));
    EXPECT_EQ(value(QStringLiteral("People"), b, QStringLiteral("lqx_status")), QStringLiteral("old"));
}

// The edit to lqx_status is dropped, so the cell is still NULL. Bob's Name trims to nothing, so
// all his shown columns are blank and the record is purged after the save, leaving only keep.
TEST_F(RecordsTest, SaveNeverWritesSystemColumnsAndPurgesBlankedRecords)
{
    const qint64 keep = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Ann")}});
    const qint64 blank = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Bob")}});
    CellEdits edits;
    edits[keep][QStringLiteral("lqx_status")] = QStringLiteral("hacked");
    edits[blank][QStringLiteral("Name")] = QStringLiteral("   ");
    EXPECT_EQ(save_changes(QStringLiteral("People"), shown_columns(QStringLiteral("People")), edits), 1);
    EXPECT_EQ(ids(QStringLiteral("People")), QStringList{QString::number(keep)});
    EXPECT_EQ(value(QStringLiteral("People"), keep, QStringLiteral("lqx_status")), QStringLiteral("<null>"));
}

// The trigger aborts only the update to "Robert", but Ann's row must also be unchanged, including
// its NULL City. This means every row's update and trimming run in one transaction that is rolled
// back as a whole.
TEST_F(RecordsTest, SaveIsAllOrNothing)
{
    const qint64 a = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Ann")}});
    const qint64 b = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Bob")}});
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Name ON People WHEN NEW.Name = 'Robert' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    CellEdits edits;
    edits[a][QStringLiteral("Name")] = QStringLiteral("Anna");
    edits[b][QStringLiteral("Name")] = QStringLiteral("Robert");
    EXPECT_THROW(save_changes(QStringLiteral("People"), shown_columns(QStringLiteral("People")), edits), LqError);
    EXPECT_EQ(value(QStringLiteral("People"), a, QStringLiteral("Name")), QStringLiteral("Ann"));
    EXPECT_EQ(value(QStringLiteral("People"), a, QStringLiteral("City")), QStringLiteral("<null>"));
}

// The new record gets the highest id in the table, status "new", and the fixed clock's date. Every
// other text column is set to empty text, not left NULL.
TEST_F(RecordsTest, AddInsertsABlankNewRecordDatedNow)
{
    addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Ann")}});
    const qint64 id = add_record(QStringLiteral("People"));
    EXPECT_EQ(QString::number(id), ids(QStringLiteral("People")).last());
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("lqx_status")), QStringLiteral("new"));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("lqx_recdate")),
              QStringLiteral("2024-05-06 07:08:09"));
    for (const char *c : {"lqx_subject", "lqx_email", "Name", "City"})
        EXPECT_EQ(value(QStringLiteral("People"), id, QString::fromLatin1(c)), QStringLiteral("")) << c;
}

// The return value is the number of rows removed. The two unlisted records remain, in their
// original order.
TEST_F(RecordsTest, DeleteRemovesExactlyTheListedRecords)
{
    QList<qint64> all;
    for (int i = 0; i < 4; ++i)
        all.append(addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("n%1").arg(i)}}));
    EXPECT_EQ(delete_records(QStringLiteral("People"), {all[0], all[2]}), 2);
    EXPECT_EQ(ids(QStringLiteral("People")), (QStringList{QString::number(all[1]), QString::number(all[3])}));
}

// A record is purged when lqx_email and every user field are NULL or only spaces. lqx_subject and
// lqx_status don't count, so a subject alone does not save a row. Trimming removes spaces only, so
// a tab keeps the record. Three of the six cases are blank, which gives the count of 3.
TEST_F(RecordsTest, PurgeDeletesRecordsWhoseShownColumnsAreBlank)
{
    struct Case {
        const char *what;
        QHash<QString, QVariant> values;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"all NULL", {{QStringLiteral("lqx_status"), QStringLiteral("new")}}, false},
        {"spaces only",
         {{QStringLiteral("Name"), QStringLiteral("   ")}, {QStringLiteral("lqx_email"), QStringLiteral("")}},
         false},
        {"subject only", {{QStringLiteral("lqx_subject"), QStringLiteral("Hello")}}, false},
        {"email", {{QStringLiteral("lqx_email"), QStringLiteral("a@b.cd")}}, true},
        {"last field", {{QStringLiteral("City"), QStringLiteral(" x ")}}, true},
        {"a tab is not a space", {{QStringLiteral("Name"), QStringLiteral("\t")}}, true},
    };
    std::vector<qint64> made;
    for (const Case &c : cases)
        made.push_back(addRow(QStringLiteral("People"), c.values));
    EXPECT_EQ(delete_nullrecs(QStringLiteral("People")), 3);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ids(QStringLiteral("People")).contains(QString::number(made[i])), cases[i].stays) << cases[i].what;
}

// The format_tbl row refers to table_id 1 and survives, so only the table and its table_list_tbl
// row go. Other stays registered.
TEST_F(RecordsTest, DeleteMapDropsTableAndRegistrationOnly)
{
    sql(QStringLiteral("INSERT INTO format_tbl (fname, table_id) VALUES ('Name', 1)"));
    makeTable(QStringLiteral("Other"), {});
    delete_map(QStringLiteral("People"));
    EXPECT_FALSE(sql::tableExists(db(), QStringLiteral("People")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM table_list_tbl WHERE table_name = 'People'")).toInt(), 0);
    EXPECT_EQ(registered_tables(), QStringList{QStringLiteral("Other")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM format_tbl")).toInt(), 1);
}

// The table is already gone, yet delete_map still removes its registration rather than failing.
TEST_F(RecordsTest, DeleteMapOfAMissingTableStillUnregistersIt)
{
    sql::dropTable(db(), QStringLiteral("People"));
    delete_map(QStringLiteral("People"));
    EXPECT_TRUE(registered_tables().isEmpty());
}

} // namespace
