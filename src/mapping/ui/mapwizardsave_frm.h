#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace mapping {

// "Save": names the map under construction, checks the name, writes the map with its
// contact table, applies it to the account's stored mails and opens the final step.
class mapwizardsave_frm : public QDialog {
    Q_OBJECT
public:
    explicit mapwizardsave_frm(QWidget *parent = nullptr);

    QLineEdit *mapname_t = nullptr;
    QComboBox *mapnames_c = nullptr;
    QPushButton *save_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void saveClicked();
    void cancelClicked();
};

} // namespace mapping
