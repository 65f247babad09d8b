#include "core/ui/helpwindow.h"

#include "core/help.h"

#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace core {

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Lumenquill Wizard Help"));
    m_browser->setObjectName(QStringLiteral("help_browser"));
    m_browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(720, 560);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void HelpWindow::showPage(const QString &path)
{
    m_browser->setSource(QUrl::fromLocalFile(path));
    show();
    raise();
    activateWindow();
}

void HelpWindow::install()
{
    set_help_viewer([](const QString &page) {
        static QPointer<HelpWindow> window;
        if (!window) {
            window = new HelpWindow;
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        window->showPage(page);
    });
}

} // namespace core
