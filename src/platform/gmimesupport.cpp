#include "platform/gmimesupport.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <mutex>

namespace platform {

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString headerSafe(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // RFC 5322 2.2: a header field body carries no CR or LF; other controls are no better.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return out;
}

namespace {
// A "," or ";" outside quoted strings and comments separates addresses (or ends a
// group); GMime's parser may read only the first of them.
bool separatesAddresses(const QString &text)
{
    bool quoted = false;
    int comment = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && (quoted || comment > 0)) {
            ++i;
        } else if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('(')) {
            ++comment;
        } else if (c == QLatin1Char(')') && comment > 0) {
            --comment;
        } else if (comment == 0) {
            if (c == QLatin1Char('"'))
                quoted = true;
            else if (c == QLatin1Char(',') || c == QLatin1Char(';'))
                return true;
        }
    }
    return false;
}

bool isAscii(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// GMime reads "xn--" labels only in lower case; any case is looked for here.
bool mayHoldAceLabel(const QByteArray &text)
{
    return text.toLower().contains("xn--");
}

// The ASCII spelling in text of an address GMime read as addr: a word of text (what lies
// between blanks, brackets, quotes and separators) that GMime reads as that same address.
// Empty when text writes it otherwise.
QByteArray writtenAscii(const char *addr, const QByteArray &text)
{
    if (!addr || !*addr)
        return {};
    static const QByteArray separators(" \t\r\n<>()\",;:[]\\");
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !separators.contains(text.at(end)))
            ++end;
        const QByteArray word = text.mid(start, end - start);
        start = end + 1;
        // RFC 5321 4.5.3.1.3: no address is longer.
        if (word.size() > 256 || !word.contains('@') || !isAscii(word))
            continue;
        InternetAddressList *list = internet_address_list_parse(nullptr, word.constData());
        if (!list)
            continue;
        bool same = false;
        if (internet_address_list_length(list) == 1) {
            InternetAddress *address = internet_address_list_get_address(list, 0);
            if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
                const char *read = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
                same = read && qstrcmp(read, addr) == 0;
            }
        }
        g_object_unref(list);
        if (same)
            return word;
    }
    return {};
}
} // namespace

QString ascii_mailbox_address(InternetAddressMailbox *mailbox, const QByteArray &text)
{
    const char *addr = internet_address_mailbox_get_addr(mailbox);
    if (mayHoldAceLabel(text)) {
        const QByteArray written = writtenAscii(addr, text);
        if (!written.isEmpty())
            return QString::fromLatin1(written);
    }
    const char *idn = internet_address_mailbox_get_idn_addr(mailbox);
    return QString::fromUtf8(idn ? idn : addr ? addr : "");
}

QString single_mailbox_address(const QString &text)
{
    ensureGMime();
    if (headerSafe(text) != text || separatesAddresses(text))
        return {};
    const QByteArray bytes = text.toUtf8();
    InternetAddressList *list = internet_address_list_parse(nullptr, bytes.constData());
    if (!list)
        return {};
    QString address;
    if (internet_address_list_length(list) == 1) {
        InternetAddress *first = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(first)) {
            InternetAddressMailbox *mailbox = INTERNET_ADDRESS_MAILBOX(first);
            const char *addr = internet_address_mailbox_get_addr(mailbox);
            address = QString::fromUtf8(addr ? addr : "");
            // A label IDNA 2008 refuses stays as written, not as GMime decoded it.
            const char *idn = internet_address_mailbox_get_idn_addr(mailbox);
            if (idn && !isAscii(QByteArray(idn)) && mayHoldAceLabel(bytes)) {
                const QByteArray written = writtenAscii(addr, bytes);
                if (!written.isEmpty())
                    address = QString::fromLatin1(written);
            }
        }
    }
    g_object_unref(list);
    return address;
}

} // namespace platform
