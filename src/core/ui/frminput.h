#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace core {

// A one-line question: the caller sets the caption, Label1 and Text1, shows it
// modal, reads f (1 after OK, 0 after Cancel) and Text1, then deletes it.
class frmInput : public QDialog {
    Q_OBJECT
public:
    explicit frmInput(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *Text1;
    QPushButton *OKButton;
    QPushButton *CancelButton;
    qint16 f = 0;

public Q_SLOTS:
    void OKButton_Click();
    void CancelButton_Click();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace core
