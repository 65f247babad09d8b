/*
 * Turns a recipient's values into mail text: header-safe and HTML-safe values, and HTML or plain
 * bodies with the first line and unsubscribe token merged in. The preview body path and the
 * address check hand off to other code.
 */
#include "sending/merge.h"

#include "core/checks.h"
#include "platform/programfolder.h"

namespace sending {

QString merged_piece(const QString &prefix, const QString &value, const QString &suffix)
{
    // An empty value still gives two blanks: "Dear", "", "," becomes "Dear  ,".
    return prefix + QLatin1Char(' ') + value + QLatin1Char(' ') + suffix;
}

QString header_text(const QString &value)
{
    QString out = value;
    for (QChar &c : out) {
        // Each character is swapped in place, so the length never changes; CR, LF and tab fall
        // under Other_Control.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return out;
}

QString html_text(const QString &value)
{
    QString out = value.toHtmlEscaped();
    // Only CR is replaced, so "a\r\nb" gives "a<br>\nb".
    out.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return out;
}

QString put_token(const QString &body, const QString &token)
{
    QString out = body;
    out.replace(kUnsubPlaceholder, token, Qt::CaseInsensitive);
    return out;
}

QString merge_html_body(const QString &html, bool firstLineOn, const QString &firstLineHtml, const QString &tokenHtml)
{
    QString out = html;
    if (firstLineOn) {
        // The escaped tag becomes the marker first, so the next replace fills both forms.
        out.replace(kFirstLineTag, kFirstLineMarker, Qt::CaseInsensitive);
        out.replace(kFirstLineMarker, firstLineHtml, Qt::CaseInsensitive);
    }
    // The token replace runs last, so a placeholder inside the first line is filled too.
    return put_token(out, tokenHtml);
}

QString merge_plain_list_body(const QString &plainBody, const QString &firstLine, const QString &token)
{
    // The placeholder is looked for only in the body, never in the first line.
    return firstLine + QStringLiteral("\r\n") + put_token(plainBody.trimmed(), token);
}

QString preview_body_path()
{
    return platform::ProgramFolder::file(QStringLiteral("mailhtml/temp003.htm"));
}

bool strict_address(const QString &address)
{
    return core::sendable_address(address);
}

} // namespace sending
