#pragma once

#include <QWidget>

class QPushButton;

namespace mapping {

// The wizard's welcome page: Next to the account step, or Quit wizard.
class MapWizardStep1_frm : public QWidget {
    Q_OBJECT
public:
    explicit MapWizardStep1_frm(QWidget *parent = nullptr);

    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void nextClicked();
    void quitClicked();
};

} // namespace mapping
