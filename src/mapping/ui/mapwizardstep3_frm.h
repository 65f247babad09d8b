#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace core {
class BodyFill;
}

namespace mapping {

// "Map mails Wizard-Step2": every stored mail of every account; the one clicked is
// previewed and handed to the layout step as the typical mail.
class mapWizardStep3_frm : public QWidget {
    Q_OBJECT
public:
    explicit mapWizardStep3_frm(QWidget *parent = nullptr);

    QFrame *Frame2 = nullptr;
    QTreeWidget *inbox_lv = nullptr;
    QPlainTextEdit *body_t = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *Open_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void mailClicked(QTreeWidgetItem *row);
    void columnClicked(int column);
    void openClicked();
    void backClicked();
    void quitClicked();

private:
    void fill();
    int m_order = 0;
    core::BodyFill *m_bodyFill = nullptr;
    quint64 m_choice = 0; // the click whose mail the box is to show
};

} // namespace mapping
