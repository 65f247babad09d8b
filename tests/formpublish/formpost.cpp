/*
 * Builds the body a browser would post for the cvform form in a generated page. It cuts the page
 * from the form's opening tag to the next </form> and walks input, textarea, select and option
 * tags in document order. It reads each tag's attributes with the local helpers and keeps hidden
 * values as written, typed text by name, and only those check boxes, radio buttons and options
 * listed in chosen. Names and values are percent-encoded and joined as name=value pairs separated
 * by &.
 */
#include "formpost.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString htmlDecoded(QString v)
{
    // &amp; is replaced last, so a literal &amp;lt; decodes to &lt; and not to <.
    v.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    v.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    v.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    v.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    v.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return v;
}

QHash<QString, QString> attributes(const QString &tag)
{
    QHash<QString, QString> attrs;
    // A value may be single-quoted, double-quoted or bare up to a blank or >; only one of the
    // three groups matches, so joining them gives the value.
    static const QRegularExpression re(QStringLiteral("(\\w+)\\s*=\\s*(?:'([^']*)'|\"([^\"]*)\"|([^\\s>]+))"));
    for (const auto &m : re.globalMatch(tag))
        attrs.insert(m.captured(1).toLower(), htmlDecoded(m.captured(2) + m.captured(3) + m.captured(4)));
    return attrs;
}

} // namespace

QByteArray formPost(const QString &page, const QHash<QString, QString> &typed, const QStringList &chosen)
{
    const int start = page.indexOf(QStringLiteral("<form name=cvform"));
    const int end = page.indexOf(QStringLiteral("</form>"), start);
    const QString form = page.mid(start, end - start);
    QList<QPair<QString, QString>> pairs;
    QString select;
    static const QRegularExpression tags(QStringLiteral("<(input|textarea|select|option)\\b([^>]*)>"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const auto &m : tags.globalMatch(form)) {
        const QString tag = m.captured(1).toLower();
        const auto a = attributes(m.captured(2));
        const QString type = a.value(QStringLiteral("type")).toLower();
        if (tag == QLatin1String("select")) {
            // Options belong to the last select seen, so a chosen entry reads select name, =,
            // option value.
            select = a.value(QStringLiteral("name"));
        } else if (tag == QLatin1String("option")) {
            if (chosen.contains(select + QLatin1Char('=') + a.value(QStringLiteral("value"))))
                pairs.append({select, a.value(QStringLiteral("value"))});
        } else if (tag == QLatin1String("textarea") || type == QLatin1String("text")) {
            // A name missing from typed posts an empty value, since QHash::value returns an empty
            // QString.
            pairs.append({a.value(QStringLiteral("name")), typed.value(a.value(QStringLiteral("name")))});
        } else if (type == QLatin1String("hidden")) {
            pairs.append({a.value(QStringLiteral("name")), a.value(QStringLiteral("value"))});
        } else if (type == QLatin1String("checkbox") || type == QLatin1String("radio")) {
            if (chosen.contains(a.value(QStringLiteral("name")) + QLatin1Char('=') + a.value(QStringLiteral("value"))))
                pairs.append({a.value(QStringLiteral("name")), a.value(QStringLiteral("value"))});
        }
    }
    QByteArray body;
    for (const auto &p : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return body;
}
