#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ftp {

// The FTP window's options: proxy, start folder, request time-out.
class frmproxy : public QDialog {
    Q_OBJECT
public:
    explicit frmproxy(QWidget *parent = nullptr);

    QCheckBox *Check1;
    QLineEdit *Text1;
    QLineEdit *Text2;
    QLineEdit *startup_t;
    QLineEdit *timeout_t;
    QPushButton *Command1;
    QPushButton *Command2;

public Q_SLOTS:
    void Form_Load();
    void Check1_Click();
    void Command1_Click();
};

} // namespace ftp
