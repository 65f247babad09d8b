#pragma once

#include <QString>
#include <QStringList>

namespace composer {

// Whether a typed font name names a font here: one of the listed names (the font
// configuration maps them to installed metric-compatible fonts), a generic family,
// or an installed family. Letter case does not count.
bool is_font_name(const QString &name, const QStringList &listed);
// The listed spelling of the name, or the name trimmed when it is not listed.
QString listed_font_name(const QString &name, const QStringList &listed);
// What the user is told when a typed name is not a font.
QString not_a_font_message(const QString &name);

} // namespace composer
