/*
 * Checks a typed font name against the composer's list, a fixed set of generic family names and
 * the installed families. Names are trimmed and compared without letter case; a listed name is
 * mapped back to its listed spelling.
 */
#include "composer/fontnames.h"

#include <QFontDatabase>

namespace composer {

bool is_font_name(const QString &name, const QStringList &listed)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return false;
    static const QStringList generic = {
        QStringLiteral("serif"),   QStringLiteral("sans-serif"), QStringLiteral("monospace"), QStringLiteral("cursive"),
        QStringLiteral("fantasy"), QStringLiteral("mono"),       QStringLiteral("sans")};
    return listed.contains(n, Qt::CaseInsensitive) || generic.contains(n, Qt::CaseInsensitive) ||
           QFontDatabase::families().contains(n, Qt::CaseInsensitive);
}

QString listed_font_name(const QString &name, const QStringList &listed)
{
    const QString n = name.trimmed();
    // " times new roman " is trimmed and matched, giving "Times New Roman" when that is listed.
    for (const QString &l : listed)
        if (l.compare(n, Qt::CaseInsensitive) == 0)
            return l;
    return n;
}

QString not_a_font_message(const QString &name)
{
    return QStringLiteral("\"%1\" is not a font on this computer. Please choose a font from the list.")
        .arg(name.trimmed());
}

} // namespace composer
