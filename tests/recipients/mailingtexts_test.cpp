/*
 * Tests the text helpers of a mailing. Filter slots are turned into text and read back. Periods
 * are written and read, either as two dates or as the complete list. Installed dates are read in
 * either of two formats, and unreadable text falls back to a given day.
 */
#include "recipients/mailingtexts.h"

#include <gtest/gtest.h>

using namespace recipients;

TEST(MailingTexts, FiltersTextRoundTrip)
{
    struct Case {
        FilterSlots slots;
        QString text;
    };
    // An empty slot is left out but keeps the numbering, so a filter only in the third slot gives
    // "Filter3". Values containing commas, equals signs, colons or apostrophes must come back
    // whole, and four empty slots give an empty text.
    const std::vector<Case> cases = {
        {{FilterSlot{"City", "Lon"}, {}, {"Country", "UK"}, {}}, "Filter1:City=Lon,Filter3:Country=UK"},
        {{FilterSlot{}, {}, {"City", "Lon"}, {}}, "Filter3:City=Lon"},
        {{FilterSlot{"Time", "10:30"}, {}, {}, {}}, "Filter1:Time=10:30"},
        {{FilterSlot{"Note", "a,b=c"}, {"Name", "O'Brien"}, {}, {}}, "Filter1:Note=a,b=c,Filter2:Name=O'Brien"},
        {{}, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(build_filters_text(c.slots), c.text);
        const FilterSlots back = parse_filters_text(c.text);
        // All four slots are compared, including the empty ones, so a filter read back into the
        // wrong slot fails.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(back[i].column, c.slots[i].column) << c.text.toStdString() << " slot " << i;
            EXPECT_EQ(back[i].value, c.slots[i].value) << c.text.toStdString() << " slot " << i;
        }
    }
}

TEST(MailingTexts, PeriodAndDates)
{
    // Dates are written as month/day/year without padding and joined by " and ".
    EXPECT_EQ(period_text(false, QDate(2024, 3, 1), QDate(2024, 12, 25)), QStringLiteral("3/1/2024 and 12/25/2024"));
    EXPECT_EQ(period_text(true, QDate(2024, 3, 1), QDate(2024, 3, 5)), QStringLiteral("Complete mailing list"));
    // Reading ignores the case of "AND" and of "Complete mailing list", and text with no dates
    // around "and" is invalid.
    const Period p = read_period_text(QStringLiteral("3/1/2024 AND 3/5/2024"));
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.from, QDate(2024, 3, 1));
    EXPECT_EQ(p.to, QDate(2024, 3, 5));
    EXPECT_TRUE(read_period_text(QStringLiteral("complete MAILING list")).complete);
    EXPECT_FALSE(read_period_text(QStringLiteral(" and ")).valid);

    const QDate today(2026, 1, 2);
    // "05.03.24" is read as day.month.two-digit year, giving 5 March 2024. Unreadable or empty
    // text returns today.
    EXPECT_EQ(read_installed_date(QStringLiteral("05.03.24"), today), QDate(2024, 3, 5));
    EXPECT_EQ(read_installed_date(QStringLiteral("3/5/2024"), today), QDate(2024, 3, 5));
    EXPECT_EQ(read_installed_date(QStringLiteral("not a date"), today), today);
    EXPECT_EQ(read_installed_date(QString(), today), today);
}
