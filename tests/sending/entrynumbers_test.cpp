/*
 * Checks the unsubscribe entry numbers in four ways. It checks how a counter and a format become a
 * number, and how a number is read back to its counter. It checks how addresses are numbered in
 * the database once each, and how the token, the List-Unsubscribe header and the sent date text
 * are built. The fixture helpers read and write the unsub_detail row, whose lasttoken column holds
 * the counter the next number is made from. They also count the unsub_entryno rows that map each
 * address to its number.
 */
#include "support/testhome.h"

#include "core/settings.h"
#include "core/unsubsettings.h"
#include "intake/unsubscribe.h"
#include "platform/lqerror.h"
#include "sending/unsubdata.h"

#include <QDateTime>
#include <limits>
#include <optional>

using namespace sending;

namespace {

class EntryNumbersTest : public TestHome {
protected:
    // Keeps every other field of the stored settings, or of the defaults when no row exists yet,
    // and changes only the format and the counter.
    void setDetail(int noformat, qint64 counter)
    {
        UnsubDetail d = read_unsub_detail(db()).value_or(default_unsub_detail(db()));
        d.noformat = noformat;
        d.lasttoken = counter;
        write_unsub_detail(db(), d);
    }
    QString numberOf(const QString &address) { return entry_number_of(db(), address); }
    // Reads the counter as stored, so a test sees whether a call moved it.
    qint64 counter() { return scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toLongLong(); }
    qint64 rows() { return scalar(QStringLiteral("SELECT count(*) FROM unsub_entryno")).toLongLong(); }
};

TEST_F(EntryNumbersTest, FormatsBuildTheirNumbers)
{
    struct Case {
        int format;
        QString number;
    };
    // The counter 300 in each format. A format outside 0 to 3, such as -1 or 4, gives the same
    // number as format 0.
    const std::vector<Case> cases = {{0, "10300"},    {1, "00300"},  {2, "030001"},
                                     {3, "00030001"}, {-1, "10300"}, {4, "10300"}};
    for (const Case &c : cases)
        EXPECT_EQ(entry_number(c.format, 300), c.number) << c.format;
}

TEST_F(EntryNumbersTest, ANumberGivesBackTheCounterItWasMadeFromWhateverItsFormat)
{
    struct Case {
        QString number;
        std::optional<qint64> counter;
    };
    // Each format's number for 300 reads back as 300. Shapes no format makes, a non-digit and the
    // empty string give no counter. "1099999999999" shows that an eleven-digit counter still reads
    // back.
    const std::vector<Case> cases = {
        {"10300", 300},
        {"00300", 300},
        {"030001", 300},
        {"00030001", 300},
        {"1012345", 12345},
        {"0012345", 12345},
        {"10", {}},
        {"12345", {}},
        {"0300", {}},
        {"000300", {}},
        {"", {}},
        {"10a1", {}},
        {"1099999999999", 99999999999},
        {"0000300", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::entry_counter(c.number), c.counter) << c.number.toStdString();
}

TEST_F(EntryNumbersTest, NewAddressesAreNumberedOnceKnownOnesKeepTheirs)
{
    // Format 2 with the next counter at 300. Ann already holds a number in another format.
    setDetail(2, 300);
    sql(QStringLiteral("INSERT INTO unsub_entryno (email, entryno) VALUES ('Ann@X.com', '10299')"));
    const int added =
        assign_entry_numbers(db(), {QStringLiteral("bob@y.com"), QStringLiteral("  "), QStringLiteral("cy@z.com"),
                                    QStringLiteral("BOB@Y.COM"), QStringLiteral("ann@x.com")});
    EXPECT_EQ(added, 2);
    EXPECT_EQ(numberOf(QStringLiteral("bob@y.com")), QStringLiteral("030001"));
    EXPECT_EQ(numberOf(QStringLiteral("cy@z.com")), QStringLiteral("030101"));
    EXPECT_EQ(numberOf(QStringLiteral("ann@x.com")), QStringLiteral("10299"));
    EXPECT_EQ(counter(), 302);
    EXPECT_EQ(rows(), 3);

    // A second opening of the same list hands out nothing new.
    EXPECT_EQ(assign_entry_numbers(db(), {QStringLiteral(" Bob@y.com ")}), 0);
    // An address found after trimming and ignoring case takes no counter, so the counter stays at
    // 302.
    EXPECT_EQ(counter(), 302);
}

TEST_F(EntryNumbersTest, WithoutASettingsRowTheShippedRowKeepsTheCounter)
{
    // With no settings row, the first call writes the default row, which starts at counter 300 in
    // format 0 ("10300"). The second call goes on from what the first stored, so the counter ends
    // at 302.
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    assign_entry_numbers(db(), {QStringLiteral("a@x.com")});
    assign_entry_numbers(db(), {QStringLiteral("b@x.com")});
    EXPECT_EQ(numberOf(QStringLiteral("a@x.com")), QStringLiteral("10300"));
    EXPECT_EQ(numberOf(QStringLiteral("b@x.com")), QStringLiteral("10301"));
    const auto detail = read_unsub_detail(db());
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->enable_unsub); // requests stay off
    EXPECT_EQ(detail->unsub_keyword, QStringLiteral("UNSUBSCRIBE"));
    EXPECT_EQ(detail->lasttoken, 302);
}

TEST_F(EntryNumbersTest, AFailureMidListHandsOutNothing)
{
    setDetail(0, 300);
    // A trigger refuses the second insert: the first must not stay behind.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON unsub_entryno WHEN NEW.email = 'bad@x.com' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_ANY_THROW(assign_entry_numbers(db(), {QStringLiteral("a@x.com"), QStringLiteral("bad@x.com")}));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(counter(), 300);
}

// A counter edited by hand in the database: one that holds no whole number would count
// from 0 again, one near the end of the numbers would wrap to numbers no reply can name.
// Counting stops before either, with nothing given.
TEST_F(EntryNumbersTest, ACounterThatCannotGoOnGivesNoNumber)
{
    const qint64 end = core::kCounterEnd;
    struct Case {
        const char *what;
        QVariant counter;
        int addresses;
        bool given;
    };
    // For end - 2 the counter can give two numbers, end - 2 and end - 1, after which it stands at
    // end. A third number would need end itself, so asking for three gives none.
    const Case cases[] = {
        {"at the last number", QVariant(std::numeric_limits<qint64>::max()), 1, false},
        {"as text", QVariant(QStringLiteral("abc")), 1, false},
        {"as a fraction", QVariant(310.5), 1, false},
        {"below zero", QVariant(qint64(-4)), 1, false},
        {"with room for two numbers, three asked", QVariant(end - 2), 3, false},
        {"with room for two numbers, two asked", QVariant(end - 2), 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sql(QStringLiteral("DELETE FROM unsub_entryno"));
        setDetail(0, 300);
        // The counter is written through a bound value, so the column can hold the text, fraction
        // or integer each case chooses.
        sql(QStringLiteral("UPDATE unsub_detail SET lasttoken = ?"), {c.counter});
        // Kept as text, so the check after a refusal compares the stored value itself, whatever
        // type it holds.
        const QString stored = scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toString();
        QStringList addresses;
        for (int i = 0; i < c.addresses; ++i)
            addresses << QStringLiteral("a%1@x.com").arg(i);
        if (!c.given) {
            try {
                assign_entry_numbers(db(), addresses);
                ADD_FAILURE() << "numbers were given";
            } catch (const platform::LqError &e) {
                EXPECT_TRUE(e.description().contains(QStringLiteral("No entry number was given")))
                    << e.description().toStdString();
            }
            EXPECT_EQ(rows(), 0);
            EXPECT_EQ(scalar(QStringLiteral("SELECT lasttoken FROM unsub_detail")).toString(), stored);
            continue;
        }
        // Every number given must also read back through the intake, as it would from a reply's
        // subject.
        EXPECT_EQ(assign_entry_numbers(db(), addresses), c.addresses);
        for (const QString &a : addresses) {
            const QString number = numberOf(a);
            // As a reply quotes it, the intake reads it back.
            EXPECT_EQ(intake::entry_number(QStringLiteral("Re: UNSUBSCRIBE ") + number, QStringLiteral("UNSUBSCRIBE")),
                      number);
        }
        EXPECT_EQ(counter(), end);
    }
}

TEST_F(EntryNumbersTest, TokenIsKeywordBlankNumber)
{
    setDetail(0, 300);
    assign_entry_numbers(db(), {QStringLiteral("ann@x.com")});
    // The token is the keyword, a space and the address's number. The lookup ignores the address's
    // case, and an unknown address leaves the number empty.
    EXPECT_EQ(unsub_token(db(), QStringLiteral("ANN@x.com")), QStringLiteral("UNSUBSCRIBE 10300"));
    EXPECT_EQ(unsub_token(db(), QStringLiteral("nobody@x.com")), QStringLiteral("UNSUBSCRIBE "));
    sql(QStringLiteral("DELETE FROM unsub_detail"));
    // Without a settings row, both keyword and number are empty, leaving the lone space.
    EXPECT_EQ(unsub_token(db(), QStringLiteral("ann@x.com")), QStringLiteral(" "));
}

TEST_F(EntryNumbersTest, ListUnsubscribeOnlyWhileRequestsAreHonoured)
{
    // The keyword and the number become the mailto subject, with the space between them written as
    // %20.
    EXPECT_EQ(list_unsubscribe_header(QStringLiteral("news@acme.com"), QStringLiteral("UNSUBSCRIBE"),
                                      QStringLiteral("10300")),
              QStringLiteral("<mailto:news@acme.com?subject=UNSUBSCRIBE%2010300>"));
    UnsubDetail d;
    d.unsub_keyword = QStringLiteral("UNSUBSCRIBE");
    d.enable_unsub = true;
    // Requests count as honoured only with a settings row, enable_unsub set, a non-empty date text
    // and a keyword that is not blank. Each later check takes one of these away.
    EXPECT_TRUE(unsubscribe_requests_honoured(d, QStringLiteral("3/5/2025")));
    EXPECT_FALSE(unsubscribe_requests_honoured(d, QString()));
    EXPECT_FALSE(unsubscribe_requests_honoured(std::nullopt, QStringLiteral("3/5/2025")));
    d.enable_unsub = false;
    EXPECT_FALSE(unsubscribe_requests_honoured(d, QStringLiteral("3/5/2025")));
    d.enable_unsub = true;
    d.unsub_keyword = QStringLiteral(" ");
    EXPECT_FALSE(unsubscribe_requests_honoured(d, QStringLiteral("3/5/2025")));
}

TEST_F(EntryNumbersTest, SentDateIsLocaleFree)
{
    // The default locale is swapped for German and restored at the end. The text must still come
    // out as month/day/year with a 12-hour clock.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(core::sent_date_text(QDateTime(QDate(2002, 1, 10), QTime(9, 0, 0))),
              QStringLiteral("1/10/2002 9:00:00 AM"));
    EXPECT_EQ(core::sent_date_text(QDateTime(QDate(2024, 12, 31), QTime(23, 5, 7))),
              QStringLiteral("12/31/2024 11:05:07 PM"));
    QLocale::setDefault(before);
}

} // namespace
