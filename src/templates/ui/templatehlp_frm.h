#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace templates {

// Where the template files are: a small pale-yellow panel.
class templatehlp_frm : public QDialog {
    Q_OBJECT
public:
    explicit templatehlp_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("templatehlp_frm"); }

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QPushButton *Command1 = nullptr;
};

} // namespace templates
