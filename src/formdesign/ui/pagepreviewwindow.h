#pragma once

#include <QDialog>

class QPushButton;

namespace formdesign {

class PagePreview;

// A generated page in the program's own read-only view: its scripts do not run
// and nothing is fetched from the network.
class PagePreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PagePreviewWindow(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("PagePreviewWindow"); }
    void showPage(const QString &path);

    PagePreview *preview_w = nullptr;
    QPushButton *close_b = nullptr;
};

// Opens the preview window (once) on the page file.
void show_page_preview(const QString &path);

} // namespace formdesign
