#include "core/fetchpage.h"

#include "platform/programfolder.h"
#include "platform/textfile.h"

#include <QGuiApplication>
#include <QPalette>

namespace core {

QString fetch_animation_html(const QColor &buttonFace)
{
    const QString colour = QStringLiteral("%1%2%3")
                               .arg(buttonFace.red(), 2, 16, QLatin1Char('0'))
                               .arg(buttonFace.green(), 2, 16, QLatin1Char('0'))
                               .arg(buttonFace.blue(), 2, 16, QLatin1Char('0'))
                               .toUpper();
    return QStringLiteral("<html> <body bgcolor=") + colour +
           QStringLiteral(" leftmargin=0 topmargin=0 marginwidth=0 marginheight=0> <img "
                          "src=otl-to-lqx.gif></body></html>");
}

QString write_fetch_animation_page(const QColor &buttonFace)
{
    const QString path = platform::ProgramFolder::file(QStringLiteral("fetchmailanimation.html"));
    platform::writeTextFile(path, fetch_animation_html(buttonFace));
    return path;
}

QString write_fetch_animation_page()
{
    return write_fetch_animation_page(QGuiApplication::palette().color(QPalette::Active, QPalette::Button));
}

} // namespace core
