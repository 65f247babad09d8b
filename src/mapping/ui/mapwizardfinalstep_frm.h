#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace mapping {

// "Congratulations!": the wizard's last step after a map was saved.
class MapWizardFinalStep_frm : public QWidget {
    Q_OBJECT
public:
    explicit MapWizardFinalStep_frm(QWidget *parent = nullptr);

    QCheckBox *autoresp_chk = nullptr;
    QPushButton *map_b = nullptr;
    QPushButton *Command1 = nullptr;

public Q_SLOTS:
    void autorespClicked();
    void mapAnotherClicked();
    void quitClicked();
};

} // namespace mapping
