/*
 * Tests the intake parsing engine in two layers. The pure functions split_body, map_separator,
 * mail_fits, piece_number and field_values are driven by case tables built with the field and map
 * helpers. The database runs process_new_mails, apply_mail_format and load_mailids work on
 * accounts, maps and mails made by ParseFixture, and the tests read contact rows and processed
 * marks back afterwards. Triggers that raise SQLite errors make chosen writes fail. This checks
 * that a failed mail leaves neither a contact row nor a mark, and that the next run picks it up.
 */
#include "parsefixture.h"

#include "intake/parsingengine.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

using namespace intake;

namespace {

// The Line separator splits only on CR LF pairs, so multi-line bodies here are joined with this.
const QString kCrLf = QStringLiteral("\r\n");

// Writes the position as Line plus the piece number, the form ParseFixture stores in format_tbl.
// The default fignore is an empty text. That differs from a QVariant() without value, which the
// fit table shows makes a mail not fit.
MapField field(const QString &fname, int piece, bool finclude = true, const QVariant &fignore = QString())
{
    return MapField{fname, QStringLiteral("Line%1").arg(piece), finclude, fignore};
}

// Every in-memory map uses the table name Orders; only subject, separator and fields vary between
// cases.
MailMap map(const QVariant &subject, const QString &seperator, const QList<MapField> &fields)
{
    MailMap m;
    m.table_name = QStringLiteral("Orders");
    m.subject = subject;
    m.seperator = seperator;
    m.fields = fields;
    return m;
}

// ---- split

struct SplitCase {
    // Printed with a failing expectation so the case can be found.
    const char *name;
    // The map's stored separator word or character; map_separator turns it into the text
    // split_body splits on.
    QString seperator;
    QString body;
    QStringList pieces;
};

// The cases show that line, Line and LINE all split on CR LF while a lone LF does not. Tab splits
// on tabs, and any other text is a literal separator compared with case. Pieces keep their spaces,
// a trailing or doubled separator yields an empty piece, an empty body yields no piece, and an
// empty separator leaves the body whole.
TEST(SplitBody, SeparatorWordsAndPieces)
{
    const QList<SplitCase> cases{
        {"line lower case",
         QStringLiteral("line"),
         QStringLiteral("a\r\nb"),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"Line", QStringLiteral("Line"), QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"LINE", QStringLiteral("LINE"), QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"lone LF does not split", QStringLiteral("Line"), QStringLiteral("a\nb\nc"), {QStringLiteral("a\nb\nc")}},
        {"trailing CR LF gives an empty last piece",
         QStringLiteral("Line"),
         QStringLiteral("a\r\nb\r\n"),
         {QStringLiteral("a"), QStringLiteral("b"), QString()}},
        {"two separators give an empty piece",
         QStringLiteral("Line"),
         QStringLiteral("a\r\n\r\nb"),
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"Tab",
         QStringLiteral("Tab"),
         QStringLiteral("a\tb\tc"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"comma",
         QStringLiteral(","),
         QStringLiteral("Ann, Leeds,UK"),
         {QStringLiteral("Ann"), QStringLiteral(" Leeds"), QStringLiteral("UK")}},
        {"body not trimmed",
         QStringLiteral(";"),
         QStringLiteral(" a ; b "),
         {QStringLiteral(" a "), QStringLiteral(" b ")}},
        {"separator compared with case",
         QStringLiteral("x"),
         QStringLiteral("aXbxc"),
         {QStringLiteral("aXb"), QStringLiteral("c")}},
        {"empty body has no piece", QStringLiteral("Line"), QString(), {}},
        {"empty separator: one piece", QString(), QStringLiteral("a,b"), {QStringLiteral("a,b")}},
    };
    // Each separator passes through map_separator first, as the engine does with a map's stored
    // value.
    for (const SplitCase &c : cases)
        EXPECT_EQ(split_body(c.body, map_separator(c.seperator)), c.pieces) << c.name;
}

// ---- test

struct FitCase {
    const char *name;
    QVariant mapSubject;
    QVariant mailSubject;
    QString seperator;
    QList<MapField> fields;
    QString body;
    // Expected result of mail_fits for this map, mail subject and split body.
    bool fits;
};

// The subject must equal the map's subject after trimming and without case, so a full stop or a
// Re: prefix fails, and so does a missing subject. Each field's piece must exist: five fields need
// five pieces. A field with finclude false needs its name in the piece, without case, and every
// ignore text must be present. A null fignore, piece 0, or a map without fields never fits.
TEST(MailFits, SubjectPiecesNamesAndIgnoreTexts)
{
    const QString price = QStringLiteral(" Price request ");
    const QList<MapField> one{field(QStringLiteral("Name"), 1)};
    const QList<MapField> five{field(QStringLiteral("A"), 1), field(QStringLiteral("B"), 2),
                               field(QStringLiteral("C"), 3), field(QStringLiteral("D"), 4),
                               field(QStringLiteral("E"), 5)};
    const QString fourLines = QStringLiteral("1\r\n2\r\n3\r\n4");
    // Ignore texts are joined by @@@; this value holds the two texts Name: and (required).
    const QVariant nameIgnores = QStringLiteral("Name:@@@(required)");
    const QList<FitCase> cases{
        {"subject trimmed, without case", price, QStringLiteral("PRICE REQUEST"), QStringLiteral("Line"), one,
         QStringLiteral("Ann"), true},
        {"subject with a full stop", price, QStringLiteral("Price request."), QStringLiteral("Line"), one,
         QStringLiteral("Ann"), false},
        {"reply subject", price, QStringLiteral("Re: Price request"), QStringLiteral("Line"), one,
         QStringLiteral("Ann"), false},
        {"no mail subject", price, QVariant(), QStringLiteral("Line"), one, QStringLiteral("Ann"), false},
        {"five fields on four pieces", price, price, QStringLiteral("Line"), five, fourLines, false},
        {"five fields on five pieces", price, price, QStringLiteral("Line"), five,
         fourLines + kCrLf + QStringLiteral("5"), true},
        {"trailing CR LF gives one more piece",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("A"), 1), field(QStringLiteral("B"), 2)},
         QStringLiteral("x\r\n"),
         true},
        {"empty body", price, price, QStringLiteral("Line"), one, QString(), false},
        {"Tab splits",
         price,
         price,
         QStringLiteral("Tab"),
         {field(QStringLiteral("B"), 2)},
         QStringLiteral("a\tb"),
         true},
        {"name required and found",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("City"), 1, false)},
         QStringLiteral("city: Leeds"),
         true},
        {"name required and missing",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("City"), 1, false)},
         QStringLiteral("Town: Leeds"),
         false},
        {"ignore texts all found",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("Name"), 1, true, nameIgnores)},
         QStringLiteral("name: Ann (required)"),
         true},
        {"an ignore text missing",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("Name"), 1, true, nameIgnores)},
         QStringLiteral("Name: Ann"),
         false},
        {"ignore text spread over a line break",
         price,
         price,
         QStringLiteral(","),
         {field(QStringLiteral("Name"), 1, true, QStringLiteral("Name:"))},
         QStringLiteral("Na\r\nme: Ann"),
         true},
        {"field row without ignore value",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("Name"), 1, true, QVariant())},
         QStringLiteral("Ann"),
         false},
        {"piece number zero",
         price,
         price,
         QStringLiteral("Line"),
         {field(QStringLiteral("Name"), 0)},
         QStringLiteral("Ann"),
         false},
        {"map without fields", price, price, QStringLiteral("Line"), {}, QStringLiteral("Ann"), false},
    };
    // The body is split with the case's own separator and the map is built from the same one, as
    // in a real run.
    for (const FitCase &c : cases) {
        const MailMap m = map(c.mapSubject, c.seperator, c.fields);
        EXPECT_EQ(mail_fits(m, c.mailSubject, split_body(c.body, map_separator(c.seperator))), c.fits) << c.name;
    }
}

// Piece numbers start at 1: Line0, a non-digit and no digits at all each give -1.
TEST(PieceNumber, DigitsAfterTheWord)
{
    EXPECT_EQ(piece_number(QStringLiteral("Line1")), 1);
    EXPECT_EQ(piece_number(QStringLiteral("Line12")), 12);
    EXPECT_EQ(piece_number(QStringLiteral("Line0")), -1);
    EXPECT_EQ(piece_number(QStringLiteral("Linex")), -1);
    EXPECT_EQ(piece_number(QStringLiteral("Line")), -1);
}

// ---- store values

struct ValueCase {
    const char *name;
    MapField field;
    QString piece;
    QString stored;
};

// field_values applies its steps in a fixed order. It cuts the field name when finclude is false,
// removes ignore texts without case, removes line breaks, and only then trims. Up to 255 UTF-16
// units are kept whole, while longer values are cut to at most 250 units at a character boundary.
// For example, 130 emoji are 260 units and keep 125 emoji, which is 250 units.
TEST(FieldValues, CutsThenLineBreaksThenTrim)
{
    // Exactly at the 255-unit limit, so it is stored uncut.
    const QString long255(255, QLatin1Char('x'));
    const QString long256(256, QLatin1Char('y'));
    const QList<ValueCase> cases{
        {"name cut, colon kept", field(QStringLiteral("City"), 1, false), QStringLiteral("city: Leeds"),
         QStringLiteral(": Leeds")},
        {"colon among the ignore texts", field(QStringLiteral("City"), 1, false, QStringLiteral(":")),
         QStringLiteral("city: Leeds"), QStringLiteral("Leeds")},
        {"ignore texts removed without case",
         field(QStringLiteral("Name"), 1, true, QStringLiteral("Name:@@@(required)")),
         QStringLiteral("name: Ann (required)"), QStringLiteral("Ann")},
        {"apostrophe kept single", field(QStringLiteral("Name"), 1), QStringLiteral("O'Neil"),
         QStringLiteral("O'Neil")},
        {"no ignore texts: trimmed", field(QStringLiteral("Name"), 1), QStringLiteral("  Ann  "),
         QStringLiteral("Ann")},
        {"line breaks removed, then trimmed", field(QStringLiteral("Note"), 1), QStringLiteral(" An\r\nn \r\n"),
         QStringLiteral("Ann")},
        {"255 characters stored whole", field(QStringLiteral("Note"), 1), long255, long255},
        {"256 characters cut to 250", field(QStringLiteral("Note"), 1), long256, long256.left(250)},
        // The cut ends where a character ends: an emoji (two units) across the 250th unit
        // goes whole, and so does a letter with its combining mark.
        {"emoji across the cut", field(QStringLiteral("Note"), 1),
         QString(249, QLatin1Char('x')) + QStringLiteral("\U0001F600") + QString(10, QLatin1Char('y')),
         QString(249, QLatin1Char('x'))},
        {"emoji ending at the cut", field(QStringLiteral("Note"), 1),
         QString(248, QLatin1Char('x')) + QStringLiteral("\U0001F600") + QString(10, QLatin1Char('y')),
         QString(248, QLatin1Char('x')) + QStringLiteral("\U0001F600")},
        {"combining mark after the cut", field(QStringLiteral("Note"), 1),
         QString(249, QLatin1Char('x')) + QStringLiteral("e\u0301") + QString(10, QLatin1Char('y')),
         QString(249, QLatin1Char('x'))},
        {"emoji only", field(QStringLiteral("Note"), 1), QStringLiteral("\U0001F600").repeated(130),
         QStringLiteral("\U0001F600").repeated(125)},
    };
    for (const ValueCase &c : cases) {
        // The piece is passed in directly, so the comma separator here plays no part.
        const MailMap m = map(QStringLiteral("s"), QStringLiteral(","), {c.field});
        // One field and one piece give exactly one stored value.
        const QStringList values = field_values(m, {c.piece});
        EXPECT_EQ(values, QStringList{c.stored}) << c.name;
        // Stored as UTF-8 and read back unchanged: no half character.
        for (const QString &v : values)
            EXPECT_EQ(QString::fromUtf8(v.toUtf8()), v) << c.name;
    }
}

// ---- the engine on the database

class ParsingEngine : public ParseFixture {
protected:
    // Every engine test starts with the Sales account, whose mail table is also named Sales.
    void SetUp() override
    {
        ParseFixture::SetUp();
        sales = addAccount(QStringLiteral("Sales"), QStringLiteral("sales@shop.example"));
    }
    int sales = 0;
};

TEST_F(ParsingEngine, FittingMailBecomesOneContactRowAndIsMarked)
{
    // Fields give name, piece and finclude, so City with finclude false must appear by name in
    // piece 2.
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}, {QStringLiteral("City"), 2, false}});
    // The subject with spaces and lower case still fits the map subject Order. The contact row
    // keeps it untrimmed, as the expectation below shows.
    const qint64 id = addMail(QStringLiteral("Sales"), QStringLiteral(" order "),
                              QStringLiteral("O'Neil\r\nCity: Leeds"), QStringLiteral("pat@example.com"));
    // A mail with another subject fits no map and must stay unmarked.
    addMail(QStringLiteral("Sales"), QStringLiteral("Other"), QStringLiteral("x\r\ny"));

    process_new_mails();

    EXPECT_EQ(rows(QStringLiteral("Orders"),
                   {QStringLiteral("lqx_subject"), QStringLiteral("lqx_RecDate"), QStringLiteral("lqx_email"),
                    QStringLiteral("lqx_status"), QStringLiteral("Name"), QStringLiteral("City")}),
              (QList<QStringList>{{QStringLiteral(" order "), QStringLiteral("2024-03-01 10:00:00"),
                                   QStringLiteral("pat@example.com"), QStringLiteral("new"), QStringLiteral("O'Neil"),
                                   QStringLiteral(": Leeds")}}));
    // A stored mail reads back as -1 and a mail left unprocessed as 0.
    EXPECT_EQ(rows(QStringLiteral("Sales"), {QStringLiteral("message_id"), QStringLiteral("lqx_processed")}),
              (QList<QStringList>{{QString::number(id), QStringLiteral("-1")},
                                  {QString::number(id + 1), QStringLiteral("0")}}));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// One mail that fits two maps of its account goes into both contact tables. Support's mail reaches
// only Tickets, because a map is tried only on mails of its own account, and each mail is marked
// once.
TEST_F(ParsingEngine, TwoMapsOfOneAccountEachGetTheirRowAndOtherAccountsAreNotTried)
{
    const int support = addAccount(QStringLiteral("Support"), QStringLiteral("help@shop.example"));
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Enquiry"),
           {{QStringLiteral("Name"), 1}});
    addMap(QStringLiteral("Leads"), sales, QStringLiteral("Line"), QStringLiteral("Enquiry"),
           {{QStringLiteral("Who"), 1}});
    addMap(QStringLiteral("Tickets"), support, QStringLiteral("Line"), QStringLiteral("Enquiry"),
           {{QStringLiteral("Name"), 1}});
    addMail(QStringLiteral("Sales"), QStringLiteral("Enquiry"), QStringLiteral("Ann"));
    addMail(QStringLiteral("Support"), QStringLiteral("Enquiry"), QStringLiteral("Bob"));

    process_new_mails();

    EXPECT_EQ(rows(QStringLiteral("Orders"), {QStringLiteral("Name")}), (QList<QStringList>{{QStringLiteral("Ann")}}));
    EXPECT_EQ(rows(QStringLiteral("Leads"), {QStringLiteral("Who")}), (QList<QStringList>{{QStringLiteral("Ann")}}));
    EXPECT_EQ(rows(QStringLiteral("Tickets"), {QStringLiteral("Name")}), (QList<QStringList>{{QStringLiteral("Bob")}}));
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 1);
    EXPECT_EQ(countOf(QStringLiteral("Support"), QStringLiteral("WHERE lqx_processed = -1")), 1);
}

// The trigger's ROLLBACK ends the whole run's transaction, so Ann's earlier row is undone too.
TEST_F(ParsingEngine, WhenTheDiskFillsTheUserLearnsThatNotALostSavepoint)
{
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}});
    for (const char *name : {"Ann", "Bob", "Cy"})
        addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QLatin1String(name));
    // SQLite ends the whole transaction on a full disk, as this trigger does on Bob's row.
    sql(QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON Orders WHEN NEW.Name = 'Bob' "
                       "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END"));

    try {
        process_new_mails();
        ADD_FAILURE() << "the run must fail";
    } catch (const platform::LqError &e) {
        // The error keeps SQLite's own message.
        EXPECT_EQ(e.description(), QStringLiteral("database or disk is full"));
    }
    // Nothing half-done: no row, no mark, and no transaction left open.
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 0);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 0);
    // A transaction left open would make the following run fail or write into the rolled-back
    // state.
    EXPECT_FALSE(platform::sql::inTransaction(db()));

    // Room again: the next run takes all three.
    sql(QStringLiteral("DROP TRIGGER full_disk"));
    process_new_mails();
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 3);
}

// The second mail is already marked, so the first run has no map for it and no reason to look at
// it.
TEST_F(ParsingEngine, UnfittingMailStaysUnprocessedUntilANewMapCatchesIt)
{
    addMail(QStringLiteral("Sales"), QStringLiteral("Brochure"), QStringLiteral("Ann\r\nLeeds"));
    addMail(QStringLiteral("Sales"), QStringLiteral("Brochure"), QStringLiteral("Bob\r\nYork"),
            QStringLiteral("b@x.org"), true);
    process_new_mails();
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = 0")), 1);

    // The wizard's save: the new map over every mail of its account, then the usual run.
    addMap(QStringLiteral("Brochures"), sales, QStringLiteral("line"), QStringLiteral("brochure"),
           {{QStringLiteral("Name"), 1}, {QStringLiteral("Town"), 2}});
    // The map name is given padded with spaces and is still found. apply_mail_format reads every
    // mail of the account, including the one already marked, and marks what it stores. The run
    // that follows therefore does not store Ann again.
    apply_mail_format(QStringLiteral(" Brochures "), QStringLiteral("Sales"));
    process_new_mails();

    EXPECT_EQ(rows(QStringLiteral("Brochures"), {QStringLiteral("Name"), QStringLiteral("Town")}),
              (QList<QStringList>{{QStringLiteral("Ann"), QStringLiteral("Leeds")},
                                  {QStringLiteral("Bob"), QStringLiteral("York")}}));
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = 0")), 0);
}

TEST_F(ParsingEngine, ApplyGivesEmptyTextToBodiesWithoutValue)
{
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}});
    // A mail whose body is NULL.
    const qint64 id = addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QVariant());
    // apply_mail_format sets the NULL body to an empty text. An empty body has no piece, so
    // nothing fits and no contact row is written.
    apply_mail_format(QStringLiteral("Orders"), QStringLiteral("Sales"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Sales WHERE message_id = ? AND lqx_body = ''"), {id}).toInt(),
              1);
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 0);
}

// apply_mail_format joins an open transaction instead of committing on its own, so dropping the
// Transaction undoes both the row and the mark.
TEST_F(ParsingEngine, ApplyInsideTheCallersTransactionIsPartOfIt)
{
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}});
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann"));
    {
        platform::sql::Transaction tx(db());
        apply_mail_format(QStringLiteral("Orders"), QStringLiteral("Sales"));
        EXPECT_EQ(countOf(QStringLiteral("Orders")), 1);
        // dropped without commit
    }
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 0);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = 0")), 1);
}

// An unknown map name throws, and so does a table that is not an account mail table. Neither call
// writes a contact row.
TEST_F(ParsingEngine, ApplyRefusesUnknownMapsAndTables)
{
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}});
    EXPECT_THROW(apply_mail_format(QStringLiteral("Nothing"), QStringLiteral("Sales")), platform::LqError);
    // Only account mail tables are read as mails.
    EXPECT_THROW(apply_mail_format(QStringLiteral("Orders"), QStringLiteral("table_list_tbl")), platform::LqError);
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 0);
}

TEST_F(ParsingEngine, ManyMailsAreAllStoredAndMarkedOnceOnly)
{
    // The Tab separator gives Name from piece 1 and Qty from piece 2.
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Tab"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}, {QStringLiteral("Qty"), 2}});
    {
        // One transaction only speeds up adding the mails; the engine run starts after the commit.
        platform::sql::Transaction tx(db());
        for (int i = 0; i < 1500; ++i)
            addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Buyer %1\t%2").arg(i).arg(i % 7));
        tx.commit();
    }

    process_new_mails();
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 1500);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = -1")), 1500);
    // The last mail is number 1499, and 1499 % 7 = 1, so its Qty is the text 1.
    EXPECT_EQ(countOf(QStringLiteral("Orders"), QStringLiteral("WHERE Name = 'Buyer 1499' AND Qty = '1'")), 1);

    // Every mail is already marked, so a second run adds no rows.
    process_new_mails();
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 1500);
}

// RAISE(ABORT) fails only the mark update of Bob's mail. His contact row, already inserted, is
// undone with it, so each mail's row and mark succeed or fail together. The run still finishes: no
// exception escapes, and Ann and Cy are stored.
TEST_F(ParsingEngine, AFailedMailLeavesNeitherRowNorMark)
{
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}});
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann"));
    const qint64 bad = addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Bob"));
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Cy"));
    // The processed mark of the second mail fails after its contact row went in.
    sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF lqx_processed ON Sales WHEN NEW.message_id = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(bad));

    process_new_mails();
    EXPECT_EQ(rows(QStringLiteral("Orders"), {QStringLiteral("Name")}),
              (QList<QStringList>{{QStringLiteral("Ann")}, {QStringLiteral("Cy")}}));
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = 0")), 1);

    // Mended, the next run stores it once.
    sql(QStringLiteral("DROP TRIGGER refuse"));
    process_new_mails();
    // Bob's row comes last in rowid order because it was stored in the later run.
    EXPECT_EQ(rows(QStringLiteral("Orders"), {QStringLiteral("Name")}),
              (QList<QStringList>{{QStringLiteral("Ann")}, {QStringLiteral("Cy")}, {QStringLiteral("Bob")}}));
}

TEST_F(ParsingEngine, MapWhoseFieldIsNoColumnStoresNothing)
{
    addMap(QStringLiteral("Orders"), sales, QStringLiteral("Line"), QStringLiteral("Order"),
           {{QStringLiteral("Name"), 1}});
    // Adds to every map a required field whose name is no column of Orders.
    sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                       "SELECT 'Name = 1, lqx_status', 'Line1', '', -1, table_id, 0 FROM table_list_tbl"));
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann"));
    process_new_mails();
    // A field naming no column of the contact table makes the mail store nothing and stay
    // unmarked.
    EXPECT_EQ(countOf(QStringLiteral("Orders")), 0);
    EXPECT_EQ(countOf(QStringLiteral("Sales"), QStringLiteral("WHERE lqx_processed = 0")), 1);
}

TEST_F(ParsingEngine, AwkwardMapNameIsOneTableName)
{
    // A map name with a double quote, a semicolon and a comment marker.
    const QString name = QStringLiteral("Orders\"; DROP TABLE email_tbl; --");
    addMap(name, sales, QStringLiteral("Line"), QStringLiteral("Order"), {{QStringLiteral("Name"), 1}});
    addMail(QStringLiteral("Sales"), QStringLiteral("Order"), QStringLiteral("Ann"));
    process_new_mails();
    // The whole name works as one quoted table name, and email_tbl is still there afterwards.
    EXPECT_EQ(rows(name, {QStringLiteral("Name")}), (QList<QStringList>{{QStringLiteral("Ann")}}));
    EXPECT_TRUE(platform::sql::tableExists(db(), QStringLiteral("email_tbl")));
}

TEST_F(ParsingEngine, MailIdTableListsTheAccounts)
{
    const int support = addAccount(QStringLiteral("Support"), QStringLiteral("help@shop.example"));
    // load_mailids fills mailid_table from email_tbl. The entries read back here come in the order
    // the accounts were added, with their email, table name and id.
    load_mailids();
    ASSERT_EQ(mailid_table().size(), 2);
    EXPECT_EQ(mailid_table().at(0).email, QStringLiteral("sales@shop.example"));
    EXPECT_EQ(mailid_table().at(0).table_name, QStringLiteral("Sales"));
    EXPECT_EQ(mailid_table().at(1).id, support);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// No account is added, so email_tbl stays empty.
class NoAccount : public ParseFixture {};

TEST_F(NoAccount, RunSaysSoAndWritesNothing)
{
    process_new_mails();
    // With no account, the run posts this single prompt and leaves mailid_table empty.
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Mail ids not yet configured")});
    EXPECT_TRUE(mailid_table().isEmpty());
}

} // namespace
