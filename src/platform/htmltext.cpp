#include "platform/htmltext.h"

#include "platform/htmlreaders.h"
#include "platform/screenwait.h"

#include <QChar>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Entity {
    const char *name;
    char32_t code;
};

// The character entities of HTML 4 and &apos;, sorted by name.
constexpr Entity kEntities[] = {
    {"AElig", 0xc6},     {"Aacute", 0xc1},   {"Acirc", 0xc2},    {"Agrave", 0xc0},   {"Alpha", 0x391},
    {"Aring", 0xc5},     {"Atilde", 0xc3},   {"Auml", 0xc4},     {"Beta", 0x392},    {"Ccedil", 0xc7},
    {"Chi", 0x3a7},      {"Dagger", 0x2021}, {"Delta", 0x394},   {"ETH", 0xd0},      {"Eacute", 0xc9},
    {"Ecirc", 0xca},     {"Egrave", 0xc8},   {"Epsilon", 0x395}, {"Eta", 0x397},     {"Euml", 0xcb},
    {"Gamma", 0x393},    {"Iacute", 0xcd},   {"Icirc", 0xce},    {"Igrave", 0xcc},   {"Iota", 0x399},
    {"Iuml", 0xcf},      {"Kappa", 0x39a},   {"Lambda", 0x39b},  {"Mu", 0x39c},      {"Ntilde", 0xd1},
    {"Nu", 0x39d},       {"OElig", 0x152},   {"Oacute", 0xd3},   {"Ocirc", 0xd4},    {"Ograve", 0xd2},
    {"Omega", 0x3a9},    {"Omicron", 0x39f}, {"Oslash", 0xd8},   {"Otilde", 0xd5},   {"Ouml", 0xd6},
    {"Phi", 0x3a6},      {"Pi", 0x3a0},      {"Prime", 0x2033},  {"Psi", 0x3a8},     {"Rho", 0x3a1},
    {"Scaron", 0x160},   {"Sigma", 0x3a3},   {"THORN", 0xde},    {"Tau", 0x3a4},     {"Theta", 0x398},
    {"Uacute", 0xda},    {"Ucirc", 0xdb},    {"Ugrave", 0xd9},   {"Upsilon", 0x3a5}, {"Uuml", 0xdc},
    {"Xi", 0x39e},       {"Yacute", 0xdd},   {"Yuml", 0x178},    {"Zeta", 0x396},    {"aacute", 0xe1},
    {"acirc", 0xe2},     {"acute", 0xb4},    {"aelig", 0xe6},    {"agrave", 0xe0},   {"alefsym", 0x2135},
    {"alpha", 0x3b1},    {"amp", 0x26},      {"and", 0x2227},    {"ang", 0x2220},    {"apos", 0x27},
    {"aring", 0xe5},     {"asymp", 0x2248},  {"atilde", 0xe3},   {"auml", 0xe4},     {"bdquo", 0x201e},
    {"beta", 0x3b2},     {"brvbar", 0xa6},   {"bull", 0x2022},   {"cap", 0x2229},    {"ccedil", 0xe7},
    {"cedil", 0xb8},     {"cent", 0xa2},     {"chi", 0x3c7},     {"circ", 0x2c6},    {"clubs", 0x2663},
    {"cong", 0x2245},    {"copy", 0xa9},     {"crarr", 0x21b5},  {"cup", 0x222a},    {"curren", 0xa4},
    {"dArr", 0x21d3},    {"dagger", 0x2020}, {"darr", 0x2193},   {"deg", 0xb0},      {"delta", 0x3b4},
    {"diams", 0x2666},   {"divide", 0xf7},   {"eacute", 0xe9},   {"ecirc", 0xea},    {"egrave", 0xe8},
    {"empty", 0x2205},   {"emsp", 0x2003},   {"ensp", 0x2002},   {"epsilon", 0x3b5}, {"equiv", 0x2261},
    {"eta", 0x3b7},      {"eth", 0xf0},      {"euml", 0xeb},     {"euro", 0x20ac},   {"exist", 0x2203},
    {"fnof", 0x192},     {"forall", 0x2200}, {"frac12", 0xbd},   {"frac14", 0xbc},   {"frac34", 0xbe},
    {"frasl", 0x2044},   {"gamma", 0x3b3},   {"ge", 0x2265},     {"gt", 0x3e},       {"hArr", 0x21d4},
    {"harr", 0x2194},    {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xed},   {"icirc", 0xee},
    {"iexcl", 0xa1},     {"igrave", 0xec},   {"image", 0x2111},  {"infin", 0x221e},  {"int", 0x222b},
    {"iota", 0x3b9},     {"iquest", 0xbf},   {"isin", 0x2208},   {"iuml", 0xef},     {"kappa", 0x3ba},
    {"lArr", 0x21d0},    {"lambda", 0x3bb},  {"lang", 0x2329},   {"laquo", 0xab},    {"larr", 0x2190},
    {"lceil", 0x2308},   {"ldquo", 0x201c},  {"le", 0x2264},     {"lfloor", 0x230a}, {"lowast", 0x2217},
    {"loz", 0x25ca},     {"lrm", 0x200e},    {"lsaquo", 0x2039}, {"lsquo", 0x2018},  {"lt", 0x3c},
    {"macr", 0xaf},      {"mdash", 0x2014},  {"micro", 0xb5},    {"middot", 0xb7},   {"minus", 0x2212},
    {"mu", 0x3bc},       {"nabla", 0x2207},  {"nbsp", 0xa0},     {"ndash", 0x2013},  {"ne", 0x2260},
    {"ni", 0x220b},      {"not", 0xac},      {"notin", 0x2209},  {"nsub", 0x2284},   {"ntilde", 0xf1},
    {"nu", 0x3bd},       {"oacute", 0xf3},   {"ocirc", 0xf4},    {"oelig", 0x153},   {"ograve", 0xf2},
    {"oline", 0x203e},   {"omega", 0x3c9},   {"omicron", 0x3bf}, {"oplus", 0x2295},  {"or", 0x2228},
    {"ordf", 0xaa},      {"ordm", 0xba},     {"oslash", 0xf8},   {"otilde", 0xf5},   {"otimes", 0x2297},
    {"ouml", 0xf6},      {"para", 0xb6},     {"part", 0x2202},   {"permil", 0x2030}, {"perp", 0x22a5},
    {"phi", 0x3c6},      {"pi", 0x3c0},      {"piv", 0x3d6},     {"plusmn", 0xb1},   {"pound", 0xa3},
    {"prime", 0x2032},   {"prod", 0x220f},   {"prop", 0x221d},   {"psi", 0x3c8},     {"quot", 0x22},
    {"rArr", 0x21d2},    {"radic", 0x221a},  {"rang", 0x232a},   {"raquo", 0xbb},    {"rarr", 0x2192},
    {"rceil", 0x2309},   {"rdquo", 0x201d},  {"real", 0x211c},   {"reg", 0xae},      {"rfloor", 0x230b},
    {"rho", 0x3c1},      {"rlm", 0x200f},    {"rsaquo", 0x203a}, {"rsquo", 0x2019},  {"sbquo", 0x201a},
    {"scaron", 0x161},   {"sdot", 0x22c5},   {"sect", 0xa7},     {"shy", 0xad},      {"sigma", 0x3c3},
    {"sigmaf", 0x3c2},   {"sim", 0x223c},    {"spades", 0x2660}, {"sub", 0x2282},    {"sube", 0x2286},
    {"sum", 0x2211},     {"sup", 0x2283},    {"sup1", 0xb9},     {"sup2", 0xb2},     {"sup3", 0xb3},
    {"supe", 0x2287},    {"szlig", 0xdf},    {"tau", 0x3c4},     {"there4", 0x2234}, {"theta", 0x3b8},
    {"thetasym", 0x3d1}, {"thinsp", 0x2009}, {"thorn", 0xfe},    {"tilde", 0x2dc},   {"times", 0xd7},
    {"trade", 0x2122},   {"uArr", 0x21d1},   {"uacute", 0xfa},   {"uarr", 0x2191},   {"ucirc", 0xfb},
    {"ugrave", 0xf9},    {"uml", 0xa8},      {"upsih", 0x3d2},   {"upsilon", 0x3c5}, {"uuml", 0xfc},
    {"weierp", 0x2118},  {"xi", 0x3be},      {"yacute", 0xfd},   {"yen", 0xa5},      {"yuml", 0xff},
    {"zeta", 0x3b6},     {"zwj", 0x200d},    {"zwnj", 0x200c},
};

// Numeric references 128 to 159 name Windows-1252 characters in the mails that use them.
constexpr char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kObject = 0xFFFC; // what stands for a picture
constexpr int kMaxColumns = 256;     // table columns counted; wider rows are not filled out
constexpr int kMaxRowSpan = 65534;

bool asciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool asciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

char32_t namedEntity(QStringView name)
{
    char key[12];
    if (name.isEmpty() || name.size() >= qsizetype(sizeof key))
        return 0;
    for (qsizetype i = 0; i < name.size(); ++i)
        key[i] = char(name.at(i).unicode()); // ASCII letters and digits only
    key[name.size()] = '\0';
    const auto end = std::end(kEntities);
    const auto it = std::lower_bound(std::begin(kEntities), end, key,
                                     [](const Entity &e, const char *k) { return std::strcmp(e.name, k) < 0; });
    return it != end && std::strcmp(it->name, key) == 0 ? it->code : 0;
}

// The block elements that open and close lines; a closing tag with none of its kind open is
// passed over.
constexpr const char *kBlocks[] = {"p",  "h1", "h2", "h3", "h4", "h5",         "h6",    "li",
                                   "dl", "dt", "dd", "ul", "ol", "blockquote", "center"};
constexpr int kBlockCount = int(std::size(kBlocks));
constexpr int kUl = 11;
constexpr int kOl = 12;

enum class Tag {
    Other,
    Block,
    List, // ul, ol: a line of their own only for text right inside them
    Div,
    Pre,
    Hr,
    Br,
    Img,
    Table,
    Tr,
    Cell, // td, th
    Caption,
    Hidden, // script, style, title: their content is not text
    Body,
};

// block receives the index of a block element among kBlocks.
Tag tagOf(QStringView name, int *block)
{
    char key[12];
    if (name.size() >= qsizetype(sizeof key))
        return Tag::Other;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        key[i] = c < 0x80 ? char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) : '?';
    }
    key[name.size()] = '\0';
    for (int i = 0; i < kBlockCount; ++i) {
        if (std::strcmp(kBlocks[i], key) == 0) {
            *block = i;
            return i == kUl || i == kOl ? Tag::List : Tag::Block;
        }
    }
    static const std::pair<const char *, Tag> tags[] = {
        {"div", Tag::Div},      {"pre", Tag::Pre},         {"hr", Tag::Hr},         {"br", Tag::Br},
        {"img", Tag::Img},      {"table", Tag::Table},     {"tr", Tag::Tr},         {"td", Tag::Cell},
        {"th", Tag::Cell},      {"caption", Tag::Caption}, {"script", Tag::Hidden}, {"style", Tag::Hidden},
        {"title", Tag::Hidden}, {"body", Tag::Body},
    };
    for (const auto &[n, tag] : tags)
        if (std::strcmp(n, key) == 0)
            return tag;
    return Tag::Other;
}

// A span attribute's number, 1 when there is none.
int spanOf(QStringView value, int most)
{
    value = value.trimmed();
    qint64 n = 0;
    qsizetype i = 0;
    for (; i < value.size() && asciiDigit(value.at(i)); ++i)
        n = std::min<qint64>(n * 10 + (value.at(i).unicode() - '0'), most);
    return i == 0 ? 1 : int(std::clamp<qint64>(n, 1, most));
}

// The walk keeps the block rules of the rich-text reader that turned these mails into text
// before: a block element starts a new line unless the line it would leave is still empty;
// a table begins and ends with a line of its own and puts each cell on a line, short rows
// filled out with empty cells; white space collapses and is dropped where a line begins.
class Walker {
public:
    Walker(QStringView html, qsizetype limit) : m_html(html), m_limit(limit) {}

    HtmlText run()
    {
        HtmlText result;
        if (m_html.size() > m_limit) {
            qsizetype cut = m_limit;
            if (cut > 0 && m_html.at(cut - 1).isHighSurrogate())
                --cut;
            m_html = m_html.first(cut);
            result.complete = false;
        }
        m_out.reserve(std::min<qsizetype>(m_html.size(), m_limit));
        const qsizetype n = m_html.size();
        qsizetype i = 0;
        while (i < n) {
            if (m_out.size() + m_padded > m_limit) {
                result.complete = false;
                break;
            }
            const QChar c = m_html.at(i);
            if (c == QLatin1Char('<')) {
                i = tag(i);
                continue;
            }
            if (c == QLatin1Char('&')) {
                char32_t code = 0;
                if (const qsizetype next = entity(i, &code); next > i) {
                    text(code);
                    i = next;
                    continue;
                }
            }
            // The line break that ends a preformatted block is not a line of its own.
            if (m_pre > 0 && c == QLatin1Char('\n') && startsWith(i + 1, u"</pre")) {
                ++i;
                continue;
            }
            text(c.unicode());
            ++i;
        }
        while (!m_tables.empty())
            tableClose();
        result.complete = fillOutRows() && result.complete;
        result.text = std::move(m_out);
        return result;
    }

private:
    struct Table {
        bool started = false; // its first line is out: a cell or the caption came
        bool inCell = false;
        bool rowOpen = false;
        int row = -1;
        int col = 0; // columns taken in the open row
        int columns = 0;
        size_t firstRow = 0;           // its rows in m_rowEnds start here
        std::vector<int> coveredUntil; // per column: the first row a row span above leaves free
    };

    bool startsWith(qsizetype at, QStringView what) const
    {
        return m_html.sliced(std::min(at, m_html.size())).startsWith(what, Qt::CaseInsensitive);
    }

    bool atLineStart() const { return m_out.isEmpty() || m_out.back() == QLatin1Char('\n'); }
    // Text stands inside a cell of a table, or outside every table.
    bool textAllowed() const { return m_tables.empty() || m_tables.back().inCell; }

    void append(char32_t c)
    {
        if (c > 0xFFFF) {
            m_out.append(QChar(QChar::highSurrogate(c)));
            m_out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            m_out.append(QChar(char16_t(c)));
        }
    }

    // Before anything that shows: the line a closed block asks for, the blank collapsed before it.
    void openContent()
    {
        if (m_blockClosed && !m_reusable)
            m_out.append(QLatin1Char('\n'));
        m_blockClosed = false;
        if (m_space && !atLineStart())
            m_out.append(QLatin1Char(' '));
        m_space = false;
    }

    void visible(char32_t c)
    {
        if (!textAllowed())
            return;
        if (std::exchange(m_listStart, false))
            blockOpen();
        openContent();
        if (c == 0xA0)
            c = U' ';
        else if (c == 0xFDD0 || c == 0xFDD1 || c == 0x2029)
            c = U'\n';
        append(c);
        m_reusable = false;
    }

    void text(char32_t c)
    {
        if (m_pre > 0) {
            if (c == U'\r')
                return;
            const bool first = std::exchange(m_preStart, false);
            if (first && c == U'\n')
                return; // the line break right after the tag belongs to the markup
            visible(c);
            return;
        }
        m_preStart = false;
        if (c != 0xA0 && c != 0x2029 && QChar::isSpace(c)) {
            m_space = true;
            return;
        }
        visible(c);
    }

    // A character reference at at: the index after it, and the character; at itself when
    // the text there is no reference and the & stands for itself.
    qsizetype entity(qsizetype at, char32_t *code) const
    {
        const qsizetype n = m_html.size();
        qsizetype j = at + 1;
        if (j < n && m_html.at(j) == QLatin1Char('#')) {
            ++j;
            const bool hex = j < n && (m_html.at(j) == QLatin1Char('x') || m_html.at(j) == QLatin1Char('X'));
            if (hex)
                ++j;
            const qsizetype digits = j;
            char32_t value = 0;
            for (; j < n; ++j) {
                const QChar d = m_html.at(j);
                int v = -1;
                if (asciiDigit(d))
                    v = d.unicode() - '0';
                else if (hex && d.toLower() >= QLatin1Char('a') && d.toLower() <= QLatin1Char('f'))
                    v = d.toLower().unicode() - 'a' + 10;
                if (v < 0)
                    break;
                value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(v), 0x110000);
            }
            if (j == digits || j >= n || m_html.at(j) != QLatin1Char(';'))
                return at;
            if (value >= 0x80 && value < 0xA0)
                value = kWindows1252[value - 0x80];
            else if (value == 0 || value > 0x10FFFF || QChar::isSurrogate(value))
                value = 0xFFFD;
            *code = value;
            return j + 1;
        }
        while (j < n && j - at <= 10 && (asciiLetter(m_html.at(j)) || asciiDigit(m_html.at(j))))
            ++j;
        if (j >= n || m_html.at(j) != QLatin1Char(';'))
            return at;
        const char32_t named = namedEntity(m_html.sliced(at + 1, j - at - 1));
        if (named == 0)
            return at;
        *code = named;
        return j + 1;
    }

    // The markup at at (a "<"): its effect, and the index after it.
    qsizetype tag(qsizetype at)
    {
        const qsizetype n = m_html.size();
        m_preStart = false;
        if (startsWith(at, u"<!--")) {
            const qsizetype close = m_html.indexOf(u"-->", at + 4);
            return close < 0 ? n : close + 3;
        }
        qsizetype j = at + 1;
        const bool end = j < n && m_html.at(j) == QLatin1Char('/');
        if (end)
            ++j;
        if (j < n && !end && (m_html.at(j) == QLatin1Char('!') || m_html.at(j) == QLatin1Char('?'))) {
            const qsizetype close = m_html.indexOf(QLatin1Char('>'), j);
            return close < 0 ? n : close + 1;
        }
        if (j >= n || !asciiLetter(m_html.at(j))) {
            if (end) {
                const qsizetype close = m_html.indexOf(QLatin1Char('>'), j);
                return close < 0 ? n : close + 1;
            }
            text(U'<'); // a "<" that opens no tag is text
            return at + 1;
        }
        const qsizetype nameStart = j;
        while (j < n && !m_html.at(j).isSpace() && m_html.at(j) != QLatin1Char('/') && m_html.at(j) != QLatin1Char('>'))
            ++j;
        const QStringView tagName = m_html.sliced(nameStart, j - nameStart);
        int block = -1;
        const Tag kind = tagOf(tagName, &block);
        if (end) {
            const qsizetype close = m_html.indexOf(QLatin1Char('>'), j);
            endTag(kind, block);
            return close < 0 ? n : close + 1;
        }
        // Attributes, to the ">" outside quotes; of them only the spans of a cell count.
        int colspan = 1, rowspan = 1;
        for (;;) {
            while (j < n && (m_html.at(j).isSpace() || m_html.at(j) == QLatin1Char('/')))
                ++j;
            if (j >= n)
                return n; // a tag left open takes the rest
            if (m_html.at(j) == QLatin1Char('>')) {
                ++j;
                break;
            }
            const qsizetype nameAt = j;
            while (j < n && !m_html.at(j).isSpace() && m_html.at(j) != QLatin1Char('>') &&
                   m_html.at(j) != QLatin1Char('/') && (j == nameAt || m_html.at(j) != QLatin1Char('=')))
                ++j;
            const QStringView name = m_html.sliced(nameAt, j - nameAt);
            while (j < n && m_html.at(j).isSpace())
                ++j;
            if (j >= n || m_html.at(j) != QLatin1Char('='))
                continue;
            ++j;
            while (j < n && m_html.at(j).isSpace())
                ++j;
            QStringView value;
            if (j < n && (m_html.at(j) == QLatin1Char('"') || m_html.at(j) == QLatin1Char('\''))) {
                const qsizetype close = m_html.indexOf(m_html.at(j), j + 1);
                if (close < 0)
                    return n;
                value = m_html.sliced(j + 1, close - j - 1);
                j = close + 1;
            } else {
                const qsizetype valueAt = j;
                while (j < n && !m_html.at(j).isSpace() && m_html.at(j) != QLatin1Char('>'))
                    ++j;
                value = m_html.sliced(valueAt, j - valueAt);
            }
            if (kind == Tag::Cell) {
                if (name.compare(QLatin1String("colspan"), Qt::CaseInsensitive) == 0)
                    colspan = spanOf(value, kMaxColumns);
                else if (name.compare(QLatin1String("rowspan"), Qt::CaseInsensitive) == 0)
                    rowspan = spanOf(value, kMaxRowSpan);
            }
        }
        startTag(kind, block, colspan, rowspan);
        if (kind == Tag::Hidden) {
            // Raw text up to its own end tag.
            const QString closing = QLatin1String("</") + tagName.toString();
            const qsizetype close = m_html.indexOf(closing, j, Qt::CaseInsensitive);
            if (close < 0)
                return n;
            const qsizetype after = m_html.indexOf(QLatin1Char('>'), close);
            return after < 0 ? n : after + 1;
        }
        return j;
    }

    void startTag(Tag kind, int block, int colspan, int rowspan)
    {
        // A div that holds an element ends its line when it closes.
        if (!m_divs.empty())
            m_divs.back() = true;
        m_listStart = false;
        // An element that is no block, right after a block closed, takes a line of its own
        // even where the block left its line empty.
        if (m_blockClosed && (kind == Tag::Other || kind == Tag::Br || kind == Tag::Img))
            m_reusable = false;
        switch (kind) {
        case Tag::Block:
            ++m_open[block];
            blockOpen();
            break;
        case Tag::List:
            ++m_open[block];
            m_listStart = true;
            break;
        case Tag::Div:
            blockOpen();
            m_divs.push_back(false);
            break;
        case Tag::Pre:
            blockOpen();
            ++m_pre;
            m_preStart = true;
            break;
        case Tag::Hr:
            blockOpen();
            m_reusable = false;
            m_blockClosed = true;
            break;
        case Tag::Br:
            if (!textAllowed())
                break;
            openContent();
            m_out.append(QLatin1Char('\n'));
            m_reusable = false;
            break;
        case Tag::Img:
            visible(kObject);
            break;
        case Tag::Table:
            m_tables.emplace_back();
            m_tables.back().firstRow = m_rowEnds.size();
            break;
        case Tag::Tr:
            rowOpen();
            break;
        case Tag::Cell:
            cellOpen(colspan, rowspan);
            break;
        case Tag::Caption:
            if (!m_tables.empty()) {
                frameLine(m_tables.back());
                m_tables.back().inCell = true;
            }
            break;
        case Tag::Body:
            m_space = false;
            break;
        case Tag::Hidden:
        case Tag::Other:
            break;
        }
    }

    void endTag(Tag kind, int block)
    {
        m_listStart = false;
        switch (kind) {
        case Tag::Block:
        case Tag::List:
            if (m_open[block] > 0) {
                --m_open[block];
                m_blockClosed = true;
            }
            break;
        case Tag::Div:
            if (!m_divs.empty()) {
                if (m_divs.back())
                    m_blockClosed = true;
                m_divs.pop_back();
            }
            break;
        case Tag::Pre:
            if (m_pre > 0)
                --m_pre;
            m_blockClosed = true;
            break;
        case Tag::Table:
            tableClose();
            break;
        case Tag::Tr:
            if (!m_tables.empty())
                rowEnd(m_tables.back());
            break;
        case Tag::Cell:
        case Tag::Caption:
            if (!m_tables.empty())
                m_tables.back().inCell = false;
            break;
        default:
            break;
        }
    }

    void blockOpen()
    {
        if (!textAllowed())
            return;
        if (!m_reusable)
            m_out.append(QLatin1Char('\n'));
        m_reusable = true;
        m_blockClosed = false;
        m_space = false;
    }

    // The table's first line, or the line between two of its cells; the cell's line may then
    // take a block.
    void frameLine(Table &t)
    {
        t.started = true;
        m_out.append(QLatin1Char('\n'));
        m_reusable = true;
        m_blockClosed = false;
        m_space = false;
    }

    void rowOpen()
    {
        if (m_tables.empty())
            return;
        Table &t = m_tables.back();
        rowEnd(t);
        t.rowOpen = true;
        ++t.row;
        t.col = 0;
    }

    void rowEnd(Table &t)
    {
        t.inCell = false;
        if (!t.rowOpen)
            return;
        t.rowOpen = false;
        // Columns a row span from above covers after the row's last cell are not empty cells.
        int width = t.col;
        for (size_t c = size_t(t.col); c < t.coveredUntil.size(); ++c)
            if (t.coveredUntil[c] > t.row)
                ++width;
        m_rowEnds.emplace_back(m_out.size(), width);
    }

    void cellOpen(int colspan, int rowspan)
    {
        if (m_tables.empty())
            return;
        Table &t = m_tables.back();
        if (!t.rowOpen)
            rowOpen();
        frameLine(t);
        while (size_t(t.col) < t.coveredUntil.size() && t.coveredUntil[size_t(t.col)] > t.row)
            ++t.col;
        const int first = t.col;
        t.col = std::max(first, std::min(first + colspan, kMaxColumns));
        if (rowspan > 1) {
            if (t.coveredUntil.size() < size_t(t.col))
                t.coveredUntil.resize(size_t(t.col), 0);
            for (int c = first; c < t.col; ++c)
                t.coveredUntil[size_t(c)] = std::max(t.coveredUntil[size_t(c)], t.row + rowspan);
        }
        t.columns = std::max(t.columns, t.col);
        t.inCell = true;
    }

    void tableClose()
    {
        if (m_tables.empty())
            return;
        Table &t = m_tables.back();
        rowEnd(t);
        if (t.started) {
            m_out.append(QLatin1Char('\n'));
            for (size_t r = t.firstRow; r < m_rowEnds.size(); ++r) {
                const auto &[at, width] = m_rowEnds[r];
                if (width < t.columns) {
                    m_fill.emplace_back(at, t.columns - width);
                    m_padded += t.columns - width;
                }
            }
            // The line after a table is not taken by a block that follows.
            m_reusable = false;
            m_blockClosed = false;
            m_space = false;
        }
        // A table inside it closed before it, so its rows are the last ones.
        m_rowEnds.resize(t.firstRow);
        m_tables.pop_back();
    }

    // Puts the empty cells of short rows in. Past the limit the text ends where the room did,
    // so that what is kept is the start of the whole text; false then.
    bool fillOutRows()
    {
        if (m_fill.empty())
            return true;
        std::stable_sort(m_fill.begin(), m_fill.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        qsizetype room = std::max<qsizetype>(0, m_limit - m_out.size());
        QString filled;
        filled.reserve(m_out.size() + std::min(room, m_padded));
        qsizetype from = 0;
        for (const auto &[at, count] : m_fill) {
            filled.append(QStringView(m_out).sliced(from, at - from));
            from = at;
            const qsizetype put = std::min<qsizetype>(count, room);
            filled.append(QString(put, QLatin1Char('\n')));
            room -= put;
            if (put < count) {
                m_out = std::move(filled);
                return false;
            }
        }
        filled.append(QStringView(m_out).sliced(from));
        m_out = std::move(filled);
        return true;
    }

    QStringView m_html;
    const qsizetype m_limit;
    QString m_out;
    bool m_reusable = true;     // the line is empty, and a block that opens takes it
    bool m_blockClosed = false; // a block ended: what shows next starts a new line
    bool m_space = false;       // white space seen since the last thing shown
    int m_pre = 0;
    bool m_preStart = false;
    bool m_listStart = false; // a list just opened: text right inside it takes a line
    qsizetype m_open[kBlockCount] = {};
    std::vector<bool> m_divs; // open divs: whether each holds an element
    std::vector<Table> m_tables;
    std::vector<std::pair<qsizetype, int>> m_rowEnds; // of the open tables: where a row's text ends, its width
    std::vector<std::pair<qsizetype, int>> m_fill;    // empty cells owed at these places of m_out
    qsizetype m_padded = 0;
};

// Ten seconds of the rich-text reader's CPU time: many times what an enquiry a person wrote
// asks of it, on a core other work keeps busy too (where each reading costs more), and still
// an end to a body built to hold it.
constexpr std::chrono::nanoseconds kRichTextBound = std::chrono::seconds(10);
std::atomic<std::chrono::nanoseconds::rep> g_richTextBound{kRichTextBound.count()};

// How often the screen thread's windows are drawn while it waits on a reading.
constexpr std::chrono::milliseconds kDrawEvery{40};

// Blanks before a line's end: collapsed markup white space leaves them; a typed text has none.
QString trimmedLineEnds(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype blanks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                continue;
            c = QLatin1Char('\n');
        }
        if (c == QLatin1Char(' ')) {
            ++blanks;
            continue;
        }
        if (c != QLatin1Char('\n') && blanks > 0)
            out.append(QString(blanks, QLatin1Char(' ')));
        blanks = 0;
        out.append(c);
    }
    return out;
}

// The rich-text reader of earlier releases reads a body wherever it does so within the bound,
// so that mail maps taught on its lines keep them; a body it takes longer over is read in one
// pass, and the mail says so: its lines may differ.
std::vector<HtmlText> readBodies(const QStringList &htmls, qsizetype limit)
{
    std::vector<HtmlText> read(size_t(htmls.size()));
    QStringList rich;
    std::vector<size_t> richOnes;
    for (qsizetype i = 0; i < htmls.size(); ++i) {
        if (htmls.at(i).size() <= limit) {
            rich << htmls.at(i);
            richOnes.push_back(size_t(i));
        }
    }
    std::vector<bool> walk(read.size(), true);
    if (!rich.isEmpty()) {
        QList<RichTextReading> readings =
            readWithRichTextReader(rich, limit, std::chrono::nanoseconds(g_richTextBound.load()));
        for (size_t k = 0; k < richOnes.size(); ++k) {
            RichTextReading &reading = readings[qsizetype(k)];
            HtmlText &to = read[richOnes[k]];
            switch (reading.outcome) {
            case RichTextReading::Read:
                to.text = trimmedLineEnds(reading.text);
                to.complete = reading.whole;
                walk[richOnes[k]] = false;
                break;
            case RichTextReading::PastBound:
                to.note =
                    QStringLiteral("the rich-text reader was ended as %1, so it was read in one pass").arg(reading.why);
                break;
            case RichTextReading::Ended:
                to.note = QStringLiteral("the rich-text reader ended while reading it (%1), so it was read in one pass")
                              .arg(reading.why);
                break;
            case RichTextReading::Missing: {
                // Told once a run: every HTML body meets the same missing reader.
                static std::atomic<bool> told{false};
                if (!told.exchange(true))
                    to.note = QStringLiteral("%1; HTML-only mails are read in one pass").arg(reading.why);
                break;
            }
            }
        }
    }
    for (size_t i = 0; i < read.size(); ++i) {
        if (!walk[i])
            continue;
        HtmlText walked = Walker(htmls.at(qsizetype(i)), limit).run();
        walked.text = trimmedLineEnds(walked.text);
        walked.note = std::move(read[i].note);
        read[i] = std::move(walked);
    }
    return read;
}

HtmlText readBody(const QString &html, qsizetype limit)
{
    return std::move(readBodies(QStringList{html}, limit).front());
}

} // namespace

HtmlText htmlToTextInOnePass(const QString &html, qsizetype limit)
{
    HtmlText read = Walker(html, limit).run();
    read.text = trimmedLineEnds(read.text);
    return read;
}

HtmlText htmlToText(const QString &html, qsizetype limit)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return readBody(html, limit);
    // On the screen thread the reading goes on beside it, and its windows are drawn meanwhile;
    // what the reading throws is thrown here. Where no thread can be started, that is thrown:
    // the screen thread does not wait on a reader itself.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        HtmlText read;
        std::exception_ptr failed;
    };
    auto shared = std::make_shared<Shared>();
    std::thread reader([shared, html, limit] {
        HtmlText read;
        std::exception_ptr failed;
        try {
            read = readBody(html, limit);
        } catch (...) {
            failed = std::current_exception();
        }
        std::lock_guard lock(shared->mutex);
        shared->read = std::move(read);
        shared->failed = std::move(failed);
        shared->finished = true;
        shared->done.notify_one();
    });
    // Bodies read one after another: drawn once their readings have held it for a while.
    static auto lastDrawn = std::chrono::steady_clock::now(); // the screen thread's alone
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            if (shared->done.wait_for(lock, kDrawEvery, [&] { return shared->finished; }))
                break;
        }
        ScreenWait::handlePending();
        lastDrawn = std::chrono::steady_clock::now();
    }
    reader.join(); // it has finished
    if (shared->failed)
        std::rethrow_exception(shared->failed);
    if (std::chrono::steady_clock::now() - lastDrawn >= kDrawEvery) {
        ScreenWait::handlePending();
        lastDrawn = std::chrono::steady_clock::now();
    }
    return std::move(shared->read);
}

std::vector<HtmlText> htmlToTextsOffScreen(const QStringList &htmls, qsizetype limit)
{
    return readBodies(htmls, limit);
}

std::vector<HtmlText> htmlToTexts(const QStringList &htmls, qsizetype limit)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return readBodies(htmls, limit);
    // On the screen thread one at a time, its windows drawn meanwhile.
    std::vector<HtmlText> read;
    read.reserve(size_t(htmls.size()));
    for (const QString &html : htmls)
        read.push_back(htmlToText(html, limit));
    return read;
}

void setRichTextBoundForTests(std::chrono::nanoseconds bound)
{
    g_richTextBound = bound.count() > 0 ? bound.count() : kRichTextBound.count();
}

} // namespace platform
