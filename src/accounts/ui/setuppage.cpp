#include "accounts/ui/setuppage.h"

#include "core/help.h"
#include "core/ui/placement.h"

#include <QCloseEvent>
#include <QShortcut>

namespace accounts {

SetupPage::SetupPage(const QString &caption, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(563, 340);
    // The set-up's pages open one where the last one was (the first centred).
    core::place_wizard_page(this, QStringLiteral("set-up"));
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [] { core::show_help(4); });
}

void SetupPage::closeEvent(QCloseEvent *event)
{
    // These pages have no close box: the set-up ends by its own buttons only, so a
    // window manager's close (or Alt+F4) cannot end the program without a word.
    event->ignore();
}

} // namespace accounts
