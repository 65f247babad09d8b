/*
 * Checks the vCard import: parse_vcards turns card bytes into a ContactsRead holding Contact
 * values, which map property names such as LastName to text, plus a count of skipped group cards.
 * read_contacts_folder reads every vCard file under a folder and also lists the files and contacts
 * whose cards were cut off, and cut_cards_message turns those two lists into a user message. The
 * tests cover the syntax of versions 2.1, 3.0 and 4.0, preference order, folder order, encodings
 * and joined files, comparing properties through the v helper.
 */
#include "import/vcard.h"
#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace import;

namespace {

// Reads one property by its ASCII name; the tests expect an empty string for properties a card
// lacks.
QString v(const Contact &c, const char *name)
{
    return c.value(QString::fromLatin1(name));
}

TEST(VCard, Version21QuotedPrintableCharsetAndFax)
{
    // N's components are last, first, middle, prefix and suffix, so Dr. in the fourth slot is
    // expected as Title. The name is quoted-printable in the charset it names. The street has a
    // soft break ("=" at a line end) joining two lines and no charset, and is expected as UTF-8.
    // The bare words WORK, FAX and VOICE choose between fax and telephone properties.
    const QByteArray card = "BEGIN:VCARD\r\n"
                            "VERSION:2.1\r\n"
                            "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;Dr.;\r\n"
                            "TEL;WORK;FAX:+49 30 1234\r\n"
                            "TEL;WORK;VOICE:+49 30 1200\r\n"
                            "ADR;WORK;ENCODING=QUOTED-PRINTABLE:;;Haupt=\r\n"
                            "stra=C3=9Fe 5;Berlin;;10115;Germany\r\n"
                            "EMAIL;INTERNET:j@example.org\r\n"
                            "END:VCARD\r\n";
    const ContactsRead read = parse_vcards(card);
    ASSERT_EQ(read.contacts.size(), 1);
    const Contact &c = read.contacts.first();
    EXPECT_EQ(v(c, "LastName"), QStringLiteral("M\u00FCller"));
    EXPECT_EQ(v(c, "FirstName"), QStringLiteral("J\u00FCrgen"));
    EXPECT_EQ(v(c, "Title"), QStringLiteral("Dr."));
    EXPECT_EQ(v(c, "BusinessFaxNumber"), QStringLiteral("+49 30 1234"));
    EXPECT_EQ(v(c, "BusinessTelephoneNumber"), QStringLiteral("+49 30 1200"));
    EXPECT_EQ(v(c, "BusinessAddressStreet"), QStringLiteral("Hauptstra\u00DFe 5"));
    EXPECT_EQ(v(c, "BusinessAddressCity"), QStringLiteral("Berlin"));
    EXPECT_EQ(v(c, "BusinessAddressPostalCode"), QStringLiteral("10115"));
    EXPECT_EQ(v(c, "BusinessAddressCountry"), QStringLiteral("Germany"));
    EXPECT_EQ(v(c, "Email1Address"), QStringLiteral("j@example.org"));
    // The only fax is a work fax, so the home fax stays empty.
    EXPECT_EQ(v(c, "HomeFaxNumber"), QString());
}

TEST(VCard, Version30EscapesGroupsPrefAndFolding)
{
    // A 3.0 card with LF line ends. \, and \; keep a comma or semicolon inside a value. A line
    // starting with a blank continues the previous line with that blank removed, so the folded
    // email joins into one address. The item1. group prefix does not stop EMAIL from matching, and
    // its pref type moves that address ahead of the earlier one.
    const QByteArray card = "BEGIN:VCARD\n"
                            "VERSION:3.0\n"
                            "N:Lee;Ann;B.;;Jr.\n"
                            "FN:Ann Lee\n"
                            "ORG:Lee\\, Hart & Co;Sales\n"
                            "TITLE:Head\\; buyer\n"
                            "EMAIL:folded@exa\n"
                            " mple.org\n"
                            "item1.EMAIL;type=INTERNET;type=pref:pref@example.org\n"
                            "TEL;TYPE=HOME,FAX:111\n"
                            "TEL;TYPE=CELL:222\n"
                            "ADR;TYPE=home:;;1 Elm St\\n2nd floor;Leeds;;LS1;UK\n"
                            "CATEGORIES:Friends,Work\\,Old\n"
                            "CATEGORIES:VIP\n"
                            "X-CUSTOMERID:C-7\n"
                            "END:VCARD\n";
    const ContactsRead read = parse_vcards(card);
    ASSERT_EQ(read.contacts.size(), 1);
    const Contact &c = read.contacts.first();
    EXPECT_EQ(v(c, "CompanyName"), QStringLiteral("Lee, Hart & Co"));
    EXPECT_EQ(v(c, "JobTitle"), QStringLiteral("Head; buyer"));
    EXPECT_EQ(v(c, "Email1Address"), QStringLiteral("pref@example.org"));
    EXPECT_EQ(v(c, "Email2Address"), QStringLiteral("folded@example.org"));
    EXPECT_EQ(v(c, "LastName"), QStringLiteral("Lee"));
    EXPECT_EQ(v(c, "MiddleName"), QStringLiteral("B."));
    EXPECT_EQ(v(c, "Suffix"), QStringLiteral("Jr."));
    // TYPE=HOME,FAX lists its types comma-separated in one parameter and still selects the home
    // fax; the CELL number is expected under OtherTelephoneNumber.
    EXPECT_EQ(v(c, "HomeFaxNumber"), QStringLiteral("111"));
    EXPECT_EQ(v(c, "OtherTelephoneNumber"), QStringLiteral("222"));
    // The escaped \n inside the street becomes ", ".
    EXPECT_EQ(v(c, "HomeAddressStreet"), QStringLiteral("1 Elm St, 2nd floor"));
    EXPECT_EQ(v(c, "HomeAddressCity"), QStringLiteral("Leeds"));
    // The list commas become ", ", the escaped comma stays a plain comma, and the second
    // CATEGORIES line is appended the same way.
    EXPECT_EQ(v(c, "Categories"), QStringLiteral("Friends, Work,Old, VIP"));
    EXPECT_EQ(v(c, "CustomerID"), QStringLiteral("C-7"));

    // Without PREF, card order.
    const ContactsRead two = parse_vcards("BEGIN:VCARD\nVERSION:3.0\nFN:X\nEMAIL:a@b.c\nEMAIL:d@e.f\n"
                                          "EMAIL:g@h.i\nEND:VCARD\n");
    ASSERT_EQ(two.contacts.size(), 1);
    EXPECT_EQ(v(two.contacts.first(), "Email1Address"), QStringLiteral("a@b.c"));
    EXPECT_EQ(v(two.contacts.first(), "Email2Address"), QStringLiteral("d@e.f"));
}

TEST(VCard, Version40WithoutNameTelUriAndGroupsSkipped)
{
    // Four cards. The first is a 4.0 card with only FN, whose TEL values are tel: URIs. Next come
    // a 4.0 KIND:group card and a 3.0 card marked group through X-ADDRESSBOOKSERVER-KIND; both are
    // counted in groups and not imported. The last card's N has only empty components, so FN is
    // used.
    const QByteArray text =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Acme Desk\r\n"
        "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+44-20-7946-0000\r\n"
        "TEL;VALUE=uri;PREF=1;TYPE=work:tel:+44-20-7946-0001;ext=12\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Old team\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Only FN\r\nEND:VCARD\r\n";
    const ContactsRead read = parse_vcards(text);
    EXPECT_EQ(read.groups, 2);
    ASSERT_EQ(read.contacts.size(), 2);
    // With no usable N, the whole FN goes into LastName and FirstName stays empty; FN is not
    // split.
    EXPECT_EQ(v(read.contacts[0], "LastName"), QStringLiteral("Acme Desk"));
    EXPECT_EQ(v(read.contacts[0], "FirstName"), QString());
    // Of the two work numbers the PREF=1 one wins; the tel: scheme is stripped and the ;ext=12
    // parameter is written as " x12".
    EXPECT_EQ(v(read.contacts[0], "BusinessTelephoneNumber"), QStringLiteral("+44-20-7946-0001 x12"));
    EXPECT_EQ(v(read.contacts[1], "LastName"), QStringLiteral("Only FN"));

    // Read alone, the number with the quoted TYPE list "work,voice" still lands in the business
    // telephone, so the quotes do not hide its types.
    const ContactsRead plain = parse_vcards("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n"
                                            "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+44-20-7946-0000\r\nEND:VCARD\r\n");
    ASSERT_EQ(plain.contacts.size(), 1);
    EXPECT_EQ(v(plain.contacts[0], "BusinessTelephoneNumber"), QStringLiteral("+44-20-7946-0000"));
    // Every property is there, empty when the card lacks it.
    EXPECT_EQ(plain.contacts[0].size(), contact_properties().size());
}

TEST(VCard, FolderInPathOrderThenCardOrder)
{
    QTemporaryDir dir;
    // Writes bytes under the temporary folder, creating any subfolder first; the QFile closes when
    // the lambda returns, before reading starts. A failing ASSERT_TRUE here returns only from the
    // lambda.
    auto write = [&](const QString &rel, const QByteArray &bytes) {
        const QString path = dir.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // A minimal 3.0 card with only FN, which the import stores as LastName.
    auto card = [](const char *fn) { return QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:") + fn + "\nEND:VCARD\n"; };
    // Files are written out of order, with an upper-case extension, a subfolder and a .txt file.
    // The expected names show paths read in order (a.VCF, b.vcf, then sub/c.vcf), cards kept in
    // file order, and notes.txt skipped.
    write(QStringLiteral("b.vcf"), card("B1") + card("B2"));
    write(QStringLiteral("a.VCF"), card("A"));
    write(QStringLiteral("sub/c.vcf"), card("C"));
    write(QStringLiteral("notes.txt"), card("X"));
    const ContactsRead read = read_contacts_folder(dir.path());
    QStringList names;
    for (const Contact &c : read.contacts)
        names.append(v(c, "LastName"));
    EXPECT_EQ(names, (QStringList{"A", "B1", "B2", "C"}));

    // A folder that does not exist throws platform::LqError instead of giving an empty result.
    EXPECT_THROW(read_contacts_folder(dir.filePath(QStringLiteral("missing"))), platform::LqError);
}

} // namespace

namespace {

// Writes a byte-order mark, then each QChar's 16-bit code unit as two bytes in the chosen order;
// callers use sliced(2) to drop the mark.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// Each case is one file in a contacts folder, read as the import reads the folder. Every
// property the case does not name must come back empty.
TEST(VCardFolder, CasesFieldByField)
{
    using Fields = QMap<QString, QString>;
    // expected lists only each contact's non-empty properties. cut says whether the file must be
    // listed in cutFiles, and cutContacts holds the cut cards' names in the form first name then
    // last name, as in Ann Lee.
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<Fields> expected;
        bool cut = false;
        QStringList cutContacts = {};
    };
    // One 3.0 card with non-ASCII letters, used in every UTF-16 case so the encoding is the only
    // thing that changes.
    const QString mueller = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\u00FCller;J\u00FCrgen;;;\r\n"
                                           "EMAIL:j@example.de\r\nEND:VCARD\r\n");
    const Fields muellerFields = {{"LastName", QStringLiteral("M\u00FCller")},
                                  {"FirstName", QStringLiteral("J\u00FCrgen")},
                                  {"Email1Address", "j@example.de"}};
    // In 4.0, a lower PREF number comes first and an instance without PREF comes last, so PREF=100
    // still beats the unmarked home number and tel:+1-555-0101 wins the business slot. In 3.0,
    // pref is a flag, with card order inside each group. An AGENT card, whether it follows the
    // property's line or starts on it, gives no contact, and its properties never reach the owner.
    const Case cases[] = {
        {"utf-8 byte-order mark before the first card",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEMAIL:ann@x.org\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"}, {"FirstName", "Ann"}, {"Email1Address", "ann@x.org"}},
          {{"LastName", "Roe"}, {"FirstName", "Bo"}}}},
        // RFC 6350 5.3: PREF=1 is the most preferred, an instance without PREF the least.
        {"4.0 PREF=2 before PREF=1",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
         "EMAIL;TYPE=work:plain@x.org\r\nEMAIL;PREF=2:second@x.org\r\nEMAIL;PREF=1:first@x.org\r\n"
         "TEL;TYPE=work;PREF=2:+1 555 0102\r\nTEL;VALUE=uri;TYPE=work;PREF=1:tel:+1-555-0101\r\n"
         "TEL;TYPE=home:+1 555 0200\r\nTEL;TYPE=home;PREF=100:+1 555 0201\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"},
           {"FirstName", "Ann"},
           {"Email1Address", "first@x.org"},
           {"Email2Address", "second@x.org"},
           {"BusinessTelephoneNumber", "+1-555-0101"},
           {"HomeTelephoneNumber", "+1 555 0201"}}}},
        // RFC 2426: TYPE=pref marks the preferred ones; among them, and among the rest, card order.
        {"3.0 TYPE=pref is a flag",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEMAIL;TYPE=INTERNET:plain@x.org\r\n"
         "EMAIL;TYPE=INTERNET,PREF:p1@x.org\r\nEMAIL;TYPE=pref:p2@x.org\r\n"
         "TEL;TYPE=WORK,VOICE:111\r\nTEL;TYPE=WORK,VOICE,PREF:222\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"},
           {"FirstName", "Ann"},
           {"Email1Address", "p1@x.org"},
           {"Email2Address", "p2@x.org"},
           {"BusinessTelephoneNumber", "222"}}}},
        // vCard 2.1 2.5.1: the agent's card is the value of its owner's AGENT property.
        {"2.1 AGENT with an embedded card",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Barbara\r\nEMAIL;INTERNET:barbara@x.org\r\nAGENT:\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Friday;Fred\r\nEMAIL;INTERNET:fred@x.org\r\nTEL;HOME:999\r\n"
         "END:VCARD\r\nTEL;WORK;VOICE:+1 555 0100\r\nORG:Acme\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Next;Ned\r\nEND:VCARD\r\n",
         {{{"LastName", "Boss"},
           {"FirstName", "Barbara"},
           {"Email1Address", "barbara@x.org"},
           {"BusinessTelephoneNumber", "+1 555 0100"},
           {"CompanyName", "Acme"}},
          {{"LastName", "Next"}, {"FirstName", "Ned"}}}},
        {"2.1 AGENT card starting on the property's line",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Barbara\r\nAGENT:BEGIN:VCARD\r\nN:Friday;Fred\r\n"
         "END:VCARD\r\nEMAIL:barbara@x.org\r\nEND:VCARD\r\n",
         {{{"LastName", "Boss"}, {"FirstName", "Barbara"}, {"Email1Address", "barbara@x.org"}}}},
        // A card cut after an empty AGENT: the cards after it are cards of their own.
        {"card cut after an empty AGENT, then three cards",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nEMAIL;INTERNET:ann@x.org\r\nAGENT:\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Bob\r\nEMAIL;INTERNET:bob@x.org\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Fox;Cy\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Day;Dee;;;\r\nEMAIL:dee@x.org\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"}, {"FirstName", "Ann"}, {"Email1Address", "ann@x.org"}},
          {{"LastName", "Roe"}, {"FirstName", "Bob"}, {"Email1Address", "bob@x.org"}},
          {{"LastName", "Fox"}, {"FirstName", "Cy"}},
          {{"LastName", "Day"}, {"FirstName", "Dee"}, {"Email1Address", "dee@x.org"}}},
         true,
         {"Ann Lee"}},
        {"card cut after an empty AGENT at the end of the file",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nAGENT:\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Bob\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"}, {"FirstName", "Ann"}}, {{"LastName", "Roe"}, {"FirstName", "Bob"}}},
         true,
         {"Ann Lee"}},
        {"card cut inside an agent card on the property's line, then the next card",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nAGENT:BEGIN:VCARD\r\nN:Friday;Fred\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Bob\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"}, {"FirstName", "Ann"}}, {{"LastName", "Roe"}, {"FirstName", "Bob"}}},
         true,
         {"Ann Lee"}},
        {"file cut inside its last card",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nEMAIL:bo@x.org\r\nTEL:12",
         {{{"LastName", "Lee"}, {"FirstName", "Ann"}},
          {{"LastName", "Roe"}, {"FirstName", "Bo"}, {"Email1Address", "bo@x.org"}, {"OtherTelephoneNumber", "12"}}},
         true,
         {"Bo Roe"}},
        {"card without its end, then the next card (files joined)",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nEMAIL:bo@x.org\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n",
         {{{"LastName", "Roe"}, {"FirstName", "Bo"}, {"Email1Address", "bo@x.org"}},
          {{"LastName", "Lee"}, {"FirstName", "Ann"}}},
         true,
         {"Bo Roe"}},
        // vCard 2.1 2.1.3: "=" at a line end is a soft break, which cannot run past the card's end.
        {"quoted-printable value ending in =",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kim;Lea\r\nNOTE;ENCODING=QUOTED-PRINTABLE:first=0D=0Asecond=\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Park;Jo\r\n"
         "ADR;HOME;ENCODING=QUOTED-PRINTABLE:;;Main=\r\n St 1;Town;;;=\r\nEND:VCARD\r\n",
         {{{"LastName", "Kim"}, {"FirstName", "Lea"}},
          {{"LastName", "Park"},
           {"FirstName", "Jo"},
           {"HomeAddressStreet", "Main St 1"},
           {"HomeAddressCity", "Town"}}}},
        {"utf-16 le with byte-order mark", utf16(mueller, true), {muellerFields}},
        {"utf-16 be with byte-order mark", utf16(mueller, false), {muellerFields}},
        {"utf-16 le without byte-order mark", utf16(mueller, true).sliced(2), {muellerFields}},
        {"utf-16 be without byte-order mark", utf16(mueller, false).sliced(2), {muellerFields}},
        // Files joined into one (cat a.vcf b.vcf): each part starts with its own mark.
        {"utf-8 files joined, each with its byte-order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n"
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo;;;\r\nEMAIL:bo@x.org\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"}, {"FirstName", "Ann"}},
          {{"LastName", "Roe"}, {"FirstName", "Bo"}, {"Email1Address", "bo@x.org"}}}},
        {"utf-16 le files joined, each with its byte-order mark",
         utf16(mueller, true) + utf16(mueller, true),
         {muellerFields, muellerFields}},
        // RFC 6350 6.3.1: "\n" in a component is a line break; lines are joined by ", ".
        {"address ending in an escaped line break",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n"
         "ADR;TYPE=work:;;1 Main St\\n;Springfield;IL\\n;62701;USA\r\n"
         "ADR;TYPE=home:;;\\nFlat 2\\n\\n3 Elm Rd\\n;Leeds;;LS1;UK\r\nEND:VCARD\r\n",
         {{{"LastName", "Lee"},
           {"FirstName", "Ann"},
           {"BusinessAddressStreet", "1 Main St"},
           {"BusinessAddressCity", "Springfield"},
           {"BusinessAddressState", "IL"},
           {"BusinessAddressPostalCode", "62701"},
           {"BusinessAddressCountry", "USA"},
           {"HomeAddressStreet", "Flat 2, 3 Elm Rd"},
           {"HomeAddressCity", "Leeds"},
           {"HomeAddressPostalCode", "LS1"},
           {"HomeAddressCountry", "UK"}}}},
    };
    // Each case gets its own temporary folder, so cutFiles can only name this case's file.
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("contacts.vcf"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        // The cut cases show how an unfinished card is handled. An END inside an AGENT closes only
        // the agent's card, so the owner stays open until a new BEGIN or the file's end. That
        // owner, or a card left open at the end, is still imported as far as it was read and named
        // in cutContacts. A soft break before END:VCARD does not swallow the END.
        const ContactsRead read = read_contacts_folder(dir.path());
        EXPECT_EQ(read.contacts.size(), c.expected.size()) << c.name;
        // A count mismatch skips the per-field checks, which pair contacts by index and would
        // otherwise read past the shorter list.
        if (read.contacts.size() != c.expected.size())
            continue;
        // Every name from contact_properties is checked, so a property a case does not list must
        // read as empty, as QMap::value gives for an absent key.
        for (qsizetype i = 0; i < read.contacts.size(); ++i)
            for (const QString &p : contact_properties())
                EXPECT_EQ(read.contacts[i].value(p), c.expected[i].value(p))
                    << c.name << ", contact " << i + 1 << ", " << p.toStdString();
        // cutFiles holds full paths, here only contacts.vcf.
        EXPECT_EQ(read.cutFiles, c.cut ? QStringList{path} : QStringList()) << c.name;
        EXPECT_EQ(read.cutContacts, c.cutContacts) << c.name;
    }
}

TEST(VCardFolder, CutCardsMessageNamesTheFiles)
{
    // No files give no message. With one file the path sits in the sentence, and the wording is
    // singular or plural by the number of contacts. With several files the paths follow the
    // sentence, one per line.
    EXPECT_EQ(cut_cards_message({}, {}), QString());
    EXPECT_EQ(cut_cards_message({QStringLiteral("/c/a.vcf")}, {QStringLiteral("Ann Lee")}),
              QStringLiteral("The file /c/a.vcf holds a card without its end (Ann Lee): what was read of that "
                             "contact was imported."));
    EXPECT_EQ(cut_cards_message({QStringLiteral("/c/a.vcf")}, {QStringLiteral("Ann Lee"), QStringLiteral("Bo Roe")}),
              QStringLiteral("The file /c/a.vcf holds cards without their end (Ann Lee, Bo Roe): what was read of "
                             "those contacts was imported."));
    EXPECT_EQ(cut_cards_message({QStringLiteral("/c/a.vcf"), QStringLiteral("/c/b.vcf")},
                                {QStringLiteral("Ann Lee"), QStringLiteral("Bo Roe")}),
              QStringLiteral("These files hold cards without their end (Ann Lee, Bo Roe): what was read of those "
                             "contacts was imported.\n"
                             "/c/a.vcf\n/c/b.vcf"));
}

} // namespace
