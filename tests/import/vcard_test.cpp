#include "import/vcard.h"
#include "platform/lqerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace import;

namespace {

QString v(const Contact &c, const char *name)
{
    return c.value(QString::fromLatin1(name));
}

TEST(VCard, Version21QuotedPrintableCharsetAndFax)
{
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
    EXPECT_EQ(v(c, "HomeFaxNumber"), QString());
}

TEST(VCard, Version30EscapesGroupsPrefAndFolding)
{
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
    EXPECT_EQ(v(c, "HomeFaxNumber"), QStringLiteral("111"));
    EXPECT_EQ(v(c, "OtherTelephoneNumber"), QStringLiteral("222"));
    EXPECT_EQ(v(c, "HomeAddressStreet"), QStringLiteral("1 Elm St, 2nd floor"));
    EXPECT_EQ(v(c, "HomeAddressCity"), QStringLiteral("Leeds"));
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
    EXPECT_EQ(v(read.contacts[0], "LastName"), QStringLiteral("Acme Desk"));
    EXPECT_EQ(v(read.contacts[0], "FirstName"), QString());
    EXPECT_EQ(v(read.contacts[0], "BusinessTelephoneNumber"), QStringLiteral("+44-20-7946-0001 x12"));
    EXPECT_EQ(v(read.contacts[1], "LastName"), QStringLiteral("Only FN"));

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
    auto write = [&](const QString &rel, const QByteArray &bytes) {
        const QString path = dir.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto card = [](const char *fn) { return QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:") + fn + "\nEND:VCARD\n"; };
    write(QStringLiteral("b.vcf"), card("B1") + card("B2"));
    write(QStringLiteral("a.VCF"), card("A"));
    write(QStringLiteral("sub/c.vcf"), card("C"));
    write(QStringLiteral("notes.txt"), card("X"));
    const ContactsRead read = read_contacts_folder(dir.path());
    QStringList names;
    for (const Contact &c : read.contacts)
        names.append(v(c, "LastName"));
    EXPECT_EQ(names, (QStringList{"A", "B1", "B2", "C"}));

    EXPECT_THROW(read_contacts_folder(dir.filePath(QStringLiteral("missing"))), platform::LqError);
}

} // namespace
