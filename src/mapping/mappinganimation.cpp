#include "mapping/mappinganimation.h"

#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QSaveFile>

namespace mapping {

QString mapping_animation_html(const QColor &face)
{
    const QString colour = face.name(QColor::HexRgb).mid(1).toUpper();
    return QStringLiteral("<html> <body bgcolor=") + colour +
           QStringLiteral(" leftmargin=0 topmargin=0 marginwidth=0 marginheight=0> <img "
                          "src=lqx-to-dtb.gif></body></html>");
}

QString write_mapping_animation(const QColor &face)
{
    const QString path = platform::ProgramFolder::file(QStringLiteral("mappinganimation.html"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(mapping_animation_html(face).toUtf8()) < 0 || !file.commit())
        throw platform::LqError(platform::errnum::File, QStringLiteral("Path/File access error"));
    return path;
}

} // namespace mapping
