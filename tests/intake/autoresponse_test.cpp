/*
 * Tests the autoresponse storage functions directly, without the page: saving, loading, and
 * listing the tables and columns a response may use. The fixture holds one account and the Orders
 * map with the columns Name and City. response() builds a complete standard-subject row, so each
 * test changes only the fields it is about.
 */
#include "parsefixture.h"

#include "intake/autoresponse.h"
#include "platform/lqerror.h"

using namespace intake;

namespace {

class AutoResponseStore : public ParseFixture {
protected:
    void SetUp() override
    {
        ParseFixture::SetUp();
        const int sales = addAccount(QStringLiteral("Sales"), QStringLiteral("sales@shop.example"));
        addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
               {{QStringLiteral("Name"), 1}, {QStringLiteral("City"), 2}});
    }

    // A complete, valid kind-1 row for the given map name. Tests overwrite single fields from this
    // base.
    static AutoResponse response(const QString &mapname)
    {
        AutoResponse r;
        r.Mapname = mapname;
        r.SubjectType = 1;
        r.Subject = QStringLiteral("Thanks");
        r.GreetText = QStringLiteral("Dear");
        r.GreetField = QStringLiteral("Name");
        r.autocontent = QStringLiteral("We will call you.");
        r.enable = true;
        return r;
    }
};

// Map names are matched without regard to case: "ORDERS" replaces the "Orders" row, and "orders"
// loads it with the second subject.
TEST_F(AutoResponseStore, SavingAgainUnderAnyCaseLeavesOneRow)
{
    save_autoresponse(response(QStringLiteral("Orders")));
    AutoResponse second = response(QStringLiteral("ORDERS"));
    second.Subject = QStringLiteral("Second");
    save_autoresponse(second);

    EXPECT_EQ(countOf(QStringLiteral("autocontent")), 1);
    const auto loaded = load_autoresponse(QStringLiteral("orders"));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->Subject, QStringLiteral("Second"));
}

// A name with spaces, a prefix with apostrophes, and number fields with spaces test trimming and
// quoting in one save.
TEST_F(AutoResponseStore, ValuesAreStoredTrimmedWithApostrophesIntact)
{
    AutoResponse r = response(QStringLiteral(" Orders "));
    r.SubjectType = 3;
    r.Subject.clear();
    r.SubjectPrefix = QStringLiteral("  O'Neil's ticket ");
    r.SubjectDynamic = QStringLiteral(" 300 ");
    r.LastToken = QStringLiteral(" 300 ");
    r.autocontent = QStringLiteral("   ");
    save_autoresponse(r);

    // Every text is trimmed and the apostrophes survive. The all-space body is stored as an empty
    // string, and enable true is stored as -1.
    EXPECT_EQ(rows(QStringLiteral("autocontent"),
                   {QStringLiteral("Mapname"), QStringLiteral("SubjectType"), QStringLiteral("Subject"),
                    QStringLiteral("SubjectPrefix"), QStringLiteral("SubjectDynamic"), QStringLiteral("LastToken"),
                    QStringLiteral("autocontent"), QStringLiteral("enable")}),
              (QList<QStringList>{{QStringLiteral("Orders"), QStringLiteral("3"), QString(),
                                   QStringLiteral("O'Neil's ticket"), QStringLiteral("300"), QStringLiteral("300"),
                                   QString(), QStringLiteral("-1")}}));
    // LastToken " 300 " is stored as an integer. The emptied body stays of type text rather than
    // becoming null.
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(LastToken) FROM autocontent")).toString(),
              QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(autocontent) FROM autocontent")).toString(), QStringLiteral("text"));
}

// The trigger lets the first save through and then refuses every later insert.
TEST_F(AutoResponseStore, AFailedSaveKeepsTheOldRow)
{
    save_autoresponse(response(QStringLiteral("Orders")));
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON autocontent BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    AutoResponse second = response(QStringLiteral("Orders"));
    second.Subject = QStringLiteral("Second");
    // The refused save throws LqError. The first row is still there unchanged, so the replacement
    // is undone as a whole.
    EXPECT_THROW(save_autoresponse(second), platform::LqError);
    EXPECT_EQ(rows(QStringLiteral("autocontent"), {QStringLiteral("Subject")}),
              (QList<QStringList>{{QStringLiteral("Thanks")}}));
}

// Only tables listed as maps give columns, and only their mapped columns Name and City come back.
TEST_F(AutoResponseStore, ColumnsOfListedTablesOnlyWithoutSystemColumns)
{
    EXPECT_EQ(response_columns(QStringLiteral("Orders")),
              (QStringList{QStringLiteral("Name"), QStringLiteral("City")}));
    // The table name is trimmed and matched without regard to case.
    EXPECT_EQ(response_columns(QStringLiteral("orders ")),
              (QStringList{QStringLiteral("Name"), QStringLiteral("City")}));
    // email_tbl exists but is no map, and the text with a statement appended names no map, so both
    // give an empty list.
    EXPECT_TRUE(response_columns(QStringLiteral("email_tbl")).isEmpty());
    EXPECT_TRUE(response_columns(QStringLiteral("Orders; DROP TABLE email_tbl")).isEmpty());
    EXPECT_EQ(response_tables(), QStringList{QStringLiteral("Orders")});
}

} // namespace
