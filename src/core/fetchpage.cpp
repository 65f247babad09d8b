/*
 * Builds a one-line HTML page that shows a single picture on a solid background colour, and writes
 * it into the program folder. animation_page_html does the building; write_animation_page saves
 * the result and throws LqError on failure. The fetch variants fix the picture and, when saving,
 * the file name. The variant with no arguments takes the active palette's button colour.
 */
#include "core/fetchpage.h"

#include "platform/lqerror.h"
#include "platform/programfolder.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSaveFile>

namespace core {

namespace {
const QString kFetchPicture = QStringLiteral("otl-to-lqx.gif");
}

QString animation_page_html(const QColor &face, const QString &picture)
{
    // QColor::name gives "#rrggbb"; dropping the "#" and upper-casing turns QColor(240,240,240)
    // into "F0F0F0".
    const QString colour = face.name(QColor::HexRgb).mid(1).toUpper();
    return QStringLiteral("<html> <body bgcolor=") + colour +
           QStringLiteral(" leftmargin=0 topmargin=0 marginwidth=0 marginheight=0> <img src=") + picture +
           QStringLiteral("></body></html>");
}

QString write_animation_page(const QString &fileName, const QString &picture, const QColor &face)
{
    const QString path = platform::ProgramFolder::file(fileName);
    QSaveFile file(path);
    // QSaveFile replaces the file only at commit, so a failed open, write or commit leaves any
    // earlier page untouched before the throw.
    if (!file.open(QIODevice::WriteOnly) || file.write(animation_page_html(face, picture).toUtf8()) < 0 ||
        !file.commit())
        throw platform::LqError(platform::errnum::File, QStringLiteral("Path/File access error"));
    return path;
}

QString fetch_animation_html(const QColor &buttonFace)
{
    return animation_page_html(buttonFace, kFetchPicture);
}

QString write_fetch_animation_page(const QColor &buttonFace)
{
    return write_animation_page(QStringLiteral("fetchmailanimation.html"), kFetchPicture, buttonFace);
}

QString write_fetch_animation_page()
{
    // The active group's Button role supplies the background, so the page matches the desktop's
    // button face.
    return write_fetch_animation_page(QGuiApplication::palette().color(QPalette::Active, QPalette::Button));
}

} // namespace core
