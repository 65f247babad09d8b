/*
 * Checks that the check run before a mailing and the sender agree on addresses. Each case goes
 * through rows_needing_correction in a one-row list mailing and must be passed or flagged as the
 * table says; any address passed must also be taken by resolveAddress exactly as written. The
 * cases cover dots in the local part, 63 and 64 character labels, hyphens at label ends, a domain
 * without a dot, stray characters, two addresses in one, and punycode and non-ASCII domains.
 */
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "sending/sendqueue.h"

#include <gtest/gtest.h>

using namespace sending;

namespace {

// What the sender does with an address: takes it as it stands, or refuses it.
bool senderTakes(const QString &address)
{
    try {
        // Taken means resolved to the very same text; a rewritten address, as for the non-ASCII
        // domain, counts as refused just like an LqError.
        return platform::resolveAddress(address) == address;
    } catch (const platform::LqError &) {
        return false;
    }
}

bool sentWithoutCorrection(const QString &address)
{
    MailingSpec spec;
    spec.list = true;
    spec.rows.append({address, QStringLiteral("Subject"), QStringLiteral("Dear Ann")});
    // An empty result means the row was not flagged for correction.
    return rows_needing_correction(spec).isEmpty();
}

TEST(AddressCheck, TheCheckBeforeAMailingPassesOnlyWhatTheSenderTakes)
{
    // 63 characters is the longest label the check passes; the 64 character one is flagged.
    const QString label63(63, QLatin1Char('a'));
    const QString label64(64, QLatin1Char('a'));
    const struct {
        QString address;
        bool sendable;
    } cases[] = {
        {QStringLiteral("ann@x.com"), true},
        {QStringLiteral("john.smith@x.com"), true},
        {QStringLiteral("a_b-c@mail.x-y.com"), true},
        {QStringLiteral("ann@") + label63 + QStringLiteral(".com"), true},
        {QStringLiteral("john..smith@x.com"), false},
        {QStringLiteral(".ann@x.com"), false},
        {QStringLiteral("ann.@x.com"), false},
        {QStringLiteral("ann@") + label64 + QStringLiteral(".com"), false},
        {QStringLiteral("ann@x..com"), false},
        {QStringLiteral("ann@-x.com"), false},
        {QStringLiteral("ann@x-.com"), false},
        {QStringLiteral("ann@xcom"), false},
        {QStringLiteral("ann@x.c>m"), false},
        {QStringLiteral("ann@x.com;bob@x.com"), false},
        {QStringLiteral("ann+news@x.com"), true},
        {QStringLiteral("o'brien@x.ie"), true},
        {QStringLiteral("jorg@xn--bcher-kva.de"), true},
        // Labels IDNA 2008 refuses, taken as they stand.
        {QStringLiteral("ann@xn--i-7iq.ws"), true},
        {QStringLiteral("cy@xn--abc.com"), true},
        {QStringLiteral("jorg@b\u00fccher.de"), false}, // the sender would take its ASCII form instead
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sentWithoutCorrection(c.address), c.sendable) << c.address.toStdString();
        // Nothing the check passes is refused when the mail goes out.
        if (sentWithoutCorrection(c.address)) {
            EXPECT_TRUE(senderTakes(c.address)) << c.address.toStdString();
        }
    }
}

} // namespace
