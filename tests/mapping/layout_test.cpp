#include "mapping/layout.h"

#include <gtest/gtest.h>

using namespace mapping;

TEST(Layout, BodiesDivideIntoEveryPieceEmptyOnesIncluded)
{
    struct Case {
        QString body;
        QString divider;
        QStringList pieces;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "\n", {"a\r", "b\r", ""}},               // a line break at the end gives an empty last piece
        {"\r\nJohn\r\nSmith", "\n", {"\r", "John\r", "Smith"}}, // a leading break keeps an empty first piece
        {"x,,y", ",", {"x", "", "y"}},
        {"  x;y  ", ";", {"x", "y"}},             // outer spaces only are removed
        {"\tx\ty\t", "\t", {"", "x", "y", ""}},   // tabs are no spaces
        {"a\r\n\r\nb", "\n", {"a\r", "\r", "b"}}, // a blank line is a piece of its own
        {"", "\n", {}},
        {"     ", ",", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(divide_body(c.body, c.divider), c.pieces) << c.body.toStdString();
}

TEST(Layout, TheSeparatorListStoresTheTabAsAWord)
{
    const QList<SeparatorEntry> entries = separator_entries();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries.at(0).caption, QStringLiteral("Select separator"));
    EXPECT_TRUE(entries.at(0).layout.isEmpty());
    EXPECT_EQ(entries.at(2).caption, QStringLiteral("Tab"));
    EXPECT_EQ(entries.at(2).divider, QStringLiteral("\t"));
    EXPECT_EQ(entries.at(2).layout, QStringLiteral("Tab"));
    EXPECT_EQ(entries.at(7).caption, QStringLiteral("Semi colon(;)"));
    EXPECT_EQ(entries.at(7).layout, QStringLiteral(";"));
}

TEST(Layout, TheDividedBodyShowsEachPieceWithItsMarker)
{
    EXPECT_EQ(shown_pieces({"a\r", "b\r", ""}, false),
              QStringLiteral("a  <Separator1>\r\nb  <Separator2>\r\n  <Separator3>\r\n"));
    // In a continuous string, line breaks inside a piece leave the shown line only.
    const QStringList pieces{"one\r\ntwo", "three"};
    EXPECT_EQ(shown_pieces(pieces, true), QStringLiteral("onetwo  <Separator1>\r\nthree  <Separator2>\r\n"));
    EXPECT_EQ(pieces.at(0), QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(position_entries(3), (QStringList{"Separator1", "Separator2", "Separator3"}));
    EXPECT_EQ(piece_value(QStringLiteral("Jo\r\nhn\r")), QStringLiteral("John"));
}
