#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace formpublish {

// Asks where the visitor goes after submitting the form: back to the same page
// ("@@") or to an address. Cancel leaves form_redirect_url as it was.
class acknow_frm : public QDialog {
    Q_OBJECT
public:
    explicit acknow_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("acknow_frm"); }

    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QLineEdit *reurl_t = nullptr;
    QPushButton *submit = nullptr;
    QPushButton *cancel = nullptr;

public Q_SLOTS:
    void submit_Click();

private:
    void sameChosen();
    void urlChosen();
};

} // namespace formpublish
