/*
 * Tests the core checks for names, reserved words, mail addresses and FTP names as tables of
 * inputs, each paired with the answer it should get. Every failure reports the input that caused
 * it. The name check also changes its argument, so its table also holds what the variable must
 * read after the call.
 */
#include "core/checks.h"

#include <gtest/gtest.h>

namespace {

// The third field is what the variable must hold after valid_name returns. The cases show that
// spaces around a name come off even when the name is refused, as three spaces leave an empty
// string. A leading tab stays.
struct NameCase {
    const char *input;
    bool valid;
    const char *leftInVariable;
};

TEST(ValidName, AcceptsLetterThenLettersDigitsUnderscore)
{
    const NameCase cases[] = {
        {"  Orders_2002 ", true, "Orders_2002"},
        {"a", true, "a"},
        {"Z9_", true, "Z9_"},
        {"2002Orders", false, "2002Orders"},
        {"_Orders", false, "_Orders"},
        {"Order-Form", false, "Order-Form"},
        {"Order Form", false, "Order Form"},
        {"", false, ""},
        {"   ", false, ""},
        {"Caf\xc3\xa9", false, "Caf\xc3\xa9"},
        {"\tOrders", false, "\tOrders"},
    };
    for (const auto &c : cases) {
        QString name = QString::fromUtf8(c.input);
        EXPECT_EQ(core::valid_name(name), c.valid) << c.input;
        EXPECT_EQ(name, QString::fromUtf8(c.leftInVariable)) << c.input;
    }
}

TEST(IsReservedWord, MatchesTheListWithoutRegardToCase)
{
    // Case is ignored but a trailing space is not: "DATE" is a match and "DATE " is not.
    const std::pair<const char *, bool> cases[] = {
        {"Select", true},     {"select", true}, {"DATE", true},    {"position", true}, {"yesno", true},
        {"TEEESINGLE", true}, {"to", true},     {"counter", true}, {"Surname", false}, {"IEEESINGLE", false},
        {"DATE ", false},     {"", false},      {"Orders", false},
    };
    for (const auto &[word, reserved] : cases)
        EXPECT_EQ(core::is_reserved_word(QString::fromLatin1(word)), reserved) << word;
}

TEST(ValidEmail, FollowsTheCharacterRules)
{
    // Each refused case breaks one rule: no name before the "@", a second "@", a space on either
    // side, an empty label before the dot, or a domain without a dot.
    const std::pair<const char *, bool> cases[] = {
        {"sales@acme.com", true},
        {"@acme.com", false},
        {"a@b.co", true},
        {"a@b@acme.com", false}, // two "@"
        {"jo hn@acme.com", false},
        {"jo+hn@acme.com", true},
        {"o'brien@acme.com", true},
        {"john@ac me.com", false},
        {"john@acme.c m", false},
        {"john@.com", false},
        {"john@acme", false},
        {"john.smith-2@acme.com", true},
        {"jorg@xn--bcher-kva.de", true},
        {"", false},
    };
    for (const auto &[address, valid] : cases)
        EXPECT_EQ(core::valid_email(QString::fromLatin1(address)), valid) << address;
}

TEST(ValidEmail, NoControlCharacterOrQuoteAnywhere)
{
    const QString base = QStringLiteral("sales@acme.com");
    const QChar refused[] = {QChar(u'\n'), QChar(u'\r'), QChar(u'\t'), QChar(u'\0'),
                             QChar(u'"'),  QChar(0x7f),  QChar(0x85),  QChar(0x2028)};
    // At the end, inside the last four, and before them.
    for (const QChar c : refused) {
        // The base has 14 characters, so the places are 14 (the end), 13 (before the last "m"), 11
        // (before "com") and 3 (inside "sales"). These cover both sides of the "@".
        for (const int at : {int(base.size()), int(base.size()) - 1, int(base.size()) - 3, 3}) {
            QString address = base;
            address.insert(at, c);
            EXPECT_FALSE(core::valid_email(address)) << int(c.unicode()) << " at " << at;
        }
    }
    // "'" and "`" are letters of the name before the "@", never of the domain.
    for (const QChar c : {QChar(u'\''), QChar(u'`')}) {
        for (const int at : {int(base.size()), int(base.size()) - 1, int(base.size()) - 3}) {
            QString address = base;
            address.insert(at, c);
            EXPECT_FALSE(core::valid_email(address)) << int(c.unicode()) << " at " << at;
        }
        QString address = base;
        // At place 3 the character falls inside "sales", before the "@", so the address is
        // expected to pass.
        EXPECT_TRUE(core::valid_email(address.insert(3, c))) << int(c.unicode());
    }
    EXPECT_TRUE(core::valid_email(base));
}

TEST(ValidFtpName, LettersDigitsSpaceUnderscoreHyphenAndDot)
{
    struct Case {
        const char *name;
        bool valid;
    };
    // An empty name is expected to pass here, unlike in the name and address checks above.
    const Case cases[] = {
        {"index.htm", true}, {"img.old", true}, {"cgi-bin", true}, {"my-page.htm", true},  {"my folder", true},
        {"img_01", true},    {"", true},        {"a/b", false},    {"a\\b", false},        {"~home", false},
        {"a\tb", false},     {"a:b", false},    {"a*b", false},    {"caf\xc3\xa9", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::valid_ftp_name(QString::fromUtf8(c.name)), c.valid) << c.name;
}

} // namespace
