#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace labels {

// Label Audit: labels picked from the list are removed for good on Submit.
class labelaudit_frm : public QDialog {
    Q_OBJECT
public:
    explicit labelaudit_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("labelaudit_frm"); }

    QLabel *Label1;
    QComboBox *kfield_c;
    QListWidget *preview_li;
    QListWidget *lineno_li; // the label number of each preview_li entry, kept in step
    QPushButton *Select_b;
    QPushButton *dselect_b;
    QPushButton *Reverse_b;
    QPushButton *Delete_b;
    QPushButton *Submit_b;
    QPushButton *Cancel_b;

    qint64 labelCount() const { return m_count; }

public Q_SLOTS:
    void kfield_c_Click(int index);
    void Select_b_Click();
    void dselect_b_Click();
    void Reverse_b_Click();
    void Delete_b_Click();
    void Submit_b_Click();
    void Cancel_b_Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void Form_Load();
    qint64 m_count = 0;
    bool m_placed = false;
};

// Add new label: one label typed line by line, appended after the last.
class addlabel_frm : public QDialog {
    Q_OBJECT
public:
    explicit addlabel_frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("addlabel_frm"); }

    QLineEdit *line[8]; // line1 .. line8
    QPushButton *Add_b;
    QPushButton *Cancel_b;

public Q_SLOTS:
    void Add_b_Click();
    void Cancel_b_Click();
};

} // namespace labels
