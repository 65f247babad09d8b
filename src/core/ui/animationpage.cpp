/*
 * Shows a page file in a text browser with bare colours fixed; an unreadable file shows empty.
 */
#include "core/ui/animationpage.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>

namespace core {

void show_animation_page(QTextBrowser *view, const QString &path)
{
    QFile file(path);
    QString html = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    // Matches only six hex digits followed by a space or ">", so "bgcolor=FFCC00>" becomes
    // "bgcolor=#FFCC00>".
    static const QRegularExpression bareColour(QStringLiteral("bgcolor=([0-9A-Fa-f]{6})(?=[\\s>])"));
    html.replace(bareColour, QStringLiteral("bgcolor=#\\1"));
    view->document()->setBaseUrl(QUrl::fromLocalFile(path));
    view->setHtml(html);
}

} // namespace core
