#include "formpublish/pageplace.h"

#include <QByteArray>
#include <QStringView>

#include <gumbo.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace formpublish {

namespace {

// One parse of a text, kept with the UTF-8 bytes its positions count in.
class Parsed {
public:
    explicit Parsed(const QString &text) : m_utf8(text.toUtf8())
    {
        // A byte-order mark would be text to the parser (the engine drops it);
        // spaces of the same length keep every position.
        if (m_utf8.startsWith("\xEF\xBB\xBF")) {
            m_utf8.replace(0, 3, "   ");
            m_bom = true;
        }
        m_out = gumbo_parse_with_options(&kGumboDefaultOptions, m_utf8.constData(), size_t(m_utf8.size()));
    }
    ~Parsed() { gumbo_destroy_output(&kGumboDefaultOptions, m_out); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    const GumboOutput *out() const { return m_out; }
    qsizetype byteOf(const char *p) const { return p - m_utf8.constData(); }
    // The UTF-16 index of a byte offset.
    int index(qsizetype byte) const
    {
        int units = 0;
        for (qsizetype i = 0; i < byte && i < m_utf8.size(); ++i) {
            const auto b = static_cast<unsigned char>(m_utf8.at(i));
            if ((b & 0xC0) != 0x80)
                units += b >= 0xF0 ? 2 : 1;
        }
        return m_bom && byte >= 3 ? units - 2 : units;
    }

private:
    QByteArray m_utf8;
    GumboOutput *m_out = nullptr;
    bool m_bom = false;
};

using Slot = QList<const GumboNode *>;

bool isText(const GumboNode *n)
{
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

bool isElement(const GumboNode *n)
{
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector *childrenOf(const GumboNode *n)
{
    return isElement(n) ? &n->v.element.children : nullptr;
}

const GumboNode *child(const GumboVector &v, unsigned i)
{
    return static_cast<const GumboNode *>(v.data[i]);
}

// The children as the page counts them: adjacent text nodes are one slot.
QList<Slot> slotsOf(const GumboNode *parent)
{
    QList<Slot> out;
    const GumboVector *kids = childrenOf(parent);
    if (!kids)
        return out;
    bool lastText = false;
    for (unsigned i = 0; i < kids->length; ++i) {
        const GumboNode *c = child(*kids, i);
        if (isText(c) && lastText)
            out.last().append(c);
        else
            out.append(Slot{c});
        lastText = isText(c);
    }
    return out;
}

const GumboNode *findBody(const GumboOutput *out)
{
    const GumboNode *root = out->root;
    if (!root || !isElement(root))
        return nullptr;
    const GumboVector &kids = root->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const GumboNode *c = child(kids, i);
        if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_BODY)
            return c;
    }
    return nullptr;
}

// An element the parser made again (formatting carried into a new block, or
// split by a misnested end tag) carries the first one's tag and place: its own
// tag is nowhere in the source.
bool remade(const GumboNode *n)
{
    return isElement(n) && (n->parse_flags & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                              GUMBO_INSERTION_ADOPTION_AGENCY_CLONED));
}

bool hasOwnTag(const GumboNode *n)
{
    return n->v.element.original_tag.length > 0 && !remade(n);
}

// Where a node starts in the source; -1 for an empty element the parser made again.
qsizetype nodeStart(const Parsed &p, const GumboNode *n)
{
    if (!isElement(n))
        return p.byteOf(n->v.text.original_text.data);
    if (!remade(n))
        return qsizetype(n->v.element.start_pos.offset);
    const GumboElement &e = n->v.element;
    if (e.children.length > 0)
        return nodeStart(p, static_cast<const GumboNode *>(e.children.data[0]));
    return e.original_end_tag.length > 0 ? qsizetype(e.end_pos.offset) : -1;
}

qsizetype startTagEnd(const GumboNode *n)
{
    return qsizetype(n->v.element.start_pos.offset + n->v.element.original_tag.length);
}

qsizetype nodeEnd(const Parsed &p, const GumboNode *n);

// Where an element's content ends: its end tag, or else the end of what it holds.
qsizetype contentEnd(const Parsed &p, const GumboNode *n)
{
    const GumboElement &e = n->v.element;
    if (e.original_end_tag.length > 0)
        return qsizetype(e.end_pos.offset);
    if (e.children.length > 0)
        return nodeEnd(p, child(e.children, e.children.length - 1));
    return hasOwnTag(n) ? startTagEnd(n) : nodeStart(p, n);
}

qsizetype nodeEnd(const Parsed &p, const GumboNode *n)
{
    if (!isElement(n))
        return p.byteOf(n->v.text.original_text.data) + qsizetype(n->v.text.original_text.length);
    const GumboElement &e = n->v.element;
    if (e.original_end_tag.length > 0)
        return qsizetype(e.end_pos.offset + e.original_end_tag.length);
    return contentEnd(p, n);
}

// The text a piece of a page's body decodes to.
QString decodeInBody(const QByteArray &piece)
{
    const Parsed p(QStringLiteral("<body>") + QString::fromLatin1(piece));
    const GumboNode *body = findBody(p.out());
    if (!body || body->v.element.children.length == 0)
        return {};
    const GumboNode *first = child(body->v.element.children, 0);
    return isText(first) ? QString::fromUtf8(first->v.text.text) : QString();
}

// A "&" in text: how many source bytes the character reference there takes and
// how many UTF-16 units it decodes to ({1, 1} for an "&" that is no reference).
// The parser decodes the reference with what follows it; what follows comes out
// as written, so the common tail of both tells where the reference ends.
std::pair<qsizetype, int> characterReference(const char *s, qsizetype len)
{
    qsizetype n = 1;
    const auto nameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
    };
    while (n < len && n < 64 && nameChar(s[n]))
        ++n;
    if (n < len && s[n] == ';')
        ++n;
    const QByteArray raw(s, n);
    const QString decoded = decodeInBody(raw);
    if (decoded.isEmpty() || decoded == QLatin1String(raw))
        return {1, 1};
    int tail = 0;
    while (tail < decoded.size() - 1 && tail < raw.size() - 1 &&
           decoded.at(decoded.size() - 1 - tail) == QLatin1Char(raw.at(raw.size() - 1 - tail)))
        ++tail;
    return {n - tail, int(decoded.size()) - tail};
}

// Walks a text node's source and its decoded text side by side until units
// decoded UTF-16 units or bytes source bytes are passed: {bytes, units} there, or
// {-1, -1} when the node's source runs out first.
std::pair<qsizetype, int> walkText(const GumboNode *node, int units, qsizetype bytes)
{
    const GumboText &t = node->v.text;
    const char *s = t.original_text.data;
    const auto len = qsizetype(t.original_text.length);
    qsizetype i = 0;
    bool references = true;
    if (node->type == GUMBO_NODE_CDATA) {
        i = qsizetype(qstrlen("<![CDATA["));
        references = false;
    }
    int k = 0;
    while (k < units && i < bytes) {
        if (i >= len)
            return {-1, -1};
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '&' && references) {
            const auto [taken, decoded] = characterReference(s + i, len - i);
            i += taken;
            k += decoded;
        } else if (c == '\r') {
            // CR LF and a lone CR are one line feed to the parser.
            i += (i + 1 < len && s[i + 1] == '\n') ? 2 : 1;
            ++k;
        } else {
            const int taken = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            i += taken;
            k += taken == 4 ? 2 : 1;
        }
    }
    return {i, k};
}

// The source byte where the first units UTF-16 units of a text node's decoded
// text end; -1 when the node's source runs out first.
qsizetype sourceAfter(const Parsed &p, const GumboNode *node, int units)
{
    const qsizetype i = walkText(node, units, std::numeric_limits<qsizetype>::max()).first;
    return i < 0 ? -1 : p.byteOf(node->v.text.original_text.data) + i;
}

// How many decoded units the source of a text node holds before its byte bytes
// (a place inside a reference counts as after it).
int unitsBefore(const GumboNode *node, qsizetype bytes)
{
    return std::max(0, walkText(node, std::numeric_limits<int>::max(), bytes).second);
}

int textRunOffset(const Parsed &p, const Slot &run, const PageCaret &caret)
{
    QString before;
    int remaining = caret.offset;
    for (const GumboNode *node : run) {
        if (!isText(node))
            return -1;
        const QString decoded = QString::fromUtf8(node->v.text.text);
        if (remaining <= decoded.size()) {
            before += decoded.left(remaining);
            if (!before.endsWith(caret.textBefore))
                return -1;
            const qsizetype byte = sourceAfter(p, node, remaining);
            return byte < 0 ? -1 : p.index(byte);
        }
        before += decoded;
        remaining -= int(decoded.size());
    }
    return -1;
}

int caretOffset(const Parsed &p, const PageCaret &caret)
{
    const GumboNode *node = findBody(p.out());
    if (!node)
        return -1;
    for (int depth = 0; depth < caret.path.size(); ++depth) {
        const QList<Slot> slots = slotsOf(node);
        const int s = caret.path.at(depth);
        if (s < 0 || s >= slots.size())
            return -1;
        if (depth == caret.path.size() - 1 && caret.inText)
            return textRunOffset(p, slots.at(s), caret);
        if (slots.at(s).size() != 1 || !isElement(slots.at(s).first()))
            return -1;
        node = slots.at(s).first();
    }
    if (caret.inText)
        return -1;
    const QList<Slot> slots = slotsOf(node);
    if (caret.offset < 0 || caret.offset > slots.size())
        return -1;
    const qsizetype at =
        caret.offset < slots.size() ? nodeStart(p, slots.at(caret.offset).first()) : contentEnd(p, node);
    return at < 0 ? -1 : p.index(at);
}

PlaceCheck checkPlace(const Parsed &p, const QString &text, int offset)
{
    PlaceCheck check;
    if (offset < 0 || offset > text.size())
        return check;
    const qsizetype at = QStringView(text).left(offset).toUtf8().size();
    const GumboNode *body = findBody(p.out());
    if (!body)
        return check;
    // Content of <body>: after its start tag, up to its end tag.
    const qsizetype bodyStart = body->v.element.original_tag.length > 0 ? startTagEnd(body) : nodeStart(p, body);
    if (at < bodyStart || at > contentEnd(p, body))
        return check;

    QList<GumboTag> around;
    const GumboNode *node = body;
    for (bool deeper = true; deeper;) {
        deeper = false;
        const GumboVector *kids = childrenOf(node);
        for (unsigned i = 0; kids && i < kids->length; ++i) {
            const GumboNode *c = child(*kids, i);
            const qsizetype start = nodeStart(p, c);
            if (isElement(c)) {
                const bool ownTag = hasOwnTag(c);
                const qsizetype tagEnd = ownTag ? startTagEnd(c) : start;
                if (ownTag && at > start && at < tagEnd)
                    return check; // inside the start tag
                if (c->v.element.children.length == 0 && c->v.element.original_end_tag.length == 0)
                    continue; // an empty element (a picture, a line break) holds no place
                if (at >= tagEnd && at <= contentEnd(p, c)) {
                    around.append(c->v.element.tag);
                    node = c;
                    deeper = true;
                    break;
                }
                if (at > contentEnd(p, c) && at < nodeEnd(p, c))
                    return check; // inside the end tag
            } else if (at > start && at < nodeEnd(p, c)) {
                if (c->type == GUMBO_NODE_COMMENT)
                    return check;
                break; // inside text
            }
        }
    }

    check.verdict = PlaceVerdict::Fine;
    // The innermost element that refuses is the one named.
    for (auto it = around.crbegin(); it != around.crend(); ++it) {
        const GumboTag tag = *it;
        const QString name = QString::fromLatin1(gumbo_normalized_tagname(tag));
        switch (tag) {
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_SELECT:
        case GUMBO_TAG_OPTION:
        case GUMBO_TAG_OPTGROUP:
        case GUMBO_TAG_FORM:
        // Shown to no visitor whose browser runs scripts; and in a drawing or a
        // formula a <form> is no form.
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
            check.verdict = PlaceVerdict::Refused;
            check.element = name;
            return check;
        case GUMBO_TAG_A:
            if (check.verdict != PlaceVerdict::InLink) {
                check.verdict = PlaceVerdict::InLink;
                check.element = name;
            }
            break;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            if (check.verdict == PlaceVerdict::Fine) {
                check.verdict = PlaceVerdict::InCell;
                check.element = name;
            }
            break;
        default:
            break;
        }
    }
    return check;
}

} // namespace

int caret_offset(const QString &text, const PageCaret &caret)
{
    const Parsed p(text);
    return caretOffset(p, caret);
}

PlaceCheck check_form_place(const QString &text, int offset)
{
    if (offset < 0 || offset > text.size())
        return {};
    const Parsed p(text);
    return checkPlace(p, text, offset);
}

bool caret_at(const QString &text, int offset, PageCaret &caret)
{
    if (offset < 0 || offset > text.size())
        return false;
    const Parsed p(text);
    const qsizetype at = QStringView(text).left(offset).toUtf8().size();
    const GumboNode *node = findBody(p.out());
    if (!node)
        return false;
    const qsizetype bodyStart = node->v.element.original_tag.length > 0 ? startTagEnd(node) : nodeStart(p, node);
    if (at < bodyStart || at > contentEnd(p, node))
        return false;
    caret = PageCaret{};
    for (;;) {
        const QList<Slot> slots = slotsOf(node);
        const GumboNode *deeper = nullptr;
        for (int s = 0; s < slots.size() && !deeper; ++s) {
            const GumboNode *first = slots.at(s).first();
            const qsizetype start = nodeStart(p, first);
            if (isText(first) && at >= start && at <= nodeEnd(p, slots.at(s).last())) {
                int units = 0;
                for (const GumboNode *n : slots.at(s)) {
                    if (at <= nodeEnd(p, n)) {
                        units += unitsBefore(n, at - nodeStart(p, n));
                        break;
                    }
                    units += int(QString::fromUtf8(n->v.text.text).size());
                }
                caret.path.append(s);
                caret.inText = true;
                caret.offset = units;
                return true;
            }
            if (at <= start) {
                // What the page keeps of the text after </body> stands at the body's end.
                caret.offset = start > contentEnd(p, node) ? int(slots.size()) : s;
                return true;
            }
            if (isText(first))
                continue;
            if (!isElement(first)) {
                if (at < nodeEnd(p, first))
                    return false; // inside a comment
                continue;
            }
            const bool ownTag = hasOwnTag(first);
            if (ownTag && at < startTagEnd(first))
                return false; // inside a tag
            if (first->v.element.children.length == 0 && first->v.element.original_end_tag.length == 0)
                continue;
            if (at <= contentEnd(p, first)) {
                caret.path.append(s);
                deeper = first;
            } else if (at < nodeEnd(p, first)) {
                return false; // inside an end tag
            }
        }
        if (!deeper) {
            caret.offset = int(slots.size());
            return true;
        }
        node = deeper;
    }
}

FormPlace locate_form_place(const QString &text, const PageCaret &caret)
{
    const Parsed p(text);
    FormPlace place;
    place.offset = caretOffset(p, caret);
    if (place.offset >= 0)
        place.check = checkPlace(p, text, place.offset);
    return place;
}

} // namespace formpublish
