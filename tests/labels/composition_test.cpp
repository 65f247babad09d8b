#include "core/errorlog.h"
#include "labels/labelrun.h"
#include "labelsfixture.h"
#include "platform/clock.h"
#include "platform/lqerror.h"

using namespace labels;

namespace {

TEST(ComposeLine, JoinsAndFinishesEachLineAsItsNumberSays)
{
    struct Case {
        int line;
        QStringList pieces;
        const char *expected;
    };
    const Case cases[] = {
        {4, {"a", "", "c"}, "a, , c"},
        {4, {"", ""}, ","},
        {5, {"", ""}, ","},
        {6, {"", ""}, ""},
        {7, {"", ""}, ""},
        {8, {"", ""}, ","},
        {1, {"Leeds, UK"}, "Leeds  UK"},
        {2, {"", "b"}, "b"},
        {3, {"", "b"}, "b"},
        {1, {"Ann", "Lee"}, "Ann Lee"},
        {4, {"Leeds, UK", "LS1"}, "Leeds, UK, LS1"},
        {4, {}, ""},
        {1, {}, ""},
        {2, {"  padded  "}, "padded"},
    };
    // The failure message names the line and its pieces joined by '|', so a failing case can be
    // found in the table.
    for (const Case &c : cases)
        EXPECT_EQ(compose_line(c.line, c.pieces), QString::fromUtf8(c.expected))
            << "line " << c.line << " of " << c.pieces.join(QLatin1Char('|')).toStdString();
}

// check_request returns an empty optional for an acceptable request and otherwise a single refusal
// carrying a message, a focus and, for filters, an index.
TEST(CheckRequest, RefusesInTheOrderOfTheChecks)
{
    const QDate d1(2024, 3, 1);
    const QDate d2(2024, 3, 9);
    LabelRunRequest ok;
    ok.formatName = QStringLiteral("Post");
    ok.from = d1;
    ok.to = d2;
    EXPECT_FALSE(check_request(ok).has_value());

    LabelRunRequest r = ok;
    r.formatName.clear();
    r.from = d2; // later checks fail too: the first one speaks
    r.to = d1;
    // The missing format name is reported first and sends focus to the format list.
    EXPECT_EQ(check_request(r)->message, QStringLiteral("Please select table name"));
    EXPECT_EQ(check_request(r)->focus, RunRefusal::Focus::FormatList);

    // Reversed dates are refused even when the complete list is asked for, so the complete-list
    // box does not skip this check.
    r = ok;
    r.from = d2;
    r.to = d1;
    r.completeList = true;
    EXPECT_EQ(check_request(r)->message, QStringLiteral("Improper from date"));

    // Filter 1 is complete. Filter 2 has only blanks, which count as no value. Filter 3 has no
    // value at all. The refusal's value is 1, the index of the first incomplete filter.
    r = ok;
    r.filterColumn[0] = QStringLiteral("Name");
    r.filterValue[0] = QStringLiteral("A");
    r.filterColumn[1] = QStringLiteral("City");
    r.filterValue[1] = QStringLiteral("   ");
    r.filterColumn[2] = QStringLiteral("Zip");
    EXPECT_EQ(check_request(r)->message, QStringLiteral("Please enter value"));
    EXPECT_EQ(check_request(r)->value, 1);

    // A period of one day (from equals to) without the complete-list box gets the period message.
    // Ticking completeList accepts the same dates.
    r = ok;
    r.to = d1;
    EXPECT_EQ(check_request(r)->message,
              QStringLiteral("Please specify the mail-receipt period. If you want to include the complete list,\r\n "
                             "check the relevant box in the Direct Mailer to include the complete mailing list."));
    r.completeList = true;
    EXPECT_FALSE(check_request(r).has_value());
}

// Fixture for compose_labels on a Clients table with five user columns.
class CompositionTest : public LabelsTest {
protected:
    void SetUp() override
    {
        LabelsTest::SetUp();
        makeTable(QStringLiteral("Clients"), {QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral("City"),
                                              QStringLiteral("Zip"), QStringLiteral("Product")});
        // LabelRunState is one shared instance, so it is reset here to stop a marker or format
        // from one test leaking into the next.
        LabelRunState::instance() = {};
        // With the clock fixed on 20 May 2024, the gendate written to lastdate is exactly
        // "5/20/2024".
        platform::Clock::setFixed(QDateTime(QDate(2024, 5, 20), QTime(9, 0)));
    }
    // Adds a Clients row. The default received time falls inside the 1–9 March period used by
    // request(). The name, date and status keys overwrite the same keys in more.
    qint64 contact(const QString &name, const QString &received = QStringLiteral("2024-03-05 10:00:00"),
                   const QString &status = QStringLiteral("new"), const QHash<QString, QVariant> &more = {})
    {
        QHash<QString, QVariant> v = more;
        v.insert(QStringLiteral("Name"), name);
        v.insert(QStringLiteral("lqx_RecDate"), received);
        v.insert(QStringLiteral("lqx_status"), status);
        return addRow(QStringLiteral("Clients"), v);
    }
    // Builds a request for format "Post" on Clients with the period 1–9 March. By default it asks
    // for the complete list.
    LabelRunRequest request(bool complete = true)
    {
        LabelRunRequest r;
        r.formatName = QStringLiteral("Post");
        r.table = QStringLiteral("Clients");
        r.completeList = complete;
        r.from = QDate(2024, 3, 1);
        r.to = QDate(2024, 3, 9);
        return r;
    }
    QStringList names()
    {
        QStringList n;
        for (const QStringList &row : formulaRows())
            n << row.first();
        return n;
    }
};

TEST_F(CompositionTest, ComposesEveryContactInTableOrderWithItsCodes)
{
    // format_tbl marks "product" with fcodegen 1 and "Zip" with fcodegen 2. Only product gets
    // fcodes_tbl pairs: "Red Apple" to "RA", then "RA" to "X1". The result "X1 and pear" shows the
    // case-insensitive match and both pairs applied in turn. Zip's values gain the prefix "lqx_",
    // and an empty Zip gives "lqx_" alone.
    sql("INSERT INTO format_tbl (fname, table_id, fcodegen) SELECT 'product', table_id, 1 FROM table_list_tbl");
    sql("INSERT INTO format_tbl (fname, table_id, fcodegen) SELECT 'Zip', table_id, 2 FROM table_list_tbl");
    sql("INSERT INTO fcodes_tbl (fieldID, fielddesc, fieldCODE) SELECT id, 'Red Apple', 'RA' FROM format_tbl WHERE "
        "fname='product'");
    sql("INSERT INTO fcodes_tbl (fieldID, fielddesc, fieldCODE) SELECT id, 'RA', 'X1' FROM format_tbl WHERE "
        "fname='product'");
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"),
               {"Product", "Name,Nosuch,Street", "", "City,Zip", "", "Street,City", "", ""});
    // Ann's status "old" and her empty received date do not matter, because request() asks for the
    // complete list.
    contact(QStringLiteral("Ann"), {}, QStringLiteral("old"),
            {{"Street", "1 High St"}, {"City", "Leeds, UK"}, {"Zip", "LS1"}, {"Product", "red apple and pear"}});
    contact(QStringLiteral("Bob"), {}, QStringLiteral("new"), {{"Street", QVariant()}, {"Zip", QVariant()}});

    const ComposeResult r = compose_labels(request());
    EXPECT_EQ(r.outcome, ComposeResult::Outcome::Composed);
    EXPECT_EQ(r.labels, 2);
    const QList<QStringList> rows = formulaRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (QStringList{"X1 and pear", "Ann 1 High St", "", "Leeds, UK, lqx_LS1", "",
                                    "1 High St, Leeds, UK", "", ""}));
    EXPECT_EQ(rows[1], (QStringList{"", "Bob", "", ", lqx_", "", "", "", ""}));
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id=1").toString(), QStringLiteral("5/20/2024"));
    // Empty lines are stored as empty strings, never as NULL.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM formula_tbl WHERE formula3 IS NULL").toInt(), 0);
    const LabelRunState &s = LabelRunState::instance();
    EXPECT_EQ(s.label_print_marker, QStringLiteral("strselectionl"));
    EXPECT_EQ(s.label_format_name, QStringLiteral("Post"));
    ASSERT_TRUE(s.format.has_value());
    EXPECT_EQ(s.format->ltype, QStringLiteral("Avery 5160"));
}

TEST_F(CompositionTest, PeriodAndFiltersChooseTheContacts)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    contact(QStringLiteral("before"), QStringLiteral("2024-02-29 23:59:59"));
    contact(QStringLiteral("from day"), QStringLiteral("2024-03-01 00:00:00"));
    contact(QStringLiteral("to day"), QStringLiteral("2024-03-09 23:59:59"));
    contact(QStringLiteral("after"), QStringLiteral("2024-03-10 00:00:00"));
    contact(QStringLiteral("seen"), QStringLiteral("2024-03-05 10:00:00"), QStringLiteral("old"));
    contact(QStringLiteral("O'Neil"));
    contact(QStringLiteral("50% off"));
    contact(QStringLiteral("500 off"));
    contact(QStringLiteral("a_b"));
    contact(QStringLiteral("axb"));

    // Without the complete list, only "new" contacts received from 1 March 00:00:00 through 9
    // March 23:59:59 are taken. That leaves out "before", "after" and the old "seen", and the rest
    // keep table order.
    compose_labels(request(false));
    EXPECT_EQ(names(), (QStringList{"from day", "to day", "O'Neil", "50% off", "500 off", "a_b", "axb"}));

    struct Filter {
        const char *typed;
        QStringList taken;
    };
    // The typed text loses its surrounding blanks and matches without regard to case. The quote in
    // O'Neil, and the % and _ characters, are taken literally: "50%" skips "500 off" and "a_"
    // skips "axb".
    const Filter filters[] = {
        {"  O'Ne", {"O'Neil"}},
        {"50%", {"50% off"}},
        {"a_", {"a_b"}},
        {"FROM", {"from day"}},
    };
    for (const Filter &f : filters) {
        LabelRunRequest r = request(false);
        // The lowercase "name" still picks the Name column, and the filter works from the third
        // slot.
        r.filterColumn[2] = QStringLiteral("name");
        r.filterValue[2] = QString::fromUtf8(f.typed);
        compose_labels(r);
        EXPECT_EQ(names(), f.taken) << f.typed;
    }

    // Filters still apply on the complete list: "s" leaves only "seen" out of all ten contacts.
    LabelRunRequest r = request(true);
    r.filterColumn[0] = QStringLiteral("Name");
    r.filterValue[0] = QStringLiteral("s");
    compose_labels(r);
    EXPECT_EQ(names(), QStringList{"seen"});
}

// When nothing falls in the period, the outcome is NoRecords, the old formula_tbl row is gone and
// gendate keeps its earlier value.
TEST_F(CompositionTest, NoContactLeavesTheTableEmpty)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    sql("INSERT INTO formula_tbl VALUES ('old','','','','','','','')");
    contact(QStringLiteral("later"), QStringLiteral("2024-04-01 00:00:00"));
    const ComposeResult r = compose_labels(request(false));
    EXPECT_EQ(r.outcome, ComposeResult::Outcome::NoRecords);
    EXPECT_TRUE(formulaRows().isEmpty());
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id=1").toString(), QStringLiteral("8/13/1976"));
}

// A missing "Post" format leaves formula_tbl and the run marker as they were.
TEST_F(CompositionTest, AMissingFormatChangesNothing)
{
    sql("INSERT INTO formula_tbl VALUES ('old','','','','','','','')");
    contact(QStringLiteral("Ann"));
    const ComposeResult r = compose_labels(request());
    EXPECT_EQ(r.outcome, ComposeResult::Outcome::NoFormat);
    EXPECT_EQ(formulaRows().size(), 1);
    EXPECT_EQ(LabelRunState::instance().label_print_marker, QString());
}

TEST_F(CompositionTest, AFailedInsertKeepsTheEarlierLabelsAndDate)
{
    saveFormat(QStringLiteral("Post"), QStringLiteral("Clients"), QStringLiteral("Avery 5160"), {"Name"});
    sql("INSERT INTO formula_tbl VALUES ('earlier','','','','','','','')");
    for (const char *n : {"one", "two", "three", "four"})
        contact(QString::fromLatin1(n));
    // The trigger aborts an insert once formula_tbl holds two rows, partway through the four
    // contacts. compose_labels throws LqError, no new row stays, "earlier" is still there and
    // gendate is unchanged.
    sql("CREATE TRIGGER third BEFORE INSERT ON formula_tbl WHEN (SELECT COUNT(*) FROM formula_tbl) = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(compose_labels(request()), platform::LqError);
    EXPECT_EQ(names(), QStringList{"earlier"});
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id=1").toString(), QStringLiteral("8/13/1976"));
}

// makeTable's false leaves Loose out of table_list_tbl, so reading it throws. A name carrying a
// quote and an SQL tail is refused the same way.
TEST_F(CompositionTest, OnlyRegisteredContactTablesAreRead)
{
    makeTable(QStringLiteral("Loose"), {QStringLiteral("Name")}, false);
    saveFormat(QStringLiteral("Post"), QStringLiteral("Loose"), QStringLiteral("Avery 5160"), {"Name"});
    LabelRunRequest r = request();
    r.table = QStringLiteral("Loose");
    EXPECT_THROW(compose_labels(r), platform::LqError);
    r.table = QStringLiteral("Clients\" WHERE 0 --");
    EXPECT_THROW(compose_labels(r), platform::LqError);
}

} // namespace
