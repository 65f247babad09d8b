#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace labels {

// "Format Details": a saved label format, read once when the window loads.
class Details_frm : public QWidget {
    Q_OBJECT
public:
    explicit Details_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("Details_frm"); }

    QLabel *ltype;
    QLabel *lsize;
    QLabel *field[8]; // field1 .. field8
    QPushButton *Command1;

public Q_SLOTS:
    void Command1_Click();

private:
    void Form_Load();
};

} // namespace labels
