#pragma once

#include "labels/labelrun.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace labels {

// The Label Generator: a saved label format, a period or the complete list and
// up to four filters, composed into formula_tbl and put on sheets or a label printer.
class Labels : public QDialog {
    Q_OBJECT
public:
    explicit Labels(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("Labels"); }

    QPushButton *Command1;
    QPushButton *Command3;
    QPushButton *help_b;
    QGroupBox *Frame1;
    QLabel *Label3;
    QCheckBox *Check1;
    QLabel *Label1;
    QDateEdit *DTP1;
    QTimeEdit *DTP2;
    QLabel *Label2;
    QDateEdit *DTP3;
    QTimeEdit *DTP4;
    QGroupBox *Frame2;
    QComboBox *Tablelist_c;
    QComboBox *tablelist_ch;
    QPushButton *Details;
    QComboBox *field_c[4]; // field1_c .. field4_c
    QLineEdit *val_t[4];   // val1_t .. val4_t
    QListWidget *List1;
    QListWidget *List2;
    QListWidget *List3;

    bool formatsFound() const { return formats_found; }

public Q_SLOTS:
    void Form_Activate();
    void Command1_Click(); // OK: the label run
    void Command3_Click(); // Cancel
    void help_b_Click();
    void Details_Click();
    void Tablelist_c_Click(int index);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void reject() override;

private:
    void Form_Load();
    LabelRunRequest request() const;
    void runOutput();
    void endRun();

    bool formats_found = false;
    bool loading = false;
};

} // namespace labels
