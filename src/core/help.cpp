/*
 * Finds help pages in a help folder and hands them to a viewer that the screen layer installs.
 * pageIn picks <context>.html when that file exists and index.html otherwise. It picks nothing at
 * all when index.html is missing. help_anchor reads a page's id and name attributes and looks for
 * one matching a screen.
 */
#include "core/help.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace core {

namespace {
// Empty until set_help_viewer runs; while it is empty, show_htmlhelp returns false.
std::function<void(const QString &)> &viewer()
{
    static std::function<void(const QString &)> v;
    return v;
}

QString pageIn(const QString &helpDir, int context)
{
    const QDir dir(helpDir);
    const QString index = dir.filePath(QStringLiteral("index.html"));
    // Without index.html there is no help, even when the context's own page exists.
    if (!QFile::exists(index))
        return {};
    if (context != 0) {
        // Context 4 looks for "4.html" beside index.html.
        const QString page = dir.filePath(QStringLiteral("%1.html").arg(context));
        if (QFile::exists(page))
            return page;
    }
    return index;
}
} // namespace

QString help_anchor(const QString &page, const QStringList &screens)
{
    QFile f(page);
    if (screens.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(f.readAll());
    // Captures the quoted value, so id="Main" yields "Main".
    static const QRegularExpression anchor(QStringLiteral("\\b(?:id|name)\\s*=\\s*\"([^\"]+)\""));
    QStringList anchors;
    for (auto it = anchor.globalMatch(html); it.hasNext();)
        anchors.append(it.next().captured(1));
    // Screens form the outer loop, so the caller's order decides the winner, not the order of
    // anchors in the page.
    for (const QString &screen : screens) {
        for (const QString &a : anchors) {
            if (a.compare(screen, Qt::CaseInsensitive) == 0)
                return a;
        }
    }
    return {};
}

QString help_page(int context)
{
    return pageIn(platform::ProgramFolder::file(QStringLiteral("help")), context);
}

bool show_htmlhelp(const QString &helpDir, int context)
{
    const QString page = pageIn(helpDir, context);
    if (page.isEmpty() || !viewer())
        return false;
    viewer()(page);
    return true;
}

void show_help(int context)
{
    show_htmlhelp(platform::ProgramFolder::file(QStringLiteral("help")), context);
}

void set_help_viewer(const std::function<void(const QString &)> &v)
{
    viewer() = v;
}

} // namespace core
