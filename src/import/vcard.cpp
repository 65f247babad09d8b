/*
 * Reads vCard files into flat contact records keyed by the names of contact_properties.
 * parse_vcards strips a byte-order mark or converts UTF-16, unfold turns the bytes into logical
 * lines, parseLine splits each line into a Property with an upper-case name, parameters, types and
 * a charset-decoded value, and toContact picks the preferred property of each kind into the
 * record. Group cards are only counted, and cards whose end is missing are kept as far as they
 * were read and reported through cutCards and cutContacts. read_contacts_folder runs parse_vcards
 * over every .vcf file below a folder and adds the results together.
 */
#include "import/vcard.h"

#include "import/textreader.h"
#include "platform/gmimesupport.h"
#include "platform/lqerror.h"
#include "platform/textfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gmime/gmime.h>

namespace import {

namespace {

// One parsed content line of a card. toContact reads only name, types, value and prefRank; params
// holds everything parseLine found, such as ENCODING and CHARSET, and is used while the line is
// parsed.
struct Property {
    QByteArray name;                             // upper case, group prefix dropped
    QHash<QByteArray, QList<QByteArray>> params; // upper-case names; values as given
    QList<QByteArray> types;                     // upper case, from TYPE= and 2.1 bare types
    QString value;                               // decoded, escapes still in
    // Holds the smallest rank seen across PREF= and TYPE=pref, kept by setPrefRank.
    int prefRank = 0;                            // 0 none; 1..100, 1 most preferred
};

QByteArray upper(const QByteArray &b)
{
    return b.toUpper();
}

// Matches anywhere in the head, so both ENCODING=QUOTED-PRINTABLE and the bare 2.1 word count.
bool isQuotedPrintable(const QByteArray &head)
{
    return head.toUpper().contains("QUOTED-PRINTABLE");
}

// Used by unfold to stop a quoted-printable continuation; case and surrounding spaces are ignored,
// so " end:vcard " matches too.
bool isCardBoundary(const QByteArray &line)
{
    const QByteArray t = line.trimmed().toUpper();
    return t == "END:VCARD" || t == "BEGIN:VCARD";
}

// Logical lines: folded lines joined, and quoted-printable soft breaks of 2.1 undone.
QList<QByteArray> unfold(const QByteArray &bytes)
{
    // Splits at every CR, LF or CRLF. The index runs one past the end so that trailing text
    // without a final break still becomes a line.
    QList<QByteArray> physical;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes.at(i) == '\n' || bytes.at(i) == '\r') {
            physical.append(bytes.mid(start, i - start));
            // Files joined into one keep each file's byte-order mark before its first card.
            if (physical.last().startsWith("\xEF\xBB\xBF"))
                physical.last().remove(0, 3);
            // A CRLF is one break: skipping its LF here keeps it from adding an empty physical
            // line.
            if (i < bytes.size() && bytes.at(i) == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < physical.size(); ++i) {
        const QByteArray &line = physical.at(i);
        // A line starting with a space or tab continues the previous logical line, minus that one
        // character, e.g. "NOTE:ab" then " cd" gives "NOTE:abcd". A folded line with nothing
        // before it is kept as a line of its own.
        if (!lines.isEmpty() && !line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            lines.last().append(line.mid(1));
            continue;
        }
        // Blank lines are dropped rather than kept, so they never break a fold: a continuation
        // after one still joins the last kept line.
        if (line.isEmpty())
            continue;
        lines.append(line);
        // A quoted-printable value continues while its line ends in a soft break, but
        // never over the card's end (some writers end a value in "=").
        const qsizetype colon = line.indexOf(':');
        // Only the text before the first colon is searched, so the word in a value does not start
        // a join. Each join chops the trailing "=" and appends the next physical line as it is,
        // e.g. "NOTE;ENCODING=QUOTED-PRINTABLE:ab=" then "cd" gives "...:abcd".
        if (colon > 0 && isQuotedPrintable(line.left(colon))) {
            while (lines.last().endsWith('=') && i + 1 < physical.size() && !isCardBoundary(physical.at(i + 1))) {
                lines.last().chop(1);
                lines.last().append(physical.at(++i));
            }
        }
    }
    return lines;
}

// Decodes the whole value in a single GMime step call with fresh state, then truncates the buffer
// to the byte count GMime reports as written.
QByteArray quotedPrintableDecode(const QByteArray &in)
{
    QByteArray out(in.size() + 4, Qt::Uninitialized);
    int state = 0;
    guint32 save = 0;
    const size_t n =
        g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char *>(in.constData()), size_t(in.size()),
                                           reinterpret_cast<unsigned char *>(out.data()), &state, &save);
    out.truncate(qsizetype(n));
    return out;
}

// Values with no charset, or with UTF-8 or US-ASCII, go straight to platform::decodeText. Any
// other charset is converted to UTF-8 with g_convert under GMime's iconv name for it; when that
// fails the error is dropped and decodeText is used as well.
QString toUnicode(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty() && charset.compare("utf-8", Qt::CaseInsensitive) != 0 &&
        charset.compare("us-ascii", Qt::CaseInsensitive) != 0) {
        platform::ensureGMime();
        gsize written = 0;
        GError *error = nullptr;
        char *converted = g_convert(bytes.constData(), bytes.size(), "UTF-8",
                                    g_mime_charset_iconv_name(charset.constData()), nullptr, &written, &error);
        if (converted) {
            const QString text = QString::fromUtf8(converted, qsizetype(written));
            g_free(converted);
            return text;
        }
        g_clear_error(&error);
    }
    return platform::decodeText(bytes);
}

// Splits at sep outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char sep)
{
    // Quote characters stay in the parts, and an unmatched quote makes the rest of the text one
    // part. At least one part is always returned, so head.first() in parseLine is valid even for
    // empty input.
    QList<QByteArray> parts;
    QByteArray cur;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == sep && !quoted) {
            parts.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    parts.append(cur);
    return parts;
}

// Keeps the most preferred, lowest non-zero rank seen, e.g. PREF=3 followed by TYPE=pref leaves 1.
void setPrefRank(Property *prop, int rank)
{
    if (prop->prefRank == 0 || rank < prop->prefRank)
        prop->prefRank = rank;
}

// Returns false, and the caller skips the line, when there is no colon outside quotes or the line
// starts with one. unicodeFile means the bytes were converted from UTF-16, which changes how
// CHARSET applies below.
bool parseLine(const QByteArray &line, Property *prop, bool unicodeFile)
{
    // The value starts after the first colon outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    const QList<QByteArray> head = splitOutsideQuotes(line.left(colon), ';');
    // A group prefix is dropped by keeping only what follows the last dot, e.g. "item1.TEL"
    // becomes "TEL".
    QByteArray name = upper(head.first().trimmed());
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    prop->name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray &p = head.at(i);
        const qsizetype eq = p.indexOf('=');
        // A parameter without "=" is a 2.1 bare word and is taken as a TYPE value, e.g.
        // ";HOME;VOICE" gives the types HOME and VOICE, unless it names an encoding below.
        const QByteArray pname = upper((eq < 0 ? QByteArray("TYPE") : p.left(eq)).trimmed());
        QByteArray pvalue = (eq < 0 ? p : p.mid(eq + 1)).trimmed();
        QList<QByteArray> values;
        // Values are split twice, first at commas outside quotes and then each unquoted value
        // again at commas, so TYPE=work,voice and TYPE="work,voice" both give the types WORK and
        // VOICE.
        for (QByteArray v : splitOutsideQuotes(pvalue, ',')) {
            v = v.trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            // A quoted list ("work,voice") holds several values.
            for (const QByteArray &w : v.split(','))
                values.append(w.trimmed());
        }
        // 2.1 bare words that are not types.
        if (eq < 0) {
            // The whole trimmed bare word is compared, so ";QUOTED-PRINTABLE" lands in ENCODING as
            // if written in full and never becomes a type.
            const QByteArray word = upper(pvalue);
            if (word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" || word == "7BIT") {
                prop->params[QByteArrayLiteral("ENCODING")].append(word);
                continue;
            }
        }
        prop->params[pname].append(values);
        if (pname == "TYPE")
            for (const QByteArray &v : values)
                prop->types.append(upper(v));
        if (pname == "PREF") {
            // RFC 6350 5.3: 1 to 100, lower is more preferred.
            bool ok = false;
            const int rank = values.isEmpty() ? 0 : values.first().toInt(&ok);
            // A PREF that is not a number or lies outside 1..100 counts as rank 1, the most
            // preferred: PREF=2 gives 2, while PREF=0 or PREF=abc give 1.
            setPrefRank(prop, ok && rank >= 1 && rank <= 100 ? rank : 1);
        }
    }
    // 2.1 and 3.0: TYPE=pref is a flag, the most preferred of its kind.
    if (prop->types.contains("PREF"))
        setPrefRank(prop, 1);

    // Quoted-printable decoding comes before the charset conversion because the decoded bytes are
    // what is in the named charset.
    QByteArray raw = line.mid(colon + 1);
    const QList<QByteArray> enc = prop->params.value("ENCODING");
    if (!enc.isEmpty() && upper(enc.first()) == "QUOTED-PRINTABLE")
        raw = quotedPrintableDecode(raw);
    // In a UTF-16 file only quoted-printable bytes are in the named charset.
    const QList<QByteArray> cs = prop->params.value("CHARSET");
    const bool rawBytes = enc.isEmpty() || upper(enc.first()) != "QUOTED-PRINTABLE";
    // For example, in a UTF-16 file CHARSET=ISO-8859-1 on a plain value is ignored, while with
    // ENCODING=QUOTED-PRINTABLE the decoded bytes are converted from ISO-8859-1. An empty charset
    // makes toUnicode use decodeText.
    prop->value = toUnicode(raw, cs.isEmpty() || (unicodeFile && rawBytes) ? QByteArray() : cs.first());
    return true;
}

// Splits a structured value at unescaped sep; escapes are kept for unescape().
QStringList splitEscaped(const QString &value, QChar sep)
{
    // A backslash and the character after it are copied together and never split at, so "a\;b;c"
    // gives "a\;b" and "c". A lone trailing backslash stays plain text, and at least one part is
    // always returned.
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            cur.append(c);
            cur.append(value.at(++i));
        } else if (c == sep) {
            parts.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    parts.append(cur);
    return parts;
}

// \, \; \\ and \n; line breaks inside a value join its lines with ", " so that it stays one
// line (a break at either end, or an empty line, adds nothing).
QString unescape(const QString &value)
{
    // For example, "12 Main St\nSuite 4\n" gives "12 Main St, Suite 4". Any other escaped
    // character stands for itself, so "\," gives "," and "\\" one backslash, and each line is
    // trimmed before joining.
    QStringList lines;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            if (n == QLatin1Char('n') || n == QLatin1Char('N')) {
                lines.append(cur);
                cur.clear();
            } else {
                cur.append(n);
            }
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            lines.append(cur);
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    lines.append(cur);
    QStringList kept;
    for (const QString &line : lines)
        if (const QString t = line.trimmed(); !t.isEmpty())
            kept.append(t);
    return kept.join(QLatin1String(", "));
}

// Missing trailing components read as empty, e.g. an N value of "Lee;Ann" gives an empty
// MiddleName, Title and Suffix.
QString component(const QStringList &parts, int i)
{
    return i < parts.size() ? unescape(parts.at(i)) : QString();
}

// Its values index the prefix and addressDone arrays in toContact, so the order must stay Work,
// Home, Other. WORK wins when a property is typed both WORK and HOME.
enum class Place { Work, Home, Other };
Place placeOf(const Property &p)
{
    if (p.types.contains("WORK"))
        return Place::Work;
    if (p.types.contains("HOME"))
        return Place::Home;
    return Place::Other;
}

// Most preferred first (PREF=1 before PREF=2 before none), card order otherwise.
QList<const Property *> ordered(QList<const Property *> props)
{
    // Properties without a rank sort as 101, after every valid rank, and stable_sort keeps card
    // order among equal ranks; e.g. TEL, TEL;PREF=2, TEL;PREF=1 come out as PREF=1, PREF=2, then
    // the one without a rank.
    auto rank = [](const Property *p) { return p->prefRank == 0 ? 101 : p->prefRank; };
    std::stable_sort(props.begin(), props.end(),
                     [&](const Property *a, const Property *b) { return rank(a) < rank(b); });
    return props;
}

// Every contact property is first inserted empty so that each key is always present. Single fields
// then take the first property after ordering, which is the most preferred one.
Contact toContact(const QList<Property> &props)
{
    Contact c;
    for (const QString &name : contact_properties())
        c.insert(name, QString());
    auto all = [&](const char *name) {
        QList<const Property *> out;
        for (const Property &p : props)
            if (p.name == name)
                out.append(&p);
        return ordered(out);
    };

    const QList<const Property *> n = all("N");
    bool haveName = false;
    // Only the first N after ordering is read. haveName turns true when any of its five components
    // is non-empty, so an N made only of semicolons counts as no name.
    if (!n.isEmpty()) {
        const QStringList parts = splitEscaped(n.first()->value, QLatin1Char(';'));
        c[QStringLiteral("LastName")] = component(parts, 0);
        c[QStringLiteral("FirstName")] = component(parts, 1);
        c[QStringLiteral("MiddleName")] = component(parts, 2);
        c[QStringLiteral("Title")] = component(parts, 3);
        c[QStringLiteral("Suffix")] = component(parts, 4);
        for (int i = 0; i < 5; ++i)
            haveName = haveName || !component(parts, i).isEmpty();
    }
    // Without a usable N, the whole formatted name goes into LastName, e.g. FN:Ann Lee gives
    // LastName "Ann Lee" and an empty FirstName.
    if (!haveName)
        if (const QList<const Property *> fn = all("FN"); !fn.isEmpty())
            c[QStringLiteral("LastName")] = unescape(fn.first()->value);
    if (const auto t = all("TITLE"); !t.isEmpty())
        c[QStringLiteral("JobTitle")] = unescape(t.first()->value);
    if (const auto o = all("ORG"); !o.isEmpty())
        c[QStringLiteral("CompanyName")] = component(splitEscaped(o.first()->value, QLatin1Char(';')), 0);
    if (const auto id = all("X-CUSTOMERID"); !id.isEmpty())
        c[QStringLiteral("CustomerID")] = unescape(id.first()->value);

    const QString prefix[] = {QStringLiteral("Business"), QStringLiteral("Home"), QStringLiteral("Other")};
    bool addressDone[3] = {false, false, false};
    // One address per place: the first ADR in preference order for Business, Home and Other is
    // taken, and later ones for the same place are skipped. The first three components are joined
    // into the street, leaving out empty ones.
    for (const Property *a : all("ADR")) {
        const int k = int(placeOf(*a));
        if (addressDone[k])
            continue;
        addressDone[k] = true;
        const QStringList parts = splitEscaped(a->value, QLatin1Char(';'));
        QStringList street;
        for (int i : {0, 1, 2})
            if (const QString s = component(parts, i); !s.isEmpty())
                street.append(s);
        c[prefix[k] + QStringLiteral("AddressStreet")] = street.join(QLatin1String(", "));
        c[prefix[k] + QStringLiteral("AddressCity")] = component(parts, 3);
        c[prefix[k] + QStringLiteral("AddressState")] = component(parts, 4);
        c[prefix[k] + QStringLiteral("AddressPostalCode")] = component(parts, 5);
        c[prefix[k] + QStringLiteral("AddressCountry")] = component(parts, 6);
    }
    // A place's telephone and fax fields fill separately and only once each, from the first number
    // in preference order; a TEL with FAX among its types goes to the fax field.
    for (const Property *t : all("TEL")) {
        const int k = int(placeOf(*t));
        const bool fax = t->types.contains("FAX");
        const QString key = prefix[k] + (fax ? QStringLiteral("FaxNumber") : QStringLiteral("TelephoneNumber"));
        if (!c.value(key).isEmpty())
            continue;
        QString number = unescape(t->value);
        // A tel: URI loses its scheme, ";ext=" becomes " x", and anything from a later semicolon
        // is cut, e.g. "tel:+1-555-0100;ext=12" gives "+1-555-0100 x12".
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
            number = number.mid(4);
            number.replace(QLatin1String(";ext="), QLatin1String(" x"), Qt::CaseInsensitive);
            if (const qsizetype semi = number.indexOf(QLatin1Char(';')); semi >= 0)
                number.truncate(semi);
        }
        c[key] = number;
    }
    // The two most preferred EMAIL properties fill Email1Address and Email2Address; any others are
    // dropped.
    const QList<const Property *> emails = all("EMAIL");
    if (!emails.isEmpty())
        c[QStringLiteral("Email1Address")] = unescape(emails.at(0)->value);
    if (emails.size() > 1)
        c[QStringLiteral("Email2Address")] = unescape(emails.at(1)->value);
    // Unlike the other fields, categories come from every CATEGORIES property in card order, not
    // by preference. They are split at unescaped commas, and empty ones are skipped.
    QStringList categories;
    for (const Property &p : props)
        if (p.name == "CATEGORIES")
            for (const QString &cat : splitEscaped(p.value, QLatin1Char(',')))
                if (const QString v = unescape(cat); !v.isEmpty())
                    categories.append(v);
    c[QStringLiteral("Categories")] = categories.join(QLatin1String(", "));
    return c;
}

// A card counts as a group when KIND or X-ADDRESSBOOKSERVER-KIND has the value group, in any case
// and ignoring surrounding spaces.
bool isGroup(const QList<Property> &props)
{
    for (const Property &p : props)
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
            p.value.trimmed().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// toContact inserts each of these names empty first, so this list decides the keys that every
// Contact has.
const QStringList &contact_properties()
{
    static const QStringList names = {
        QStringLiteral("CustomerID"),
        QStringLiteral("Title"),
        QStringLiteral("FirstName"),
        QStringLiteral("MiddleName"),
        QStringLiteral("LastName"),
        QStringLiteral("Suffix"),
        QStringLiteral("JobTitle"),
        QStringLiteral("CompanyName"),
        QStringLiteral("BusinessAddressStreet"),
        QStringLiteral("BusinessAddressCity"),
        QStringLiteral("BusinessAddressState"),
        QStringLiteral("BusinessAddressPostalCode"),
        QStringLiteral("BusinessAddressCountry"),
        QStringLiteral("BusinessTelephoneNumber"),
        QStringLiteral("BusinessFaxNumber"),
        QStringLiteral("HomeAddressStreet"),
        QStringLiteral("HomeAddressCity"),
        QStringLiteral("HomeAddressState"),
        QStringLiteral("HomeAddressPostalCode"),
        QStringLiteral("HomeAddressCountry"),
        QStringLiteral("HomeTelephoneNumber"),
        QStringLiteral("HomeFaxNumber"),
        QStringLiteral("OtherAddressStreet"),
        QStringLiteral("OtherAddressCity"),
        QStringLiteral("OtherAddressState"),
        QStringLiteral("OtherAddressPostalCode"),
        QStringLiteral("OtherAddressCountry"),
        QStringLiteral("OtherTelephoneNumber"),
        QStringLiteral("OtherFaxNumber"),
        QStringLiteral("Email1Address"),
        QStringLiteral("Email2Address"),
        QStringLiteral("Categories"),
    };
    return names;
}

// Walks the logical lines as a small state machine: inCard holds between BEGIN and END, and
// embedded counts the open agent cards whose lines are skipped. Each finished card becomes a
// contact or a counted group; a card cut off by a new BEGIN or by the end of the file still goes
// through cutHere, which also records its name.
ContactsRead parse_vcards(const QByteArray &bytes)
{
    // A UTF-8 byte-order mark dropped; UTF-16 turned into UTF-8 for the line parser.
    QByteArray text = bytes;
    bool unicodeFile = false;
    if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    } else if (utf16_encoding(bytes)) {
        text = decode_text_bytes(bytes).toUtf8();
        unicodeFile = true;
    }

    ContactsRead out;
    QList<Property> card;
    bool inCard = false;
    int embedded = 0; // depth inside a 2.1 AGENT's own card
    // The card is cleared either way, so the next BEGIN starts it empty.
    auto endCard = [&] {
        if (isGroup(card))
            ++out.groups;
        else
            out.contacts.append(toContact(card));
        card.clear();
        inCard = false;
    };
    const QList<QByteArray> lines = unfold(text);
    // Boundary tests ignore case and surrounding spaces, the same way isCardBoundary does.
    const auto boundary = [&](qsizetype i) { return upper(lines.at(i).trimmed()); };
    // An agent's card whose lines start at i belongs to the card around it only when that card
    // goes on after it. Ended by the file or followed by another card, the card around it was cut
    // at its AGENT, and what follows is read as cards of their own. (Each line is looked at here
    // at most once more: the lines are then skipped, or read as a card with no agent left open.)
    const auto agentBelongs = [&](qsizetype i) {
        // For example, the lines AGENT:, BEGIN, FN:Bob, END, TEL:1, END: scanning from FN:Bob
        // meets an END followed by TEL, so the agent belongs. Had that END been followed by
        // BEGIN:VCARD or by the end of the file, it would not.
        for (qsizetype j = i; j < lines.size(); ++j) {
            const QByteArray t = boundary(j);
            if (t == "BEGIN:VCARD")
                return false;
            if (t == "END:VCARD")
                return j + 1 < lines.size() && boundary(j + 1) != "BEGIN:VCARD";
        }
        return false;
    };
    // The name is read from the same properties that endCard then converts, so a cut group card is
    // counted both in cutCards and in groups.
    const auto cutHere = [&] {
        ++out.cutCards;
        out.cutContacts.append(contact_name(toContact(card)));
        endCard();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const QByteArray trimmed = boundary(i);
        if (trimmed == "BEGIN:VCARD") {
            // The agent case applies only at the top level and only when the last property kept is
            // an AGENT with an empty value, that is, a 2.1 "AGENT:" line right before this BEGIN.
            if (inCard && embedded == 0 && !card.isEmpty() && card.last().name == "AGENT" &&
                card.last().value.trimmed().isEmpty()) {
                // vCard 2.1: "AGENT:" followed by the agent's own card, part of that property.
                if (agentBelongs(i + 1)) {
                    ++embedded;
                    continue;
                }
                // When the agent's card does not belong, the outer card is closed as cut and this
                // BEGIN opens a new card of its own.
                cutHere();
            } else if (inCard && embedded > 0) {
                ++embedded;
                continue;
            } else if (inCard) { // the card before has no end: keep what it has
                cutHere();
            }
            // Lines before the first BEGIN were skipped because inCard was still false.
            inCard = true;
            continue;
        }
        // An END first closes the innermost open agent card; an END outside any card is ignored.
        if (trimmed == "END:VCARD") {
            if (embedded > 0)
                --embedded;
            else if (inCard)
                endCard();
            continue;
        }
        Property p;
        // Lines outside a card, inside an agent card, or without a usable colon are dropped.
        if (!inCard || embedded > 0 || !parseLine(line, &p, unicodeFile))
            continue;
        // The AGENT property itself is never stored in the card; when its card belongs, embedded
        // stays raised until that card's matching END.
        if (p.name == "AGENT" && p.value.trimmed().compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0) {
            // The agent's card starts on the property's own line.
            if (agentBelongs(i + 1)) {
                ++embedded;
            } else {
                cutHere(); // its lines up to the next card are the cut card's agent
            }
        } else {
            card.append(p);
        }
    }
    if (inCard) // the file ends inside a card
        cutHere();
    return out;
}

// Collects the paths ending in .vcf, in any case, from the folder and all its subfolders, and
// sorts them as strings before merging each file's result. A path enters cutFiles once when its
// file has at least one cut card. The first unreadable file throws, so nothing is returned.
ContactsRead read_contacts_folder(const QString &folder)
{
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        throw platform::LqError(platform::errnum::File,
                                QStringLiteral("The contacts folder '%1' does not exist.").arg(folder));
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive))
            files.append(path);
    }
    files.sort();
    ContactsRead out;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw platform::LqError(platform::errnum::File, QStringLiteral("The file '%1' cannot be read.").arg(path));
        const ContactsRead one = parse_vcards(f.readAll());
        out.contacts.append(one.contacts);
        out.groups += one.groups;
        out.cutCards += one.cutCards;
        out.cutContacts.append(one.cutContacts);
        if (one.cutCards > 0)
            out.cutFiles.append(path);
    }
    return out;
}

// First and last name are joined by a space and trimmed, so a contact with only one of them shows
// it without a stray space; with neither, the first e-mail address is used, and otherwise "no
// name".
QString contact_name(const Contact &contact)
{
    const QString name =
        (contact.value(QStringLiteral("FirstName")) + QLatin1Char(' ') + contact.value(QStringLiteral("LastName")))
            .trimmed();
    if (!name.isEmpty())
        return name;
    const QString email = contact.value(QStringLiteral("Email1Address")).trimmed();
    return email.isEmpty() ? QStringLiteral("no name") : email;
}

// Chooses one of three wordings: one file with at most one name gives the singular, one file with
// several names the plural, and several files list each path on its own line after the sentence.
// Paths use native separators, and an empty file list gives an empty string even when contacts are
// given.
QString cut_cards_message(const QStringList &files, const QStringList &contacts)
{
    if (files.isEmpty())
        return {};
    QStringList names;
    for (const QString &f : files)
        names.append(QDir::toNativeSeparators(f));
    const QString who =
        contacts.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(contacts.join(QLatin1String(", ")));
    if (names.size() == 1 && contacts.size() <= 1)
        return QStringLiteral("The file %1 holds a card without its end%2: what was read of that contact was imported.")
            .arg(names.first(), who);
    if (names.size() == 1)
        return QStringLiteral("The file %1 holds cards without their end%2: what was read of those contacts was "
                              "imported.")
            .arg(names.first(), who);
    return QStringLiteral(
               "These files hold cards without their end%1: what was read of those contacts was imported.\n%2")
        .arg(who, names.join(QLatin1Char('\n')));
}

} // namespace import
