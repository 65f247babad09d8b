/*
 * Tests the recipient list generator against the Leads fixture. It covers check_request refusals,
 * and select_recipients with apply_new_list filling the global mailing. It then checks what the
 * mailing does afterwards through begin, insertMatch, repair_address, apply_single_mail and
 * record_run_date. The generate helper runs these steps in the order OK uses and keeps the
 * Selection that repair_address needs. Some tests call select_recipients directly, which skips
 * drop_placeholders and check_request.
 */
#include "leadsfixture.h"

#include "core/database.h"
#include "recipients/currentmailing.h"
#include "recipients/listgen.h"

using namespace recipients;

namespace {

class ListGenTest : public LeadsTest {
protected:
    // Runs the selection and fills the mailing as OK does; fails on a refusal.
    void generate(GenerateRequest r)
    {
        // The request is taken by value, so drop_placeholders changes only this copy. An ASSERT
        // here returns from generate only: after a failure the test goes on with whatever the
        // mailing held before.
        drop_placeholders(r);
        ASSERT_FALSE(check_request(r).has_value());
        const SelectOutcome out = select_recipients(db(), r);
        // The streamed message is built only when the assertion fails, which is exactly when
        // refusal holds a value, so dereferencing it is sound.
        ASSERT_FALSE(out.refusal.has_value()) << out.refusal->message.toStdString();
        selection = out.selection;
        apply_new_list(current_mailing(), r, out.selection, account_for_table(db(), r.table));
    }
    // The Selection of the last run, which repair_address uses to find the record behind a row.
    Selection selection;
};

TEST_F(ListGenTest, StartsWithFilterPeriodAndExclusion)
{
    struct Case {
        QString value;
        QStringList rows; // message_ids in row order
    };
    // The period is 3/1 to 3/5 and City must start with "Lon", so ann (1) and bob (2) qualify and
    // come out as 2 then 1. The cases show a prefix match that ignores case, drops leading blanks,
    // keeps trailing ones and treats "%" and "_" as plain characters.
    const std::vector<Case> cases = {
        {QStringLiteral("Lon"), {"2", "1"}}, // 3 out of period, 4 unsubscribed despite case and blank, 5 empty
        {QStringLiteral("Lo_"), {"6"}},      // "_" is a letter here, not a wildcard
        {QStringLiteral("  Lon"), {"2", "1"}},
        {QStringLiteral("Lon "), {}}, // trailing blank kept
        {QStringLiteral("%"), {}},
        {QStringLiteral("lon"), {"2", "1"}}, // text compares without regard to case
    };
    for (const Case &c : cases) {
        GenerateRequest r = request();
        r.filters[0] = {QStringLiteral("City"), c.value};
        // No drop_placeholders or check_request here, so only the selection's own rules apply.
        const SelectOutcome out = select_recipients(db(), r);
        ASSERT_FALSE(out.refusal);
        // An empty account is passed, since only the row ids are checked.
        apply_new_list(current_mailing(), r, out.selection, QString());
        EXPECT_EQ(rowIds(), c.rows) << c.value.toStdString();
    }
}

TEST_F(ListGenTest, MailingTextsArraysAndMatchValues)
{
    GenerateRequest r = request();
    r.filters[0] = {QStringLiteral("City"), QStringLiteral("Lon")};
    r.sub_pre = QStringLiteral("Offer");
    r.sub_field = QStringLiteral("Product");
    r.email_pre = QStringLiteral("Dear");
    r.email_field = QStringLiteral("City");
    generate(r);
    CurrentMailing &m = current_mailing();
    // Dates render as M/d/yyyy without leading zeros, and an unsaved mailing gets the fixed name
    // shown.
    EXPECT_EQ(m.texts.betweendate_t, QStringLiteral("3/1/2024 and 3/5/2024"));
    EXPECT_EQ(m.texts.filtersused_t, QStringLiteral("Filter1:City=Lon"));
    EXPECT_EQ(m.texts.mname_t, QStringLiteral("Not yet saved"));
    EXPECT_EQ(m.mail_account_query, QStringLiteral("Sales"));
    EXPECT_EQ(m.mail_list_mode, QStringLiteral("FILTEROROPEN"));
    // The list has eleven entries: the two dates, the subject field and the first-line field, then
    // seven more. Of those seven, only the eighth entry overall, the filter value "Lon", is set.
    EXPECT_EQ(m.match_values, QStringList({"3/1/2024", "3/5/2024", "Product", "City", "", "", "", "Lon", "", "", ""}));
    ASSERT_EQ(m.rows.size(), 2);
    EXPECT_EQ(m.rows[0].mail, QStringLiteral("bob@x.com"));
    EXPECT_EQ(m.rows[0].sub_dyn, QStringLiteral("Ink"));
    EXPECT_EQ(m.rows[0].line_dyn, QStringLiteral("Lonsdale"));
    EXPECT_EQ(m.rows[0].query, QStringLiteral("Sales"));
    EXPECT_EQ(m.rows[0].id, QStringLiteral("0"));
    EXPECT_EQ(m.rows[0].mtbl_id, QStringLiteral(" "));
    // Entry k is the k-th record of the query; row n-k-1 after the top insertions.
    ASSERT_EQ(m.subject_values.size(), 3);
    // There are three values against two rows, and the third is null. Lookups therefore go by
    // message id through subjectValueFor, not by row position.
    EXPECT_EQ(m.subject_values[0].value.toString(), QStringLiteral("Pens"));
    EXPECT_EQ(m.subject_values[0].messageId.toString(), QStringLiteral("1"));
    EXPECT_TRUE(m.subject_values[2].value.isNull());
    EXPECT_EQ(m.subjectValueFor(2).toString(), QStringLiteral("Ink"));
    // A message id given as the text "1.0" resolves to the same record as 1.
    EXPECT_EQ(m.subjectValueFor(QStringLiteral("1.0")).toString(), QStringLiteral("Pens"));
    EXPECT_EQ(m.firstLineValueFor(1).toString(), QStringLiteral("London"));
    // An id with no entry gives a null value, not an empty string.
    EXPECT_TRUE(m.firstLineValueFor(9).isNull());
}

// A new run begins a new mailing from nothing of the last: no account, generator
// settings, per-person values or logged filters of it are left for the new one to take.
TEST_F(ListGenTest, ANewMailingKeepsNothingOfTheLast)
{
    GenerateRequest r = request();
    r.sub_pre = QStringLiteral("Offer");
    r.sub_field = QStringLiteral("Product");
    r.email_pre = QStringLiteral("Dear");
    r.email_field = QStringLiteral("City");
    generate(r);
    CurrentMailing &m = current_mailing();
    ASSERT_EQ(m.mail_account_query, QStringLiteral("Sales"));
    // begun rises by one on each begin, and begin clears every field checked below.
    const int before = m.begun;
    m.begin();
    EXPECT_EQ(m.begun, before + 1);
    EXPECT_TRUE(m.rows.isEmpty());
    EXPECT_TRUE(m.mail_list_mode.isEmpty());
    EXPECT_TRUE(m.mail_account_query.isEmpty());
    EXPECT_TRUE(m.subject_prefix.isEmpty());
    EXPECT_TRUE(m.subject_field.isEmpty());
    EXPECT_TRUE(m.first_line_prefix.isEmpty());
    EXPECT_FALSE(m.subject_generator_on);
    EXPECT_FALSE(m.first_line_generator_on);
    EXPECT_TRUE(m.subject_values.isEmpty());
    EXPECT_TRUE(m.first_line_values.isEmpty());
    EXPECT_TRUE(m.match_values.isEmpty());
    EXPECT_TRUE(m.subjectValueFor(1).isNull()); // ann's "Pens" serves nobody now
}

TEST_F(ListGenTest, PrefixWithoutFieldServesEveryone)
{
    GenerateRequest r = request();
    r.sub_pre = QStringLiteral("Hello");
    r.sub_suf = QStringLiteral("Subject suffix");
    generate(r);
    const CurrentMailing &m = current_mailing();
    // The suffix given in the request is not kept. With no field chosen, rows carry a single blank
    // for both dynamic parts.
    EXPECT_EQ(m.subject_suffix, QString());
    EXPECT_EQ(m.rows[0].sub_dyn, QStringLiteral(" "));
    EXPECT_EQ(m.rows[0].line_dyn, QStringLiteral(" "));
    // With a prefix but no field, every id gets an empty, non-null value, unlike the null that a
    // cleared mailing gives.
    EXPECT_EQ(m.subjectValueFor(6).toString(), QString());
    EXPECT_FALSE(m.subjectValueFor(6).isNull());
    EXPECT_EQ(m.subject_field, QString());
}

TEST_F(ListGenTest, RefusalsInOrder)
{
    struct Case {
        std::function<void(GenerateRequest &)> change;
        QString message;
    };
    // Each case breaks one thing in an otherwise valid request, so the expected message shows
    // which check fires. Equal dates ask for a period, while reversed dates are refused even when
    // the complete list is chosen.
    const std::vector<Case> cases = {
        {[](GenerateRequest &r) { r.table.clear(); }, "Please select table name"},
        {[](GenerateRequest &r) { r.to = r.from; },
         "Please specify the mail-receipt period. If you want to include the complete list,\r\n check the relevant "
         "box in the Direct Mailer to include the complete mailing list."},
        {[](GenerateRequest &r) { std::swap(r.from, r.to); }, "Improper from date"},
        {[](GenerateRequest &r) {
             r.completeList = true;
             std::swap(r.from, r.to);
         },
         "Improper from date"},
        {[](GenerateRequest &r) {
             // A value made only of blanks counts as missing, and the third filter slot is checked
             // as well as the first.
             r.filters[2] = {QStringLiteral("City"), QStringLiteral("  ")};
         },
         "Please enter value"},
    };
    for (const Case &c : cases) {
        GenerateRequest r = request();
        c.change(r);
        const auto refusal = check_request(r);
        ASSERT_TRUE(refusal.has_value()) << c.message.toStdString();
        EXPECT_EQ(refusal->message, c.message);
    }
    GenerateRequest r = request();
    // Column names are checked against Leads by select_recipients, not by check_request. The
    // refusal quotes the name exactly as typed.
    r.filters[0] = {QStringLiteral("City\" OR 1=1 --"), QStringLiteral("x")};
    const SelectOutcome out = select_recipients(db(), r);
    ASSERT_TRUE(out.refusal.has_value());
    EXPECT_EQ(out.refusal->message, QStringLiteral("The field \"City\" OR 1=1 --\" is not a column of Leads."));
}

TEST_F(ListGenTest, DatesAreWholeDaysAndUnreadableOnesAreOutside)
{
    // A time late on the last day still counts, since the period covers whole days.
    addContact(QStringLiteral("late@x.com"), QStringLiteral("Paris"), QStringLiteral("2024-03-05 23:59:59"));
    // An unreadable date falls outside any period, yet the complete list includes it.
    addContact(QStringLiteral("odd@x.com"), QStringLiteral("Paris"), QStringLiteral("sometime in March"));
    GenerateRequest r = request();
    r.filters[0] = {QStringLiteral("City"), QStringLiteral("Paris")};
    generate(r);
    EXPECT_EQ(rowIds(), QStringList({"7"}));
    // The second generate replaces the rows of the first, and the complete list leaves both date
    // entries of match_values empty.
    r.completeList = true;
    generate(r);
    EXPECT_EQ(rowIds(), QStringList({"8", "7"}));
    EXPECT_EQ(current_mailing().match_values.mid(0, 2), QStringList({"", ""}));
    EXPECT_EQ(current_mailing().texts.betweendate_t, QStringLiteral("Complete mailing list"));
}

TEST_F(ListGenTest, OwnEmailColumnIsTheAddress)
{
    // The table's own EMail column wins over lqx_email. People is never registered the way
    // addAccountTable registers Leads, and the test expects no account.
    makeTable(QStringLiteral("People"), {QStringLiteral("EMail")});
    addRow(QStringLiteral("People"), {{QStringLiteral("lqx_email"), QStringLiteral("ignored@x.com")},
                                      {QStringLiteral("EMail"), QStringLiteral("own@x.com")},
                                      {QStringLiteral("lqx_RecDate"), QStringLiteral("2024-03-02 10:00:00")}});
    GenerateRequest r = request();
    r.table = QStringLiteral("People");
    generate(r);
    ASSERT_EQ(current_mailing().rows.size(), 1);
    EXPECT_EQ(current_mailing().rows[0].mail, QStringLiteral("own@x.com"));
    EXPECT_EQ(current_mailing().mail_account_query, QString());
}

// Two records holding the same malformed text are two people: each record gets the
// address typed for its own row, and only that.
TEST_F(ListGenTest, RepairWritesTheRecordOfItsRowOnly)
{
    const qint64 first = addContact(QStringLiteral("bob@xcom"), QStringLiteral("Rome"), QStringLiteral("2024-03-02"));
    const qint64 second = addContact(QStringLiteral("bob@xcom"), QStringLiteral("Rome"), QStringLiteral("2024-03-03"));
    GenerateRequest r = request();
    r.filters[0] = {QStringLiteral("City"), QStringLiteral("Rome")};
    generate(r);
    ASSERT_EQ(rowIds(), (QStringList{QString::number(second), QString::number(first)}));
    // Both rows hold "bob@xcom"; rows[0] is the later record, second.
    EXPECT_TRUE(needs_repair(current_mailing().rows[0].mail));
    EXPECT_FALSE(acceptable_repair(QStringLiteral("bob@xcom")));
    EXPECT_TRUE(acceptable_repair(QStringLiteral(" bob@x.com ")));
    // Blanks around the typed address are trimmed before writing, and only the record behind
    // rows[0] changes.
    repair_address(db(), selection, current_mailing().rows[0].message_id, QStringLiteral(" bob@x.com "));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Leads WHERE message_id = ?", {second}).toString(),
              QStringLiteral("bob@x.com"));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Leads WHERE message_id = ?", {first}).toString(),
              QStringLiteral("bob@xcom"));
    // rows[1] belongs to first, and second keeps its earlier repair.
    repair_address(db(), selection, current_mailing().rows[1].message_id, QStringLiteral("rob@x.com"));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Leads WHERE message_id = ?", {first}).toString(),
              QStringLiteral("rob@x.com"));
    EXPECT_EQ(scalar("SELECT lqx_email FROM Leads WHERE message_id = ?", {second}).toString(),
              QStringLiteral("bob@x.com"));
}

TEST_F(ListGenTest, MatchInsertKeepsTheAccountAsTyped)
{
    GenerateRequest r = request();
    r.filters[0] = {QStringLiteral("City"), QStringLiteral("Lon")};
    generate(r);
    // The apostrophe in the account name is stored as typed.
    const qint64 id = current_mailing().insertMatch(db(), QStringLiteral("Sales' Dept"));
    EXPECT_GT(id, 0);
    EXPECT_EQ(scalar("SELECT ac_name FROM match_tbl WHERE matchid = ?", {id}).toString(),
              QStringLiteral("Sales' Dept"));
    // match_tbl holds a single row here; the concatenation checks the filter value, both dates and
    // the filter field in one read.
    EXPECT_EQ(scalar("SELECT fval1 || '|' || from_dt || '|' || to_dt || '|' || filter1 FROM match_tbl").toString(),
              QStringLiteral("Lon|3/1/2024|3/5/2024|City"));
}

TEST_F(ListGenTest, RunDateIsTheClocksDay)
{
    // The run date goes into lastdate row 2 as M/d/yyyy, and row 1 keeps the value the test
    // expects.
    record_run_date(db(), QDate(2024, 3, 10));
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 2").toString(), QStringLiteral("3/10/2024"));
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 1").toString(), QStringLiteral("8/13/1976"));
}

TEST_F(ListGenTest, SingleMailLeavesArraysAlone)
{
    GenerateRequest r = request();
    generate(r);
    const auto values = current_mailing().subject_values.size();
    const QStringList match = current_mailing().match_values;
    // Switching to one mail sets SINGLE and turns the subject generator off. subject_values and
    // match_values stay as the list run left them, and the date text becomes " and " with nothing
    // on either side.
    apply_single_mail(current_mailing(), r, QStringLiteral("Sales"));
    EXPECT_TRUE(current_mailing().single_mail);
    EXPECT_EQ(current_mailing().mail_list_mode, QStringLiteral("SINGLE"));
    EXPECT_FALSE(current_mailing().subject_generator_on);
    EXPECT_EQ(current_mailing().subject_values.size(), values);
    EXPECT_EQ(current_mailing().match_values, match);
    EXPECT_EQ(current_mailing().texts.betweendate_t, QStringLiteral(" and "));
}

} // namespace
