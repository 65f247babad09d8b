#include "core/addresskey.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressKey, AContactsFieldIsReadForItsMailboxAddress)
{
    const struct {
        QString text;
        QString bare;
    } cases[] = {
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
    for (const auto &c : cases)
        EXPECT_EQ(core::bare_address(c.text), c.bare) << c.text.toStdString();
}

TEST(AddressKey, AddressesAreComparedWithoutCaseAndByTheirDomainsName)
{
    const struct {
        QString a;
        QString b;
        bool same;
    } cases[] = {
        {QStringLiteral("Ann@X.com"), QStringLiteral("ann@x.COM"), true},
        {QStringLiteral("ÅSA@BJØRN.NO"), QStringLiteral("åsa@bjørn.no"), true},
        {QStringLiteral("jörg@bücher.de"), QStringLiteral("JÖRG@XN--BCHER-KVA.DE"), true},
        {QStringLiteral("Ann Lee <ann@x.com>"), QStringLiteral("ann@x.com"), true},
        {QStringLiteral("\"amy@x.com\" <joe@x.com>"), QStringLiteral("amy@x.com"), false},
        {QStringLiteral("asa@x.se"), QStringLiteral("åsa@x.se"), false},
        {QStringLiteral("Ann <ann@xn--i-7iq.ws>"), QStringLiteral("ANN@XN--I-7IQ.WS"), true},
        {QStringLiteral("\"Cy\" <cy@xn--abc.com>"), QStringLiteral("cy@xn--abc.com"), true},
        {QStringLiteral("ann@x.com"), QStringLiteral("ann@x.co"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::same_address(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

} // namespace
