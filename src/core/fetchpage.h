#pragma once

#include <QColor>
#include <QString>

namespace core {

// The one-picture pages shown while the program works: one line, no line break,
// on the colour of a plain dialog window (six upper-case hex digits, no "#").
QString animation_page_html(const QColor &face, const QString &picture);
// Writes the page into the program folder (overwriting); returns its path.
// Throws LqError when it cannot be written.
QString write_animation_page(const QString &fileName, const QString &picture, const QColor &face);

// The page the fetch window shows while mail is fetched.
QString fetch_animation_html(const QColor &buttonFace);
QString write_fetch_animation_page(const QColor &buttonFace);
// The same with the desktop's button-face colour.
QString write_fetch_animation_page();

} // namespace core
