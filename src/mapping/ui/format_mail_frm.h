#pragma once

#include <QWidget>

class QComboBox;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace core {
class BodyFill;
}

namespace mapping {

// The Map mails preference page: one account's stored mails; Open hands the mail
// chosen (highlighted) in the list to the mapping wizard's layout step.
class Format_mail_frm : public QWidget {
    Q_OBJECT
public:
    explicit Format_mail_frm(QWidget *parent = nullptr);

    // Rebuilds mailid_ch in the order the rows now stand.
    void pop_msgid_cmb();

    QComboBox *Combo1 = nullptr;
    QFrame *Frame2 = nullptr;
    QComboBox *query_c = nullptr;
    QComboBox *query_ch = nullptr;
    QTreeWidget *inbox_lv = nullptr;
    QPlainTextEdit *body_t = nullptr;
    QComboBox *mailid_ch = nullptr;
    QPushButton *Open_b = nullptr;
    QPushButton *ok_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *prev_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void setSelector(const QString &text);
    void accountChosen(int index);
    void columnClicked(int column);
    void openClicked();

private:
    // Shows the body of the mail chosen in the list, or none.
    void showChosen();

    int m_order = 0;
    core::BodyFill *m_bodyFill = nullptr; // places the chosen mail's body in body_t
};

} // namespace mapping
