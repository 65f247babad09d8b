/*
 * Tests the record merge helpers: differing_columns picks the columns offered for a choice,
 * merge_candidates lists the values that can be picked for one, and merge_records replaces chosen
 * rows of a contact table with one new row. The fixture fixes the clock so the new row's record
 * date can be compared, and adds two rows to merge plus one that must be left alone.
 */
#include "contacttablefixture.h"

#include "dbmanager/recordmerge.h"
#include "platform/clock.h"
#include "platform/lqerror.h"

using namespace dbmanager;
using namespace platform;

namespace {

TEST(DifferingColumns, OfferedWhenAnyNeighboursDifferIgnoringCase)
{
    const QStringList headers{QStringLiteral("lqx_email"), QStringLiteral("Name"), QStringLiteral("City")};
    const QList<QStringList> rows{
        {QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("x")},
        {QStringLiteral("a"), QStringLiteral("ANN"), QStringLiteral("y")},
        {QStringLiteral("b"), QStringLiteral("ann"), QStringLiteral("y")},
    };
    // Only neighbouring rows are compared, case ignored: lqx_email differs between rows 2 and 3
    // and City between rows 1 and 2, while Ann, ANN and ann count as equal, so Name is left out.
    EXPECT_EQ(differing_columns(headers, rows), (QStringList{QStringLiteral("lqx_email"), QStringLiteral("City")}));
}

TEST(MergeCandidates, EachValueThenEveryOrderedPair)
{
    EXPECT_EQ(merge_candidates({QStringLiteral("A"), QStringLiteral("B")}),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A,B"), QStringLiteral("B,A")}));
    // Duplicates are kept: three single values, then all six ordered pairs of distinct positions,
    // (0,1), (0,2), (1,0), (1,2), (2,0), (2,1).
    EXPECT_EQ(merge_candidates({QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}).join(QLatin1Char(';')),
              QStringLiteral("a;a;b;a,a;a,b;a,a;a,b;b,a;b,a"));
    QStringList many;
    for (int i = 0; i <= MaxPairedRecords; ++i)
        many.append(QString::number(i));
    // With MaxPairedRecords + 1 values only the single values come back, with no pairs.
    EXPECT_EQ(merge_candidates(many), many);
}

class RecordMergeTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        makeTable(QStringLiteral("People"), {QStringLiteral("Name"), QStringLiteral("City")});
        first =
            addRow(QStringLiteral("People"), {{QStringLiteral("lqx_subject"), QStringLiteral(" Hi ")},
                                              {QStringLiteral("lqx_status"), QStringLiteral("sent")},
                                              {QStringLiteral("lqx_recdate"), QStringLiteral("2020-01-01 00:00:00")},
                                              {QStringLiteral("lqx_email"), QStringLiteral("a@x.com")},
                                              {QStringLiteral("Name"), QStringLiteral("Ann")},
                                              {QStringLiteral("City"), QVariant()}});
        second = addRow(QStringLiteral("People"), {{QStringLiteral("lqx_subject"), QStringLiteral("Other")},
                                                   {QStringLiteral("lqx_email"), QStringLiteral("b@x.com")},
                                                   {QStringLiteral("Name"), QStringLiteral("Anne")}});
        other = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Zed")}});
    }
    qint64 first = 0, second = 0, other = 0;
};

TEST_F(RecordMergeTest, OneNewRecordFromChosenAndFirstValues)
{
    // Both merged rows go and one row is added with an id above other. Name takes the chosen value
    // trimmed; fields not chosen take the first record's values, trimmed, with a null City reading
    // back empty; status resets to new and the record date to the fixed clock.
    const qint64 id = merge_records(QStringLiteral("People"), {first, second},
                                    {{QStringLiteral("Name"), QStringLiteral(" O'Neil ")}});
    EXPECT_EQ(ids(QStringLiteral("People")), (QStringList{QString::number(other), QString::number(id)}));
    EXPECT_GT(id, other);
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("Name")), QStringLiteral("O'Neil"));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("lqx_email")), QStringLiteral("a@x.com"));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("City")), QStringLiteral(""));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("lqx_subject")), QStringLiteral("Hi"));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("lqx_status")), QStringLiteral("new"));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("lqx_recdate")),
              QStringLiteral("2024-05-06 07:08:09"));
}

TEST_F(RecordMergeTest, AFailedDeleteLeavesEverythingAsItWas)
{
    sql(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON People WHEN OLD.message_id = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(second));
    // The trigger blocks only the deletion of second, yet first survives and no merged row
    // remains, so the whole merge is undone when that delete fails.
    EXPECT_THROW(merge_records(QStringLiteral("People"), {first, second}, {}), LqError);
    EXPECT_EQ(ids(QStringLiteral("People")),
              (QStringList{QString::number(first), QString::number(second), QString::number(other)}));
}

} // namespace
