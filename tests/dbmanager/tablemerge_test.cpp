/*
 * Tests new table and field name checks, creating a contact table from the model_tbl template, and
 * merge_tables. merge_tables copies every source row into a destination through a list of
 * source-to-target column pairs. The fixture has Src (Name, Phone, City) with two rows and Dst
 * (FullName, Town) with one row, "Old", under a fixed clock. Several tests check that a failing
 * merge throws LqError and leaves Dst without new rows or columns.
 */
#include "contacttablefixture.h"

#include "dbmanager/records.h"
#include "dbmanager/tablemerge.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

using namespace dbmanager;
using namespace platform;

namespace {

class TableMergeTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        makeTable(QStringLiteral("Src"), {QStringLiteral("Name"), QStringLiteral("Phone"), QStringLiteral("City")});
        makeTable(QStringLiteral("Dst"), {QStringLiteral("FullName"), QStringLiteral("Town")});
        s1 = addRow(QStringLiteral("Src"), {{QStringLiteral("lqx_email"), QStringLiteral("a@x.com")},
                                            {QStringLiteral("lqx_subject"), QStringLiteral("Subj")},
                                            {QStringLiteral("Name"), QStringLiteral(" Ann ")},
                                            {QStringLiteral("Phone"), QStringLiteral("123")},
                                            {QStringLiteral("City"), QVariant()}});
        s2 = addRow(QStringLiteral("Src"), {{QStringLiteral("Name"), QStringLiteral("Bob")},
                                            {QStringLiteral("City"), QStringLiteral("Rome")}});
        d1 = addRow(QStringLiteral("Dst"), {{QStringLiteral("FullName"), QStringLiteral("Old")}});
    }
    // Ids of the fixture rows. s1 has an email, a subject, an untrimmed Name, a Phone and a NULL
    // City. s2 has only Name and City.
    qint64 s1 = 0, s2 = 0, d1 = 0;
};

// A name is Invalid if it starts with a digit, is blank, contains a space or hyphen, is "Text", or
// starts with "sqlite_". It is Taken if it matches, ignoring case, a listed entry or an existing
// table such as model_tbl or email_tbl. The check trims its argument in place, as the last lines
// show.
TEST_F(TableMergeTest, NewTableNamesAreCheckedAndTrimmed)
{
    struct Case {
        const char *typed;
        NameCheck expected;
    };
    const QStringList listed{QStringLiteral("Select map format"), QStringLiteral("Create new table"),
                             QStringLiteral("Src"), QStringLiteral("Dst")};
    const std::vector<Case> cases = {
        {"1abc", NameCheck::Invalid},  {"   ", NameCheck::Invalid},     {"a b", NameCheck::Invalid},
        {"na-me", NameCheck::Invalid}, {"Text", NameCheck::Invalid},    {"sqlite_x", NameCheck::Invalid},
        {"SRC", NameCheck::Taken},     {"model_TBL", NameCheck::Taken}, {"Email_tbl", NameCheck::Taken},
        {"  Fresh_1 ", NameCheck::Ok},
    };
    for (const Case &c : cases) {
        QString name = QString::fromLatin1(c.typed);
        EXPECT_EQ(check_new_table_name(name, listed), c.expected) << c.typed;
    }
    QString name = QStringLiteral("  Fresh_1 ");
    check_new_table_name(name, listed);
    EXPECT_EQ(name, QStringLiteral("Fresh_1"));
}

// The new table has exactly model_tbl's columns and is registered last. It is dated at midnight of
// the fixed day, with query_id and lastformat 0 and an empty separator. The autocontent row named
// 'FRESH' is removed even though its case differs.
TEST_F(TableMergeTest, NewTableIsATemplateCopyAndRegistered)
{
    // A response an earlier release left behind when it deleted a table of that name.
    sql(QStringLiteral(
        "INSERT INTO autocontent (Mapname, SubjectType, Subject, enable) VALUES ('FRESH', 1, 'Old', -1)"));
    create_contact_table(QStringLiteral("Fresh"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM autocontent")).toInt(), 0);
    EXPECT_EQ(sql::columnNames(db(), QStringLiteral("Fresh")), sql::columnNames(db(), QStringLiteral("model_tbl")));
    EXPECT_EQ(registered_tables().last(), QStringLiteral("Fresh"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT date_created || '|' || query_id || '|' || lastformat || '|' || seperator "
                                    "FROM table_list_tbl WHERE table_name = 'Fresh'"))
                  .toString(),
              QStringLiteral("2024-05-06 00:00:00|0|0|"));
}

// A field name is Taken if it matches, ignoring case, an offered entry, a column already in Dst,
// or a system column. "EXTRA" is only offered, while "LQX_STATUS" is only a Dst column. " Mobile "
// passes once trimmed.
TEST_F(TableMergeTest, NewFieldNamesMustBeFreeInTheDestination)
{
    struct Case {
        const char *typed;
        NameCheck expected;
    };
    const QStringList offered{
        kIgnoreField,           kAddNewField,           QStringLiteral("lqx_email"), QStringLiteral("FullName"),
        QStringLiteral("Town"), QStringLiteral("Extra")};
    const std::vector<Case> cases = {
        {"fullname", NameCheck::Taken},   {"EXTRA", NameCheck::Taken},       {"LQX_STATUS", NameCheck::Taken},
        {"message_id", NameCheck::Taken}, {"lqx_RecDate", NameCheck::Taken}, {"2x", NameCheck::Invalid},
        {"Date", NameCheck::Invalid},     {" Mobile ", NameCheck::Ok},
    };
    for (const Case &c : cases) {
        QString name = QString::fromLatin1(c.typed);
        EXPECT_EQ(check_new_field_name(name, offered, QStringLiteral("Dst")), c.expected) << c.typed;
    }
}

// "fullname" reaches FullName despite the case difference, and "Mobile" is a new column added at
// the end of Dst. The result is the number of copied rows, 2. The new rows land after d1, at
// indexes 1 and 2 of ids.
TEST_F(TableMergeTest, CopiesOnlyMappedColumnsAndLeavesTheSource)
{
    const QList<FieldMapRow> map{
        {QStringLiteral("lqx_email"), QStringLiteral("lqx_email")},
        {QStringLiteral("Name"), QStringLiteral("fullname")},
        {QStringLiteral("Phone"), QStringLiteral("Mobile")},
        {QStringLiteral("City"), kIgnoreField},
    };
    EXPECT_EQ(merge_tables(QStringLiteral("Src"), QStringLiteral("Dst"), map), 2);
    EXPECT_EQ(sql::columnNames(db(), QStringLiteral("Dst")).last(), QStringLiteral("Mobile"));
    const QStringList dst = ids(QStringLiteral("Dst"));
    ASSERT_EQ(dst.size(), 3);
    const qint64 n1 = dst.at(1).toLongLong();
    const qint64 n2 = dst.at(2).toLongLong();
    // Copied values are not trimmed, so " Ann " arrives as is.
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("FullName")), QStringLiteral(" Ann "));
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("Mobile")), QStringLiteral("123"));
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("lqx_email")), QStringLiteral("a@x.com"));
    // lqx_subject is not mapped, so s1's "Subj" is not copied and the new row gets empty text.
    // Town gets nothing mapped to it and stays NULL.
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("lqx_subject")), QStringLiteral(""));
    // Every merged row is stamped like a new record, with status "new" and the clock's date.
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("lqx_status")), QStringLiteral("new"));
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("lqx_recdate")), QStringLiteral("2024-05-06 07:08:09"));
    EXPECT_EQ(value(QStringLiteral("Dst"), n1, QStringLiteral("Town")), QStringLiteral("<null>"));
    EXPECT_EQ(value(QStringLiteral("Dst"), n2, QStringLiteral("FullName")), QStringLiteral("Bob"));
    EXPECT_EQ(value(QStringLiteral("Dst"), n2, QStringLiteral("lqx_email")), QStringLiteral(""));
    // The source is only repaired: NULLs become empty text.
    EXPECT_EQ(ids(QStringLiteral("Src")), (QStringList{QString::number(s1), QString::number(s2)}));
    EXPECT_EQ(value(QStringLiteral("Src"), s1, QStringLiteral("Name")), QStringLiteral(" Ann "));
    EXPECT_EQ(value(QStringLiteral("Src"), s1, QStringLiteral("City")), QStringLiteral(""));
    // 8 columns means the four system columns, lqx_email and the three fields: nothing was added
    // to the source.
    EXPECT_EQ(sql::columnNames(db(), QStringLiteral("Src")).size(), 8);
}

// Name and City both target Town, with different case. City comes later and wins. s1's NULL City,
// repaired to "", overwrites " Ann ", and s2 gets "Rome".
TEST_F(TableMergeTest, TheLaterRowForOneColumnWins)
{
    const QList<FieldMapRow> map{
        {QStringLiteral("Name"), QStringLiteral("Town")},
        {QStringLiteral("City"), QStringLiteral("TOWN")},
    };
    merge_tables(QStringLiteral("Src"), QStringLiteral("Dst"), map);
    const QStringList dst = ids(QStringLiteral("Dst"));
    EXPECT_EQ(value(QStringLiteral("Dst"), dst.at(1).toLongLong(), QStringLiteral("Town")), QStringLiteral(""));
    EXPECT_EQ(value(QStringLiteral("Dst"), dst.at(2).toLongLong(), QStringLiteral("Town")), QStringLiteral("Rome"));
}

// Nothing is copied, so the result is 0, but the Nick column is still added. Dst keeps only its
// original row.
TEST_F(TableMergeTest, AnEmptySourceStillAddsTheNewColumns)
{
    makeTable(QStringLiteral("Empty"), {QStringLiteral("Name")});
    EXPECT_EQ(merge_tables(QStringLiteral("Empty"), QStringLiteral("Dst"),
                           {{QStringLiteral("Name"), QStringLiteral("Nick")}}),
              0);
    EXPECT_FALSE(sql::findColumn(db(), QStringLiteral("Dst"), QStringLiteral("Nick")).isEmpty());
    EXPECT_EQ(rows(QStringLiteral("Dst")), 1);
}

// The trigger refuses s2's row after s1's may have gone in. Ann's row and the Mobile column are
// both absent, so adding the column and inserting the rows are undone together.
TEST_F(TableMergeTest, AFailedMergeAddsNoColumnAndNoRecord)
{
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Dst WHEN NEW.FullName = 'Bob' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const QList<FieldMapRow> map{{QStringLiteral("Name"), QStringLiteral("FullName")},
                                 {QStringLiteral("Phone"), QStringLiteral("Mobile")}};
    EXPECT_THROW(merge_tables(QStringLiteral("Src"), QStringLiteral("Dst"), map), LqError);
    EXPECT_EQ(rows(QStringLiteral("Dst")), 1);
    EXPECT_TRUE(sql::findColumn(db(), QStringLiteral("Dst"), QStringLiteral("Mobile")).isEmpty());
}

// The placeholder, ignore and add-new entries don't count as mappings. has_unmapped is true only
// when some row still holds the target placeholder; an ignored row counts as settled.
TEST(FieldMapCells, FixedEntriesAreNotMappings)
{
    EXPECT_FALSE(is_mapped(QStringLiteral("SELECT TARGET FIELD NAME")));
    EXPECT_FALSE(is_mapped(QStringLiteral("ignore this field")));
    EXPECT_FALSE(is_mapped(kAddNewField));
    EXPECT_TRUE(is_mapped(QStringLiteral("Town")));
    EXPECT_TRUE(has_unmapped({{QStringLiteral("a"), QStringLiteral("Town")}, {QStringLiteral("b"), kSelectTarget}}));
    EXPECT_FALSE(has_unmapped({{QStringLiteral("a"), kIgnoreField}}));
}

} // namespace
