#include "core/addresskey.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ReadCase {
    QString text;
    QString bare;
};
const std::vector<ReadCase> &readCases()
{
    static const std::vector<ReadCase> cases = {
        {QStringLiteral("ann@x.com"), QStringLiteral("ann@x.com")},
        {QStringLiteral("  ann@x.com "), QStringLiteral("ann@x.com")},
        {QStringLiteral("Ann Lee <ann@x.com>"), QStringLiteral("ann@x.com")},
        {QStringLiteral("\"amy@x.com\" <joe@x.com>"), QStringLiteral("joe@x.com")},
        {QStringLiteral("<ann@x.com>"), QStringLiteral("ann@x.com")},
        {QStringLiteral("\"Lee, Ann\" <ann@x.com>"), QStringLiteral("ann@x.com")},
        {QStringLiteral("o'brien@example.ie"), QStringLiteral("o'brien@example.ie")},
        // Labels IDNA 2008 refuses stay as written, not decoded to an emoji or control characters.
        {QStringLiteral("Ann <ann@xn--i-7iq.ws>"), QStringLiteral("ann@xn--i-7iq.ws")},
        {QStringLiteral("<cy@xn--abc.com>"), QStringLiteral("cy@xn--abc.com")},
        // Not one mailbox: the text as it stands, trimmed.
        {QStringLiteral("ann@x.com; bob@y.com"), QStringLiteral("ann@x.com; bob@y.com")},
        {QStringLiteral(" none "), QStringLiteral("none")},
        {QString(), QString()},
    };
    return cases;
}

struct CompareCase {
    QString a;
    QString b;
    bool same;
};
const std::vector<CompareCase> &compareCases()
{
    static const std::vector<CompareCase> cases = {
        {QStringLiteral("Ann@X.com"), QStringLiteral("ann@x.COM"), true},
        {QStringLiteral("ÅSA@BJØRN.NO"), QStringLiteral("åsa@bjørn.no"), true},
        {QStringLiteral("jörg@bücher.de"), QStringLiteral("JÖRG@XN--BCHER-KVA.DE"), true},
        {QStringLiteral("Ann Lee <ann@x.com>"), QStringLiteral("ann@x.com"), true},
        {QStringLiteral("\"amy@x.com\" <joe@x.com>"), QStringLiteral("amy@x.com"), false},
        {QStringLiteral("asa@x.se"), QStringLiteral("åsa@x.se"), false},
        {QStringLiteral("Ann <ann@xn--i-7iq.ws>"), QStringLiteral("ANN@XN--I-7IQ.WS"), true},
        {QStringLiteral("\"Cy\" <cy@xn--abc.com>"), QStringLiteral("cy@xn--abc.com"), true},
        {QStringLiteral("ann@x.com"), QStringLiteral("ann@x.co"), false},
        // A capital IDNA has no mapping for, in a domain: the domain folded is the one it names.
        {QStringLiteral("ann@\u10A0x.com"), QStringLiteral("ann@\u2D00x.com"), true},
    };
    return cases;
}

// Texts naming no single mailbox whose letters compose into a separator (U+037E into ";"),
// and domains IDNA takes only once folded.
const std::vector<QString> &unusualTexts()
{
    static const std::vector<QString> texts = {
        QStringLiteral("Lee\u037E Ann <ann@x.com>, bob@y.com"),
        QStringLiteral("\"<ann=\u037E@ ]>"),
        QStringLiteral("\u00E4=\"..b,\u00E4x\u037E@"),
        QStringLiteral("ann@x.com\u037E bob@y.com"),
        QStringLiteral("ann@x\u04C0y.com"),
        QStringLiteral("ann@X.COM\u2132"),
    };
    return texts;
}

TEST(AddressKey, AContactsFieldIsReadForItsMailboxAddress)
{
    for (const auto &c : readCases())
        EXPECT_EQ(core::bare_address(c.text), c.bare) << c.text.toStdString();
}

TEST(AddressKey, AddressesAreComparedWithoutCaseAndByTheirDomainsName)
{
    for (const auto &c : compareCases())
        EXPECT_EQ(core::same_address(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

// Keys are compared with keys made from keys (a row's key looked up by another's): a key
// names the same person as the text it was made from.
TEST(AddressKey, AKeyIsItsOwnKey)
{
    QStringList texts(unusualTexts().begin(), unusualTexts().end());
    for (const auto &c : readCases())
        texts << c.text << c.bare;
    for (const auto &c : compareCases())
        texts << c.a << c.b;
    for (const QString &text : texts) {
        const QString key = core::address_key(text);
        EXPECT_EQ(core::address_key(key).toStdString(), key.toStdString()) << text.toStdString();
        EXPECT_TRUE(core::same_address(key, text)) << text.toStdString();
    }
}

} // namespace
