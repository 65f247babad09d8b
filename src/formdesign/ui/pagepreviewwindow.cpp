/*
 * Builds a resizable dialog that holds one PagePreview above a right-aligned Close button, sized
 * 900 by 700 and centred. show_page_preview opens the dialog through core::Screens under its form
 * name, then shows the page file, titles the window with the file's native path and brings it to
 * the front.
 */
#include "formdesign/ui/pagepreviewwindow.h"

#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "formdesign/ui/pagepreview.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace formdesign {

PagePreviewWindow::PagePreviewWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(formName());
    setWindowTitle(QStringLiteral("Preview"));
    setSizeGripEnabled(true);
    preview_w = new PagePreview(this);
    close_b = new QPushButton(QStringLiteral("&Close"), this);
    close_b->setObjectName(QStringLiteral("close_b"));
    close_b->setDefault(true);
    connect(close_b, &QPushButton::clicked, this, &QDialog::reject);
    // Close and the window's own close button both end in reject, which emits finished, so every
    // way of closing reaches unloadLater.
    connect(this, &QDialog::finished, this, [] { core::Screens::unloadLater(formName()); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(preview_w, 1);
    layout->addLayout(buttons);
    resize(900, 700);
    core::place_centred(this);
}

void PagePreviewWindow::showPage(const QString &path)
{
    setWindowTitle(QStringLiteral("Preview - %1").arg(QDir::toNativeSeparators(path)));
    preview_w->showFile(path);
}

void show_page_preview(const QString &path)
{
    core::Screens::show(PagePreviewWindow::formName());
    // find can return null, so the page is only shown when a window of that name is there.
    if (auto *w = core::Screens::find<PagePreviewWindow>(PagePreviewWindow::formName())) {
        w->showPage(path);
        w->raise();
        w->activateWindow();
    }
}

} // namespace formdesign
