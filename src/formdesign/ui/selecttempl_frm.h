#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace formdesign {

// Reopens a page saved on the own-page path so that its fields can be changed and
// the page saved again in its place.
class SelectTempl_frm : public QDialog {
    Q_OBJECT
public:
    explicit SelectTempl_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("SelectTempl_frm"); }

    QLabel *Label1 = nullptr;
    QLineEdit *htmlfile_t = nullptr;
    QPushButton *browse_b = nullptr;
    QPushButton *ok_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void browse_b_Click();
    void ok_b_Click();

protected:
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    void closeScreen();
    bool m_placed = false;
};

} // namespace formdesign
