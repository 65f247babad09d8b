#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace core {

// The Online Form preference page: the two ways into the web form designer.
class OnlinePref : public QWidget {
    Q_OBJECT
public:
    explicit OnlinePref(QWidget *parent = nullptr);

    QComboBox *Combo1;
    QLabel *Label1;
    QPushButton *Command5;
    QLabel *Label2;
    QPushButton *Command6;
    QPushButton *Command1;
    QPushButton *Command2;
    QPushButton *Command3;
    QPushButton *Command4;
    QPushButton *help_b;

public Q_SLOTS:
    void Command5_Click(); // amend a form built earlier
    void Command6_Click(); // create a new form
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel
    void Command3_Click(); // Prev
    void Command4_Click(); // Next
    void setSelector(const QString &text);

private:
    void Form_Load();
};

} // namespace core
