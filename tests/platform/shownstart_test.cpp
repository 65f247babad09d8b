/*
 * Checks that platform::shownStart cuts a value longer than the given length to that many UTF-16
 * units plus an ellipsis, and never leaves half a surrogate pair. It also checks that a list given
 * showStartOfValues draws the cut text while its item keeps the whole string.
 */
#include "platform/shownstart.h"
#include "platform/ui/shownstartdelegate.h"

#include <QListWidget>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

TEST(ShownStart, AValueLongerThanALineShowsItsStartNeverHalfACharacter)
{
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // two code units
    // Worked case: 9 digits, the clef (units 10 and 11) and x make 12 units, and a cut at 10 would
    // split the pair, so only the 9 digits stay. With 8 digits the pair ends at unit 10 and is
    // kept.
    const struct {
        const char *what;
        QString value;
        qsizetype length;
        QString shown;
    } cases[] = {
        {"short", QStringLiteral("Ann Lee"), 10, QStringLiteral("Ann Lee")},
        {"as long as a line", QStringLiteral("0123456789"), 10, QStringLiteral("0123456789")},
        {"longer", QStringLiteral("0123456789A"), 10, QStringLiteral("0123456789") + QChar(0x2026)},
        {"a pair across the end", QStringLiteral("012345678") + clef + QStringLiteral("x"), 10,
         QStringLiteral("012345678") + QChar(0x2026)},
        {"a pair before the end", QStringLiteral("01234567") + clef + QStringLiteral("xy"), 10,
         QStringLiteral("01234567") + clef + QChar(0x2026)},
        {"empty", QString(), 10, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::shownStart(c.value, c.length), c.shown) << c.what;
    const QString huge(3 * 1024 * 1024, QLatin1Char('x'));
    EXPECT_EQ(platform::shownStart(huge), huge.left(platform::kShownLength) + QChar(0x2026));
}

// A list with the delegate draws the start of a long value; its item keeps the value whole.
TEST(ShownStart, AListDrawsTheStartAndKeepsTheValue)
{
    QListWidget list;
    platform::showStartOfValues(&list);
    const QString huge(3 * 1024 * 1024, QLatin1Char('y'));
    list.addItems({QStringLiteral("short"), huge});
    const auto *delegate = qobject_cast<const QStyledItemDelegate *>(list.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->displayText(list.item(0)->text(), QLocale()), QStringLiteral("short"));
    EXPECT_EQ(delegate->displayText(list.item(1)->text(), QLocale()), platform::shownStart(huge));
    // A value that is not a string still passes through the delegate and is shown as its plain
    // number.
    EXPECT_EQ(delegate->displayText(42, QLocale()), QStringLiteral("42"));
    EXPECT_EQ(list.item(1)->text(), huge);
}

} // namespace
