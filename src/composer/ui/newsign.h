#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace composer {

class Signature;

// A new signature: a title and its text.
class NewSign : public QDialog {
    Q_OBJECT
public:
    explicit NewSign(Signature *picker, QWidget *parent = nullptr);

    QLineEdit *Text1;
    QPlainTextEdit *Text2;
    QPushButton *clear_b;
    QPushButton *cancel_b;
    QPushButton *finish_b;

public Q_SLOTS:
    void finish_b_Click();

private:
    Signature *m_picker;
};

} // namespace composer
