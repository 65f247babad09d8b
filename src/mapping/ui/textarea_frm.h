#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace mapping {

// "Text-area boxes": how a web form with a multi-line answer must send its mail so
// that it can be mapped.
class textarea_frm : public QDialog {
    Q_OBJECT
public:
    explicit textarea_frm(QWidget *parent = nullptr);

    QLabel *here1_lb = nullptr;
    QLabel *here2_lb = nullptr;
    QPushButton *close_b = nullptr;

    // The help-request page the "here" links open; a setting of the installation.
    static QString helpRequestAddress();
};

} // namespace mapping
