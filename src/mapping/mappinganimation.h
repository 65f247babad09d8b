#pragma once

#include <QColor>
#include <QString>

namespace mapping {

// The one-picture page the "Mapping in progress..." window shows, on the colour of
// a plain dialog window (six upper-case hex digits, no "#").
QString mapping_animation_html(const QColor &face);
// Writes mappinganimation.html into the program folder, replacing it; returns its path.
QString write_mapping_animation(const QColor &face);

} // namespace mapping
