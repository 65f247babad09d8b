/*
 * Finds the attribute values with chosen names and the comments that the HTML parser really sees
 * in a page, and gives their places as UTF-16 indexes of the page's text. The text is encoded to
 * UTF-8 and parsed once. A depth-first walk records byte offsets taken from the parser's pointers,
 * and one pass over the sorted offsets then turns them into UTF-16 indexes. The public functions
 * sort the results into page order; tag_attributes also keeps just one of any attributes that
 * share a start.
 */
#include "formpublish/pagescan.h"

#include <QByteArray>
#include <QHash>

#include <gumbo.h>

#include <algorithm>

namespace formpublish {

namespace {

// Each attribute or comment has two entries in the matching byte list, start then end, so item i
// owns entries 2*i and 2*i+1 until scanPage writes its UTF-16 places in.
struct Raw {
    QList<TagAttribute> attributes; // positions in bytes until converted
    QList<qsizetype> attributeBytes;
    QList<PageComment> comments;
    QList<qsizetype> commentBytes;
};

// Walks the parse of the page. Positions are taken from the parser's pointers
// into the bytes, so they are the page's own.
void scan(const QByteArray &page, const QStringList &names, bool withComments, Raw &raw)
{
    const char *base = page.constData();
    GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, base, size_t(page.size()));
    // A stack, not recursion: a page may nest deeper than the call stack goes.
    QList<const GumboNode *> stack{out->document};
    while (!stack.isEmpty()) {
        const GumboNode *n = stack.takeLast();
        const GumboVector *children = nullptr;
        if (n->type == GUMBO_NODE_DOCUMENT) {
            children = &n->v.document.children;
        } else if (n->type == GUMBO_NODE_COMMENT) {
            if (withComments && n->v.text.original_text.data) {
                const qsizetype start = n->v.text.original_text.data - base;
                raw.comments.append({QString::fromUtf8(n->v.text.text), 0, 0});
                raw.commentBytes << start << start + qsizetype(n->v.text.original_text.length);
            }
        } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement &e = n->v.element;
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
                const GumboStringPiece &written = a->original_value;
                // Only the wanted names are kept, and only when a value is written in the source;
                // an attribute with no value or an empty one yields nothing.
                if (!names.contains(QLatin1String(a->name)) || !written.data || written.length == 0)
                    continue;
                qsizetype start = written.data - base;
                qsizetype end = start + qsizetype(written.length);
                QChar quote;
                const char first = written.data[0];
                // A quoted value is reported without its quotes: for value="ab" with its opening
                // quote at byte 10, the span is 11 to 13 and quote is '"'.
                if (first == '"' || first == '\'') {
                    // An unclosed quote ran to the end of the page: nothing to take from it.
                    if (written.length < 2 || written.data[written.length - 1] != first)
                        continue;
                    quote = QLatin1Char(first);
                    ++start;
                    --end;
                }
                raw.attributes.append({QString::fromUtf8(a->name), QString::fromUtf8(a->value), 0, 0, quote});
                raw.attributeBytes << start << end;
            }
            children = &e.children;
        }
        // Children are pushed last first, so they are popped in tree order.
        for (unsigned i = children ? children->length : 0; i > 0; --i)
            stack.append(static_cast<const GumboNode *>(children->data[i - 1]));
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

// The UTF-16 position of each byte position of the UTF-8 text.
QHash<qsizetype, int> unitPositions(const QByteArray &utf8, QList<qsizetype> bytes)
{
    // The list is a copy, so sorting it leaves the pairing in Raw alone, and one forward pass
    // serves every offset. A lead byte adds one unit, a four-byte lead adds two (a surrogate
    // pair), and continuation bytes add none. For "aé" followed by a four-byte character, byte 3
    // maps to 2 and byte 7 maps to 4.
    std::sort(bytes.begin(), bytes.end());
    QHash<qsizetype, int> at;
    qsizetype i = 0;
    int units = 0;
    for (const qsizetype b : std::as_const(bytes)) {
        for (; i < b && i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8.at(i));
            if ((c & 0xC0) != 0x80)
                units += c >= 0xF0 ? 2 : 1;
        }
        at.insert(b, units);
    }
    return at;
}

Raw scanPage(const QString &text, const QStringList &names, bool withComments)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray parsed = utf8;
    // A byte-order mark would be text to the parser; spaces keep every position.
    if (parsed.startsWith("\xEF\xBB\xBF"))
        parsed.replace(0, 3, "   ");
    Raw raw;
    scan(parsed, names, withComments, raw);
    // Offsets are counted in the unaltered bytes. There the mark's three bytes make one unit, as
    // U+FEFF does in the QString, while the three spaces parsed in its place would count as three.
    const QHash<qsizetype, int> units = unitPositions(utf8, raw.attributeBytes + raw.commentBytes);
    for (qsizetype i = 0; i < raw.attributes.size(); ++i) {
        raw.attributes[i].valueStart = units.value(raw.attributeBytes.at(2 * i));
        raw.attributes[i].valueEnd = units.value(raw.attributeBytes.at(2 * i + 1));
    }
    for (qsizetype i = 0; i < raw.comments.size(); ++i) {
        raw.comments[i].start = units.value(raw.commentBytes.at(2 * i));
        raw.comments[i].end = units.value(raw.commentBytes.at(2 * i + 1));
    }
    return raw;
}

} // namespace

QList<TagAttribute> tag_attributes(const QString &text, const QStringList &names)
{
    QList<TagAttribute> list = scanPage(text, names, false).attributes;
    // Sorting by start brings the copies of one written attribute together, so std::unique keeps
    // only the first of each.
    std::stable_sort(list.begin(), list.end(),
                     [](const TagAttribute &a, const TagAttribute &b) { return a.valueStart < b.valueStart; });
    // An element the parser made again carries the first one's attributes.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const TagAttribute &a, const TagAttribute &b) { return a.valueStart == b.valueStart; }),
               list.end());
    return list;
}

QList<PageComment> page_comments(const QString &text)
{
    QList<PageComment> list = scanPage(text, {}, true).comments;
    std::stable_sort(list.begin(), list.end(),
                     [](const PageComment &a, const PageComment &b) { return a.start < b.start; });
    return list;
}

} // namespace formpublish
