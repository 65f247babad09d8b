/*
 * Builds the mapping-in-progress page, and writes it to disk, by handing this module's picture
 * name to the shared core animation-page helpers.
 */
#include "mapping/mappinganimation.h"

#include "core/fetchpage.h"

namespace mapping {

namespace {
const QString kPicture = QStringLiteral("lqx-to-dtb.gif");
}

QString mapping_animation_html(const QColor &face)
{
    return core::animation_page_html(face, kPicture);
}

QString write_mapping_animation(const QColor &face)
{
    return core::write_animation_page(QStringLiteral("mappinganimation.html"), kPicture, face);
}

} // namespace mapping
