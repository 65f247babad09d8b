#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace composer {

class Signature;

// Edits the text of the signature selected in the picker.
class EditSign : public QDialog {
    Q_OBJECT
public:
    EditSign(Signature *picker, const QString &title, QWidget *parent = nullptr);

    QLineEdit *Text1;
    QPlainTextEdit *Text2;
    QPushButton *clear_b;
    QPushButton *update_b;
    QPushButton *cancel_b;
    QPushButton *help_b;

public Q_SLOTS:
    void update_b_Click();

private:
    Signature *m_picker;
};

} // namespace composer
