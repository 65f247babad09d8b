#pragma once

#include <QColor>
#include <QString>

namespace core {

// The page the fetch window shows while mail is fetched: one line, no line break.
QString fetch_animation_html(const QColor &buttonFace);
// Writes fetchmailanimation.html into the program folder (overwriting) with the
// given colour; returns the file's path. Throws LqError when it cannot be written.
QString write_fetch_animation_page(const QColor &buttonFace);
// The same with the desktop's button-face colour.
QString write_fetch_animation_page();

} // namespace core
