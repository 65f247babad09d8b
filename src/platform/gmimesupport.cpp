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

} // namespace platform
