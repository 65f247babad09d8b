/*
 * Tests the sent-mail audit against the AuditFixture database: choosing an account's mails in a
 * period, reading send-time texts, subject and field matching, the filter text, report rows,
 * deletion, the default start date, and sorting the listing. Most tests start from winter(),
 * account Sales from 1 December 2001 to 31 January 2002, in which the fixture already holds mails
 * to bob, cy and ann, and add rows with logMail. audit_list fills a listing that listed_order and
 * listed_mails then read by row number.
 */
#include "auditfixture.h"
#include "platform/clock.h"
#include "platform/sqldb.h"
#include "sending/audit.h"

#include <QSqlQuery>
#include <algorithm>

using namespace sending;

namespace {

class AuditLogic : public AuditFixture {
protected:
    // Both end days count, as the next tests show.
    AuditCriteria winter() const
    {
        AuditCriteria c;
        c.account = QStringLiteral("Sales");
        c.from = QDate(2001, 12, 1);
        c.to = QDate(2002, 1, 31);
        return c;
    }
    static QStringList recipients(const QVector<SentMail> &mails)
    {
        QStringList out;
        for (const SentMail &m : mails)
            out.append(m.to);
        return out;
    }
    // Recipients of audit_select in the order it returns them.
    QStringList listed(const AuditCriteria &c) const { return recipients(audit_select(db(), c)); }
    static AuditCriteria::Filter filter(int index, const QString &field, const QString &value)
    {
        return {index, field, value};
    }
};

TEST_F(AuditLogic, PeriodListsTheAccountsMailsNewestFirstByTheirTimeNotTheirText)
{
    // As text, 12/9/2001 would sort after 1/10/2002; by time bob's 1/10/2002 is newest and ann's
    // 12/9/2001 oldest.
    EXPECT_EQ(listed(winter()),
              (QStringList{QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com"), QStringLiteral("ann@x.com")}));
    EXPECT_EQ(matching_text(db(), winter()), QStringLiteral("1"));
}

TEST_F(AuditLogic, PeriodIncludesBothEndDaysAndNoUnreadableTimes)
{
    // 11:59:59 PM on the last day and midnight on the first day are both inside the period.
    logMail(QStringLiteral("late@x.com"), QStringLiteral("Late"), QStringLiteral("1/31/2002 11:59:59 PM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("iso@x.com"), QStringLiteral("Old form"), QStringLiteral("2001-12-01 00:00:00"),
            QStringLiteral("Sales"));
    // Texts that read as no time, here soon and empty, are left out rather than guessed.
    logMail(QStringLiteral("nodate@x.com"), QStringLiteral("No date"), QStringLiteral("soon"), QStringLiteral("Sales"));
    logMail(QStringLiteral("empty@x.com"), QStringLiteral("No date"), QString(), QStringLiteral("Sales"));
    EXPECT_EQ(listed(winter()),
              (QStringList{QStringLiteral("late@x.com"), QStringLiteral("bob@y.com"), QStringLiteral("cy@z.com"),
                           QStringLiteral("ann@x.com"), QStringLiteral("iso@x.com")}));
    AuditCriteria reversed = winter();
    // With from after to nothing is listed; the ends are not swapped.
    std::swap(reversed.from, reversed.to);
    EXPECT_TRUE(listed(reversed).isEmpty());
}

TEST_F(AuditLogic, EveryFormOfSendTimeIsReadAsTheGeneralParserReadsIt)
{
    // Only the rows below are left, so the comparison covers them alone.
    sql(QStringLiteral("DELETE FROM sentitems_tbl"));
    // Texts of the sending's own form, its near misses, and older forms.
    const QStringList texts = {
        QStringLiteral("1/10/2002 9:00:00 AM"),
        QStringLiteral("1/10/2002 12:00:00 AM"),
        QStringLiteral("1/10/2002 12:30:00 PM"),
        QStringLiteral("12/31/2001 11:59:59 PM"),
        QStringLiteral("1/10/2002 9:00:00 pm"),
        QStringLiteral("01/09/2002 09:05:07 AM"),
        QStringLiteral("1/10/2002  9:00:00 AM"),
        QStringLiteral(" 1/11/2002 9:00:00 AM "),
        QStringLiteral("1/10/2002 9:00:00AM"),
        QStringLiteral("1/10/2002 9:00 AM"),
        QStringLiteral("1/10/2002"),
        QStringLiteral("1/10/02 9:00:00 AM"),
        QStringLiteral("2/30/2002 9:00:00 AM"),
        QStringLiteral("1/10/2002 13:00:00 PM"),
        QStringLiteral("1/10/2002 9:61:00 AM"),
        QStringLiteral("1/10/2002 9:00:00 XM"),
        QStringLiteral("13/10/2002 9:00:00 AM"),
        QStringLiteral("2002-01-12 08:00:00"),
        QStringLiteral("Thu, 10 Jan 2002 10:00:00 +0000"),
        QStringLiteral("soon"),
        QStringLiteral("1/10/2002 9:00:00 AM x"),
        QStringLiteral("1/10/20021 9:00:00 AM"),
    };
    // Recipient r<i> carries the i-th text, so r12 holds 2/30/2002 and r19 holds soon.
    for (int i = 0; i < texts.size(); ++i)
        logMail(QStringLiteral("r%1@x.com").arg(i), QStringLiteral("S"), texts[i], QStringLiteral("Sales"));
    AuditCriteria c = winter();
    // What the general parser makes of each: in the period or not, and in which order.
    struct Expected {
        QDateTime at;
        qint64 sentid;
        QString to;
    };
    QVector<Expected> expected;
    QSqlQuery q = platform::sql::exec(db(), QStringLiteral("SELECT sentid, lqx_to, lqx_sentdate FROM sentitems_tbl"));
    while (q.next()) {
        const QDateTime at = sent_time(q.value(2).toString());
        // The expected list applies sent_time, the general parser, with the same inclusive period.
        if (at.isValid() && at.date() >= c.from && at.date() <= c.to)
            expected.append({at, q.value(0).toLongLong(), q.value(1).toString()});
    }
    std::sort(expected.begin(), expected.end(),
              [](const Expected &a, const Expected &b) { return a.at != b.at ? a.at > b.at : a.sentid > b.sentid; });
    QStringList order;
    for (const Expected &e : expected)
        order.append(e.to);
    // At least ten must read as in the period, so the comparison is not passed by a nearly empty
    // list.
    ASSERT_GE(order.size(), 10);
    EXPECT_EQ(listed(c), order);
    // Some of them, told plainly: 12 AM is midnight, 12:30 PM half past noon.
    const QStringList got = listed(c);
    // Newest first, so 12:30 PM lists before 9:00 AM and midnight after it.
    EXPECT_LT(got.indexOf(QStringLiteral("r2@x.com")), got.indexOf(QStringLiteral("r0@x.com")));
    EXPECT_GT(got.indexOf(QStringLiteral("r1@x.com")), got.indexOf(QStringLiteral("r0@x.com")));
    EXPECT_FALSE(got.contains(QStringLiteral("r12@x.com"))); // February 30th
    EXPECT_FALSE(got.contains(QStringLiteral("r19@x.com"))); // no date at all
    // The list's date column sorts by the same reading.
    for (const SentMail &m : audit_select(db(), c))
        EXPECT_EQ(m.sentKey, sent_time_key(m.sentdate)) << m.sentdate.toStdString();
}

TEST_F(AuditLogic, DeletesElsewhereStillOverwriteWhatTheyDelete)
{
    // Other code deleting from the database still relies on secure_delete, so the audit calls must
    // leave it on.
    sql(QStringLiteral("PRAGMA secure_delete = 1"));
    const AuditCriteria c = winter();
    audit_select(db(), c);
    clear_report_rows(db());
    audit_select(db(), c);
    write_report_rows(db(), true, audit_summary(db(), c, QString(), 3));
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA secure_delete")).toInt(), 1);
}

TEST_F(AuditLogic, TheSubjectPieceIsFoundInAnyCaseBeyondAtoZ)
{
    // Mixed case with non-ASCII letters, and a percent sign that a LIKE pattern would read as a
    // wildcard.
    logMail(QStringLiteral("umlaut@x.com"), QStringLiteral("GRÜSSE aus Köln"), QStringLiteral("1/5/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("percent@x.com"), QStringLiteral("50% off"), QStringLiteral("1/6/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    AuditCriteria c = winter();
    c.subjectContains = QStringLiteral("grüsse");
    EXPECT_EQ(listed(c), QStringList{QStringLiteral("umlaut@x.com")});
    c.subjectContains = QStringLiteral("0% O");
    EXPECT_EQ(listed(c), QStringList{QStringLiteral("percent@x.com")});
    // Were _ a wildcard it would match every subject; taken as itself it matches none.
    c.subjectContains = QStringLiteral("_");
    EXPECT_TRUE(listed(c).isEmpty());
}

TEST_F(AuditLogic, SubjectFieldAndFiltersKeepOnlyTheMatchingMailings)
{
    struct Case {
        const char *name;
        int subcopyIndex;
        QString subcopy;
        AuditCriteria::Filter f1;
        QStringList expected;
        QString matching;
    };
    const QStringList bobAnn{QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com")};
    // subcopyIndex -1 with a typed name and 1 with City pick the subject field; 0 with Select
    // leaves it to filter one.
    const Case cases[] = {
        {"subject field City", 1, QStringLiteral("City"), {}, bobAnn, QStringLiteral("1")},
        {"typed subject field, any case", -1, QStringLiteral("city"), {}, bobAnn, QStringLiteral("1")},
        {"filter City = Leeds", 0, QStringLiteral("Select"), filter(1, QStringLiteral("City"), QStringLiteral("Leeds")),
         bobAnn, QStringLiteral("1")},
        {"filter value compared trimmed", 0, QStringLiteral("Select"),
         filter(1, QStringLiteral("City"), QStringLiteral("  leeds ")), bobAnn, QStringLiteral("1")},
        {"filter City = York",
         0,
         QStringLiteral("Select"),
         filter(1, QStringLiteral("City"), QStringLiteral("York")),
         {},
         QStringLiteral("None")},
        {"quote in a typed field", -1, QStringLiteral("x' OR '1'='1"), {}, {}, QStringLiteral("None")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AuditCriteria c = winter();
        c.subcopyIndex = k.subcopyIndex;
        c.subcopyText = k.subcopy;
        // Only the first filter is set; the other three keep their defaults.
        c.filters[0] = k.f1;
        EXPECT_EQ(listed(c), k.expected);
        EXPECT_EQ(matching_text(db(), c), k.matching);
    }
}

TEST_F(AuditLogic, SubjectWordsAreOneLiteralPieceInAnyCase)
{
    logMail(QStringLiteral("pct@x.com"), QStringLiteral("Save 10% now"), QStringLiteral("1/2/2002 8:00:00 AM"),
            QStringLiteral("Sales"));
    struct Case {
        QString words;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("Offer L"), {QStringLiteral("ann@x.com")}},
        {QStringLiteral("offer l"), {QStringLiteral("ann@x.com")}},
        {QStringLiteral("%"), {QStringLiteral("pct@x.com")}},
        {QStringLiteral("_"), {}},
        {QStringLiteral("Offer Leeds York"), {}},
        {QStringLiteral("Ann's"), {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.words.toStdString());
        AuditCriteria c = winter();
        c.subjectContains = k.words;
        EXPECT_EQ(listed(c), k.expected);
    }
}

TEST_F(AuditLogic, FilterTextBreaksAfterFilterTwoAndTheReportJoinsTheLines)
{
    struct Case {
        std::array<bool, 4> on;
        QString shown;
        QString used;
    };
    const Case cases[] = {
        {{true, true, true, true},
         QStringLiteral("Filter1:a=1,Filter2:b=2\r\nFilter3:c=3,Filter4:d=4"),
         QStringLiteral("Filter1:a=1,Filter2:b=2,Filter3:c=3,Filter4:d=4")},
        {{false, true, false, false}, QStringLiteral("Filter2:b=2\r\n"), QStringLiteral("Filter2:b=2,")},
        {{false, false, true, true},
         QStringLiteral("Filter3:c=3,Filter4:d=4"),
         QStringLiteral("Filter3:c=3,Filter4:d=4")},
        {{true, false, true, false},
         QStringLiteral("Filter1:a=1,Filter3:c=3"),
         QStringLiteral("Filter1:a=1,Filter3:c=3")},
        {{false, false, false, false}, QString(), QString()},
    };
    const QStringList fields{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    for (const Case &k : cases) {
        AuditCriteria c = winter();
        for (int i = 0; i < 4; ++i)
            if (k.on[i])
                c.filters[i] = filter(i + 1, fields[i], QString::number(i + 1));
        const QString shown = shorten_filter_text(build_filter_text(c));
        EXPECT_EQ(shown, k.shown);
        EXPECT_EQ(filters_used_text(shown), k.used);
    }
    AuditCriteria blanks = winter();
    blanks.filters[0] = filter(1, QStringLiteral("City"), QStringLiteral(" Leeds "));
    // The text keeps the value's blanks even though matching trims them.
    EXPECT_EQ(shorten_filter_text(build_filter_text(blanks)), QStringLiteral("Filter1:City= Leeds "));
}

TEST_F(AuditLogic, ReportRowsPerMailThenTheSummaryInOneListing)
{
    // A fixed clock makes gendate 2/3/2002; setFixed({}) restores the real clock so later tests
    // are unaffected.
    platform::Clock::setFixed(QDateTime(QDate(2002, 2, 3), QTime(9, 0)));
    AuditCriteria c = winter();
    const QVector<SentMail> mails = audit_select(db(), c);
    const AuditSummary s = audit_summary(db(), c, QString(), mails.size());
    // The two writes leave the three mail rows and then two rows with no recipient, subject or
    // date; mailgen is the count passed in, 3.
    write_report_rows(db(), true, s);
    write_report_rows(db(), false, s);
    platform::Clock::setFixed({});
    QSqlQuery q =
        platform::sql::exec(db(), QStringLiteral("SELECT sentaccount, mailgen, matching, sentto, sentsubject, "
                                                 "sentdate, gendate FROM printreport_tbl ORDER BY id"));
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < 7; ++i)
            cells.append(q.value(i).toString());
        rows.append(cells.join(QLatin1Char('|')));
    }
    EXPECT_EQ(rows, (QStringList{
                        QStringLiteral("Sales|3|1|bob@y.com|Offer York|1/10/2002 9:00:00 AM|2/3/2002"),
                        QStringLiteral("Sales|3|1|cy@z.com|Re: Price|1/5/2002 8:00:00 AM|2/3/2002"),
                        QStringLiteral("Sales|3|1|ann@x.com|Offer Leeds|12/9/2001 10:00:00 AM|2/3/2002"),
                        QStringLiteral("Sales|3|1||||2/3/2002"),
                        QStringLiteral("Sales|3|1||||2/3/2002"),
                    }));
}

TEST_F(AuditLogic, DeleteIsAllOrNothing)
{
    const qint64 before = scalar("SELECT count(*) FROM sentitems_tbl").toLongLong();
    // The trigger aborts any delete of cy's mail.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON sentitems_tbl WHEN old.lqx_to = 'cy@z.com' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const qint64 ann = scalar("SELECT sentid FROM sentitems_tbl WHERE lqx_to = 'ann@x.com'").toLongLong();
    const qint64 cy = scalar("SELECT sentid FROM sentitems_tbl WHERE lqx_to = 'cy@z.com'").toLongLong();
    // Deleting ann and cy fails on cy, and the count is unchanged, so ann's delete was undone too.
    EXPECT_ANY_THROW(delete_sent_mails(db(), {ann, cy}));
    EXPECT_EQ(scalar("SELECT count(*) FROM sentitems_tbl").toLongLong(), before);
    delete_sent_mails(db(), {ann});
    EXPECT_EQ(scalar("SELECT count(*) FROM sentitems_tbl").toLongLong(), before - 1);
}

TEST_F(AuditLogic, DefaultFromIsRowThreeElseTheInstallationElseToday)
{
    const QDate today(2002, 2, 3);
    // With no lastdate row 3, the installation date is used; with neither, today.
    EXPECT_EQ(audit_default_from(db(), QStringLiteral("3/1/2001"), today), QDate(2001, 3, 1));
    EXPECT_EQ(audit_default_from(db(), QString(), today), today);
    mark_report_date(db(), QDate(2002, 1, 15));
    // The date is stored as month/day/year without leading zeros.
    EXPECT_EQ(scalar("SELECT gendate FROM lastdate WHERE id = 3").toString(), QStringLiteral("1/15/2002"));
    EXPECT_EQ(audit_default_from(db(), QString(), today), QDate(2002, 1, 15));
    sql("DELETE FROM lastdate");
    EXPECT_EQ(audit_default_from(db(), QStringLiteral("3/1/2001"), today), QDate(2001, 3, 1));
    // A dropped table is treated like a missing row, not an error.
    sql("DROP TABLE lastdate");
    EXPECT_EQ(audit_default_from(db(), QString(), today), today);
}

} // namespace

namespace {

class ListedOrder : public AuditLogic {
protected:
    // The recipients of the listing rows in the given order.
    QStringList shown(const QVector<int> &order) const { return recipients(listed_mails(db(), order)); }
};

TEST_F(ListedOrder, TextsCompareInAnyCaseBeyondAtoZAndTiesKeepThePresentOrder)
{
    // Listed newest first: e3, Zed, e2, adam, e1 (then bob, cy, ann of the fixture).
    logMail(QStringLiteral("\u00E9mile@x.com"), QStringLiteral("a"), QStringLiteral("1/11/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("adam@x.com"), QStringLiteral("b"), QStringLiteral("1/12/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("\u00C9MILE@X.COM"), QStringLiteral("c"), QStringLiteral("1/13/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("Zed@x.com"), QStringLiteral("d"), QStringLiteral("1/14/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    logMail(QStringLiteral("\u00C9mile@x.com"), QStringLiteral("e"), QStringLiteral("1/15/2002 9:00:00 AM"),
            QStringLiteral("Sales"));
    ASSERT_EQ(audit_list(db(), winter()), 8);
    const QString e1 = QStringLiteral("\u00E9mile@x.com"), e2 = QStringLiteral("\u00C9MILE@X.COM"),
                  e3 = QStringLiteral("\u00C9mile@x.com");

    // "é" folds to one letter in every case and sorts after "z", as the list compares.
    const QVector<int> up = listed_order(db(), 0, Qt::AscendingOrder, {});
    EXPECT_EQ(shown(up),
              (QStringList{QStringLiteral("adam@x.com"), QStringLiteral("ann@x.com"), QStringLiteral("bob@y.com"),
                           QStringLiteral("cy@z.com"), QStringLiteral("Zed@x.com"), e3, e2, e1}));
    // Descending from an order other than the listing's: the equal ones as they stand.
    const QVector<int> present{2, 4, 0, 1, 3, 5, 6, 7}; // e2, e1, then the listing order
    // Descending still keeps equal rows in the given order, e2, e1, e3, not in the listing's.
    const QVector<int> down = listed_order(db(), 0, Qt::DescendingOrder, present);
    EXPECT_EQ(shown(down),
              (QStringList{e2, e1, e3, QStringLiteral("Zed@x.com"), QStringLiteral("cy@z.com"),
                           QStringLiteral("bob@y.com"), QStringLiteral("ann@x.com"), QStringLiteral("adam@x.com")}));
}

TEST_F(ListedOrder, SendTimesOrderByTheTimeTheyReadAsAndSubjectsByText)
{
    logMail(QStringLiteral("iso@x.com"), QStringLiteral("offer york"), QStringLiteral("2002-01-07 12:00:00"),
            QStringLiteral("Sales"));
    ASSERT_EQ(audit_list(db(), winter()), 4); // bob, iso, cy, ann
    // Column 2 sorts by the time read, so iso's 2002-01-07 falls between cy's 1/5 and bob's 1/10.
    EXPECT_EQ(shown(listed_order(db(), 2, Qt::AscendingOrder, {})),
              (QStringList{QStringLiteral("ann@x.com"), QStringLiteral("cy@z.com"), QStringLiteral("iso@x.com"),
                           QStringLiteral("bob@y.com")}));
    // "Offer York" and "offer york" are equal: bob stays before iso as listed.
    EXPECT_EQ(shown(listed_order(db(), 1, Qt::DescendingOrder, {})),
              (QStringList{QStringLiteral("cy@z.com"), QStringLiteral("bob@y.com"), QStringLiteral("iso@x.com"),
                           QStringLiteral("ann@x.com")}));
}

TEST_F(ListedOrder, RowsAreReadByTheirListingRowAndAMissingRowIsEmpty)
{
    ASSERT_EQ(audit_list(db(), winter()), 3);
    // Row 3 is past the three listed rows.
    const QVector<SentMail> mails = listed_mails(db(), {2, 0, 3});
    ASSERT_EQ(mails.size(), 3);
    EXPECT_EQ(mails[0].to, QStringLiteral("ann@x.com"));
    // sentKey writes the time read from 12/9/2001 10:00:00 AM as yyyyMMddHHmmss.
    EXPECT_EQ(mails[0].sentKey, QStringLiteral("20011209100000"));
    EXPECT_EQ(mails[1].to, QStringLiteral("bob@y.com"));
    EXPECT_EQ(mails[1].subject, QStringLiteral("Offer York"));
    EXPECT_EQ(mails[1].sentdate, QStringLiteral("1/10/2002 9:00:00 AM"));
    // A row not in the listing yields an empty mail with sentid 0.
    EXPECT_EQ(mails[2].sentid, 0);
    EXPECT_TRUE(mails[2].to.isEmpty());
}

} // namespace
