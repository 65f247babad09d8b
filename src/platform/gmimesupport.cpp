#include "platform/gmimesupport.h"

#include <gmime/gmime.h>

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
} // namespace

QString single_mailbox_address(const QString &text)
{
    ensureGMime();
    if (headerSafe(text) != text || separatesAddresses(text))
        return {};
    InternetAddressList *list = internet_address_list_parse(nullptr, text.toUtf8().constData());
    if (!list)
        return {};
    QString address;
    if (internet_address_list_length(list) == 1) {
        InternetAddress *first = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(first)) {
            const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first));
            address = QString::fromUtf8(addr ? addr : "");
        }
    }
    g_object_unref(list);
    return address;
}

} // namespace platform
