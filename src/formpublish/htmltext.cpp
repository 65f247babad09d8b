/*
 * Escapes text for HTML; html_attr builds on html_text, adding trimming, entities for both quote
 * kinds, and wrapping apostrophes.
 */
#include "formpublish/htmltext.h"

#include "core/database.h"

namespace formpublish {

QString html_attr(const QString &value)
{
    QString out = html_text(core::trim_spaces(value));
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString html_text(const QString &value)
{
    QString out = value;
    // Ampersands go first, so the entities added next are not escaped twice.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

} // namespace formpublish
