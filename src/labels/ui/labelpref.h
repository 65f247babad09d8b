#pragma once

#include "labels/catalogue.h"
#include "labels/formats.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMdiSubWindow;
class QPushButton;
class QRadioButton;

namespace labels {

class add;

// The Labels preference page: maker, stock and contact table of a label format,
// its eight lines, and the table's saved formats.
class LabelPref : public QWidget {
    Q_OBJECT
public:
    explicit LabelPref(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("LabelPref"); }

    QGroupBox *Frame1;
    QRadioButton *Avery_o;
    QRadioButton *dymo_o;
    QComboBox *Combo2;
    QComboBox *Combo4;
    QComboBox *Combo2_d;
    QComboBox *Combo4_d;
    QComboBox *Combo3;
    QLabel *Label4;
    QPushButton *Command5;
    QPushButton *Command6;
    QPushButton *Clear_b;
    QListWidget *List1;
    QComboBox *openLabelset;
    QPushButton *Command7;
    QPushButton *Command8;
    QPushButton *Command1;
    QPushButton *Command2;
    QPushButton *help_b;
    QComboBox *Combo1;
    QPushButton *Command3;
    QPushButton *Command4;

    QString table_selected;
    bool saveOk() const { return save_ok; }

public Q_SLOTS:
    void Form_Activate();
    void showdata();
    void showdata_add();
    void Avery_o_Click();
    void dymo_o_Click();
    void Combo3_Click();
    void Command5_Click(); // Add...
    void Command6_Click(); // Delete
    void Clear_b_Click();
    void Command7_Click(); // New
    void Command8_Click(); // Save
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel
    void Command3_Click(); // Prev
    void Command4_Click(); // Next
    void openLabelset_Click();
    void setSelector(const QString &text);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void Form_Load();
    void setMaker(bool dymo);
    void showFormat(const QString &ltype, const QString &lsize);
    void fillLines(const LabelLines &lines, bool fromFormat);
    // Refusals shared by New and Save; true when the page may be written.
    bool checksPass();
    LabelFormat pageFormat(const QString &name) const;
    void hookSubWindow();

    bool activating = false;
    bool save_ok = false;
    QPointer<QMdiSubWindow> m_frame;
    QPointer<QMdiSubWindow> m_lastActive;
};

} // namespace labels
