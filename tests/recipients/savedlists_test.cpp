/*
 * Tests saving, reopening, comparing and editing saved mailing lists against the database.
 * generateLon fills the current mailing from a City filter and returns its request. frameOf copies
 * a saved list's subject and email generator fields, so the list can be compared with or reused
 * against the current mailing. Each test saves through save_mailing and then reads back through
 * the saved-list functions or direct SQL.
 */
#include "leadsfixture.h"

#include "platform/lqerror.h"
#include "recipients/currentmailing.h"
#include "recipients/savedlists.h"

using namespace recipients;

namespace {

class SavedListsTest : public LeadsTest {
protected:
    // "Lon" from 3/1 to 3/5: rows bob (2), ann (1).
    GenerateRequest generateLon(const QString &value = QStringLiteral("Lon"), int slot = 0)
    {
        GenerateRequest r = request();
        r.filters[slot] = {QStringLiteral("City"), value};
        r.sub_pre = QStringLiteral("Offer");
        r.sub_field = QStringLiteral("Product");
        const SelectOutcome out = select_recipients(db(), r);
        EXPECT_FALSE(out.refusal);
        apply_new_list(current_mailing(), r, out.selection, QStringLiteral("Sales"));
        return r;
    }
    // The field order is subject prefix, field and suffix, then email prefix, field and suffix.
    GeneratorFields frameOf(const SavedList &l)
    {
        return {l.sub_pre, l.sub_field, l.sub_suf, l.email_pre, l.email_field, l.email_suf};
    }
};

TEST_F(SavedListsTest, SaveStoresListAndRowsInRowOrder)
{
    generateLon();
    // The name's surrounding spaces are dropped when stored, and saved_list_exists matches it
    // ignoring case and spaces.
    const qint64 id = save_mailing(db(), current_mailing(), QStringLiteral(" List A "), QDate(2024, 3, 10));
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 1);
    EXPECT_EQ(scalar("SELECT mname || '|' || mlistdate || '|' || betweendate || '|' || filtersused || '|' || sub_field "
                     "FROM mail_list_tbl WHERE id = ?",
                     {id})
                  .toString(),
              QStringLiteral("List A|3/10/2024|3/1/2024 and 3/5/2024|Filter1:City=Lon|Product"));
    // Addresses come back in the mailing's row order, bob before ann.
    EXPECT_EQ(saved_list_addresses(db(), id), QStringList({"bob@x.com", "ann@x.com"}));
    EXPECT_EQ(scalar("SELECT line_dyn FROM mlist_details_tbl WHERE mtbl_id = ? LIMIT 1", {id}).toString(), QString());
    EXPECT_TRUE(saved_list_exists(db(), QStringLiteral(" list a")));
    EXPECT_FALSE(saved_list_exists(db(), QStringLiteral("List B")));
}

TEST_F(SavedListsTest, FailingRecipientInsertLeavesNoList)
{
    generateLon();
    sql("CREATE TRIGGER no_rows BEFORE INSERT ON mlist_details_tbl WHEN NEW.mail = 'ann@x.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(save_mailing(db(), current_mailing(), QStringLiteral("List A"), QDate(2024, 3, 10)),
                 platform::LqError);
    EXPECT_EQ(scalar("SELECT count(*) FROM mail_list_tbl").toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM mlist_details_tbl").toInt(), 0);
}

TEST_F(SavedListsTest, ReopenLeavesOutUnsubscribedAndReusesUnchanged)
{
    const GenerateRequest r = generateLon();
    const qint64 id = save_mailing(db(), current_mailing(), QStringLiteral("List A"), QDate(2024, 3, 10));
    // The unsubscribed address differs from the saved one in case, yet ann is still left out on
    // reopening, leaving only row id 2, bob.
    sql("INSERT INTO unsubscribe_tbl (email) VALUES ('ANN@x.com')");
    current_mailing() = CurrentMailing();
    const SavedList l = *saved_list_by_id(db(), id);
    load_saved_list(current_mailing(), db(), l);
    EXPECT_EQ(current_mailing().texts.mname_t, QStringLiteral("List A"));
    EXPECT_EQ(rowIds(), QStringList({"2"}));
    // With the same frame, dates and filters as the request, the reopened list counts as
    // unchanged.
    EXPECT_TRUE(list_unchanged(current_mailing().texts, frameOf(l), false, r.from, r.to, r.filters));

    apply_reuse(current_mailing(), frameOf(l));
    const CurrentMailing &m = current_mailing();
    // Eleven values: the two dates, the subject field, the four filter columns, then the four
    // filter values.
    EXPECT_EQ(m.match_values, QStringList({"3/1/2024", "3/5/2024", "Product", "City", "", "", "", "Lon", "", "", ""}));
    // Row id 2 is bob, whose product is Ink.
    EXPECT_EQ(m.subjectValueFor(2).toString(), QStringLiteral("Ink"));
    EXPECT_TRUE(m.subject_generator_on);
    EXPECT_EQ(m.subject_values.size(), 2);
}

TEST_F(SavedListsTest, UnchangedTestCases)
{
    const GenerateRequest r = generateLon();
    const qint64 id = save_mailing(db(), current_mailing(), QStringLiteral("List A"), QDate(2024, 3, 10));
    const SavedList l = *saved_list_by_id(db(), id);
    load_saved_list(current_mailing(), db(), l);
    const MailingTexts &x = current_mailing().texts;
    struct Case {
        const char *what;
        std::function<void(GeneratorFields &, bool &, QDate &, QDate &, FilterSlots &)> change;
        bool unchanged;
    };
    // Case changes in the prefix or in a filter value count as unchanged. A different prefix, a
    // cleared field, an earlier start date, the complete flag, moving the filter to another slot
    // or removing every filter count as changed.
    const std::vector<Case> cases = {
        {"nothing", [](auto &, auto &, auto &, auto &, auto &) {}, true},
        {"prefix case", [](GeneratorFields &f, auto &, auto &, auto &, auto &) { f.sub_pre = "OFFER"; }, true},
        {"prefix", [](GeneratorFields &f, auto &, auto &, auto &, auto &) { f.sub_pre = "Deal"; }, false},
        {"field", [](GeneratorFields &f, auto &, auto &, auto &, auto &) { f.sub_field.clear(); }, false},
        {"from", [](auto &, auto &, QDate &from, auto &, auto &) { from = from.addDays(-1); }, false},
        {"complete", [](auto &, bool &c, auto &, auto &, auto &) { c = true; }, false},
        {"filter value case", [](auto &, auto &, auto &, auto &, FilterSlots &s) { s[0].value = "LON"; }, true},
        {"filter slot", [](auto &, auto &, auto &, auto &, FilterSlots &s) { std::swap(s[0], s[2]); }, false},
        {"no filter", [](auto &, auto &, auto &, auto &, FilterSlots &s) { s = FilterSlots(); }, false},
    };
    // Each case starts again from the saved frame and the original request, so only its one change
    // is tested.
    for (const Case &c : cases) {
        GeneratorFields f = frameOf(l);
        bool complete = false;
        QDate from = r.from;
        QDate to = r.to;
        FilterSlots slots = r.filters;
        c.change(f, complete, from, to, slots);
        EXPECT_EQ(list_unchanged(x, f, complete, from, to, slots), c.unchanged) << c.what;
    }
}

TEST_F(SavedListsTest, ThirdSlotAndColonValuesComeBackWhole)
{
    // "10:30" in the third slot checks that a colon inside a value is not taken as a separator.
    generateLon(QStringLiteral("10:30"), 2);
    const qint64 id = save_mailing(db(), current_mailing(), QStringLiteral("Times"), QDate(2024, 3, 10));
    const SavedList l = *saved_list_by_id(db(), id);
    EXPECT_EQ(l.filtersused, QStringLiteral("Filter3:City=10:30"));
    const FilterSlots slots = parse_filters_text(l.filtersused);
    EXPECT_TRUE(slots[0].column.isEmpty());
    EXPECT_EQ(slots[2].column, QStringLiteral("City"));
    EXPECT_EQ(slots[2].value, QStringLiteral("10:30"));
    load_saved_list(current_mailing(), db(), l);
    EXPECT_TRUE(
        list_unchanged(current_mailing().texts, frameOf(l), false, QDate(2024, 3, 1), QDate(2024, 3, 5), slots));
}

TEST_F(SavedListsTest, NameWithApostropheIsFoundAsTyped)
{
    generateLon();
    const qint64 id = save_mailing(db(), current_mailing(), QStringLiteral("Ann's list"), QDate(2024, 3, 10));
    // A name with an apostrophe is found both by exact name and in the listing for the Leads
    // account.
    EXPECT_EQ(saved_list_by_name(db(), QStringLiteral("Ann's list"))->id, id);
    EXPECT_EQ(saved_list_names_for(db(), QStringLiteral("Leads")).value(0).mname, QStringLiteral("Ann's list"));
}

TEST_F(SavedListsTest, AmendDeleteAndDeleteList)
{
    generateLon();
    const qint64 a = save_mailing(db(), current_mailing(), QStringLiteral("A"), QDate(2024, 3, 10));
    const qint64 b = save_mailing(db(), current_mailing(), QStringLiteral("B"), QDate(2024, 3, 10));
    amend_address(db(), a, QStringLiteral("bob@x.com"), QStringLiteral("robert@x.com"));
    EXPECT_EQ(saved_list_addresses(db(), a), QStringList({"robert@x.com", "ann@x.com"}));
    EXPECT_EQ(saved_list_addresses(db(), b), QStringList({"bob@x.com", "ann@x.com"}));
    delete_address(db(), a, QStringLiteral("ann@x.com"));
    EXPECT_EQ(saved_list_addresses(db(), a), QStringList({"robert@x.com"}));
    delete_list(db(), a);
    EXPECT_FALSE(saved_list_by_id(db(), a).has_value());
    EXPECT_EQ(scalar("SELECT count(*) FROM mlist_details_tbl WHERE mtbl_id = ?", {a}).toInt(), 0);
    EXPECT_EQ(saved_list_addresses(db(), b).size(), 2);
}

} // namespace
