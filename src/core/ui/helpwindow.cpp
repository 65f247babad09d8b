#include "core/ui/helpwindow.h"

#include "core/help.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace core {

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Lumenquill Wizard Help"));
    m_browser->setObjectName(QStringLiteral("help_browser"));
    m_browser->setOpenExternalLinks(true);
    // The pages carry no style of their own; keep the text off the window's edge.
    m_browser->document()->setDocumentMargin(12);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(720, 560);
    place_centred_when_shown(this);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void HelpWindow::showPage(const QString &path, const QString &anchor)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    m_browser->setSource(url);
    show();
    raise();
    activateWindow();
}

QStringList HelpWindow::askingScreens()
{
    QStringList names;
    QWidget *w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeWindow();
    // Only forms count (windows, forms hosted in the main window, registered
    // screens), not their controls.
    for (; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name.isEmpty() || w->inherits("QMdiSubWindow"))
            continue;
        const QWidget *parent = w->parentWidget();
        if (w->isWindow() || (parent && parent->inherits("QMdiSubWindow")) || Screens::isRegistered(name))
            names.append(name);
    }
    return names;
}

void HelpWindow::install()
{
    set_help_viewer([](const QString &page) {
        static QPointer<HelpWindow> window;
        const QString anchor = help_anchor(page, askingScreens());
        // A window opened beside a modal dialog would take no input until the dialog
        // closes, so the help then belongs to the dialog.
        QWidget *modal = QApplication::activeModalWidget();
        if (window && window->parentWidget() != modal) {
            window->setParent(modal, Qt::Window);
        } else if (!window) {
            window = new HelpWindow(modal);
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        window->showPage(page, anchor);
    });
}

} // namespace core
