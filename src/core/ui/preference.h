#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core {

// The General preference page: automatic-fetch interval, selected signature,
// the way to the automatic responses.
class Preference : public QWidget {
    Q_OBJECT
public:
    explicit Preference(QWidget *parent = nullptr);

    QComboBox *Combo1;
    QCheckBox *Check1;
    QLabel *Label2;
    QLineEdit *Text2;
    QLabel *Label3;
    QLineEdit *sign_t;
    QPushButton *Command3;
    QPushButton *Command8;
    QPushButton *Command1;
    QPushButton *Command5;
    QPushButton *Command7;
    QPushButton *Command6;
    QPushButton *help_b;

public Q_SLOTS:
    void Command1_Click(); // OK
    void Command5_Click(); // Cancel
    void Command7_Click(); // Next
    void Command6_Click(); // Prev
    void Command3_Click(); // signature picker
    void Command8_Click(); // automatic responses
    void setSelector(const QString &text);
    void refresh_signature();

private:
    void Form_Load();
};

} // namespace core
