/*
 * Tests RecordModel, which loads a contact table into rows of cell text, and SortState, which
 * tracks the column and order that header clicks choose. The fixture makes a People table with
 * Name and Code columns; column() reads one column's text down all rows. The tests cover which
 * columns show and in what row order, text sorting, typed edits held only in memory, paged reading
 * of a large table, and a missing table.
 */
#include "contacttablefixture.h"

#include "dbmanager/recordmodel.h"
#include "dbmanager/sortstate.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

using namespace dbmanager;

namespace {

class RecordModelTest : public ContactTableTest {
protected:
    void SetUp() override
    {
        ContactTableTest::SetUp();
        makeTable(QStringLiteral("People"), {QStringLiteral("Name"), QStringLiteral("Code")});
    }
    QStringList column(int c) const
    {
        QStringList list;
        for (int r = 0; r < model.rowCount(); ++r)
            list.append(model.cellText(r, c));
        return list;
    }
    RecordModel model;
};

TEST_F(RecordModelTest, ListsNewestFirstWithSystemColumnsHidden)
{
    for (int id : {3, 12, 7})
        addRow(QStringLiteral("People"),
               {{QStringLiteral("message_id"), id},
                {QStringLiteral("lqx_subject"), QStringLiteral("s")},
                {QStringLiteral("Name"), id == 7 ? QVariant() : QVariant(QStringLiteral("n"))}});
    model.load(QStringLiteral("People"), true);
    // Of the system columns only the id and lqx_email are listed; rows come in descending id
    // order, 12, 7, 3, whatever the insert order.
    EXPECT_EQ(model.headers(), (QStringList{QStringLiteral("id"), QStringLiteral("lqx_email"), QStringLiteral("Name"),
                                            QStringLiteral("Code")}));
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("12"), QStringLiteral("7"), QStringLiteral("3")}));
    // Row 7's null Name appears as a null string.
    EXPECT_EQ(column(2), (QStringList{QStringLiteral("n"), QString(), QStringLiteral("n")}));
    EXPECT_EQ(model.idAt(1), 7);
    EXPECT_EQ(model.rowOfId(3), 2);
}

TEST_F(RecordModelTest, SortsByTextAndReverses)
{
    for (const char *code : {"9", "10", "b", "A"})
        addRow(QStringLiteral("People"), {{QStringLiteral("Code"), QString::fromLatin1(code)}});
    model.load(QStringLiteral("People"), true);
    model.sortByText(3, Qt::AscendingOrder);
    // Compared as text, so 10 sorts before 9 and digits before letters.
    EXPECT_EQ(column(3),
              (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("A"), QStringLiteral("b")}));
    model.sortByText(3, Qt::DescendingOrder);
    EXPECT_EQ(column(3),
              (QStringList{QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("9"), QStringLiteral("10")}));
    model.load(QStringLiteral("People"), false);
    // Reloading drops the text sort: rows come back newest first, A, b, 10, 9, the reverse of
    // insertion.
    EXPECT_EQ(column(3),
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("10"), QStringLiteral("9")}));
}

TEST(SortStateRule, ClicksReverseTheKeyOrChooseANewOneAscending)
{
    struct Step {
        int click;
        int column;
        Qt::SortOrder order;
    };
    const std::vector<Step> steps = {
        {2, 2, Qt::AscendingOrder}, {2, 2, Qt::DescendingOrder}, {2, 2, Qt::AscendingOrder},
        {3, 3, Qt::AscendingOrder}, {0, 0, Qt::AscendingOrder},  {0, 0, Qt::DescendingOrder},
    };
    SortState s;
    EXPECT_FALSE(s.isOn());
    // Clicking the key column reverses its order and a new column starts ascending: 2 asc, desc,
    // asc; 3 asc; 0 asc, desc.
    for (const Step &st : steps) {
        s.click(st.click);
        EXPECT_TRUE(s.isOn());
        EXPECT_EQ(s.column(), st.column);
        EXPECT_EQ(s.order(), st.order) << "after a click on " << st.click;
    }
    s.switchOff();
    EXPECT_FALSE(s.isOn());
    // switchOff keeps the key, column 0 descending, so this click reverses it to ascending.
    s.click(0);
    EXPECT_EQ(s.order(), Qt::AscendingOrder);

    SortState fresh; // the key starts on the first column: a first click there descends
    fresh.click(0);
    EXPECT_EQ(fresh.order(), Qt::DescendingOrder);
}

TEST_F(RecordModelTest, TypedCellsStayInTheListUntilAReload)
{
    const qint64 id = addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("Ann")}});
    model.load(QStringLiteral("People"), true);
    model.setCellText(0, 2, QStringLiteral("Anna"));
    model.setCellText(0, 0, QStringLiteral("99")); // the id is never typed into
    EXPECT_EQ(model.cellText(0, 2), QStringLiteral("Anna"));
    EXPECT_EQ(model.cellText(0, 0), QString::number(id));
    // Edits are keyed by record id, then column name, and the database still holds Ann.
    EXPECT_EQ(model.edits().value(id).value(QStringLiteral("Name")), QStringLiteral("Anna"));
    EXPECT_EQ(value(QStringLiteral("People"), id, QStringLiteral("Name")), QStringLiteral("Ann"));
    // A reload discards both the typed text and the edit map.
    model.load(QStringLiteral("People"), false);
    EXPECT_EQ(model.cellText(0, 2), QStringLiteral("Ann"));
    EXPECT_TRUE(model.edits().isEmpty());
}

TEST_F(RecordModelTest, ReadsValuesPageByPageAcrossALargeTable)
{
    // Three full pages plus 17 rows, so reads must cross page boundaries.
    const int n = 3 * RecordModel::PageSize + 17;
    {
        platform::sql::Transaction tx(db());
        for (int i = 1; i <= n; ++i)
            addRow(QStringLiteral("People"), {{QStringLiteral("Name"), QStringLiteral("n%1").arg(i)}});
        tx.commit();
    }
    model.load(QStringLiteral("People"), true);
    ASSERT_EQ(model.rowCount(), n);
    EXPECT_EQ(model.cellText(0, 2), QStringLiteral("n%1").arg(n));
    EXPECT_EQ(model.cellText(n - 1, 2), QStringLiteral("n1"));
    // Row PageSize is the first row of the second page; newest first, it holds the name numbered n
    // minus PageSize.
    EXPECT_EQ(model.cellText(RecordModel::PageSize, 2), QStringLiteral("n%1").arg(n - RecordModel::PageSize));
}

TEST_F(RecordModelTest, AMissingTableIsReportedAndClearEmptiesEverything)
{
    // A missing table throws LqError; clear then drops both the rows and the columns of a loaded
    // table.
    EXPECT_THROW(model.load(QStringLiteral("Nowhere"), true), platform::LqError);
    addRow(QStringLiteral("People"), {});
    model.load(QStringLiteral("People"), true);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

} // namespace
