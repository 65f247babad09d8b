#pragma once

#include "accounts/ui/setuppage.h"

class QLineEdit;
class QPushButton;

namespace accounts {

// The setup's welcome page: administrator and organisation names.
class Stage1 : public SetupPage {
    Q_OBJECT
public:
    explicit Stage1(QWidget *parent = nullptr);

    static QString formName() { return QStringLiteral("Stage1"); }

    // The saved names into the boxes, each only when it is set.
    void show_url();

    QLineEdit *Admin_t = nullptr;
    QLineEdit *org_t = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *help_b = nullptr;

private:
    void load();
    void nextClicked();
};

} // namespace accounts
