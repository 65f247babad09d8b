#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace mapping {

// The field preview: lists the fields of the map under construction, earliest first.
// Preview mode (OK, Open: edit a field again) or save mode (Save, Cancel), as
// map_preview_save_mode says when the form loads. Each opening loads it afresh.
class MapWizardPView_frm : public QDialog {
    Q_OBJECT
public:
    explicit MapWizardPView_frm(QWidget *parent = nullptr);

    // The opener's part: load the preview, set its caption ("Preview Fields" or
    // "Save Map") and account line, show it modal. Returns when it has closed.
    static void showPreview(const QString &caption, const QString &account);

    QLabel *mapAcount_lb = nullptr;
    QTreeWidget *inbox_lv = nullptr;
    QPushButton *Open_b = nullptr;
    QPushButton *ok_b = nullptr;
    QPushButton *save_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void openClicked();
    void okClicked();
    void saveClicked();
    void cancelClicked();

private:
    void fill();
};

} // namespace mapping
