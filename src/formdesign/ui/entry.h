#pragma once

#include "formdesign/ui/wizardstep.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace formdesign {

// The wizard's first window: a built-in template or the user's own page.
class formbuilding_frm : public WizardStep {
    Q_OBJECT
public:
    explicit formbuilding_frm(QWidget *parent = nullptr);

    QGroupBox *frame = nullptr;
    QRadioButton *lqxtemp_o = nullptr;
    QComboBox *template_c = nullptr;
    QLabel *preview_i = nullptr;
    QRadioButton *owntemp_o = nullptr;
    QPushButton *browse = nullptr;
    QLineEdit *templatepath_t = nullptr;
    QPushButton *ok_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void ok_b_Click();
    void browse_Click();

private:
    void choiceChanged();
    void templateChosen(int index);
};

// Step 2: the page's file name and the account the form mails to.
class builder1_frm : public WizardStep {
    Q_OBJECT
public:
    explicit builder1_frm(QWidget *parent = nullptr);

    QLabel *toplabel_l = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *contact_t = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *query_c = nullptr;
    QComboBox *query_ch = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void Command1_Click();

private:
    void Form_Load();
};

// The template folder's preview picture; an empty picture when it is missing or unreadable.
QString template_folder(const QString &name);
// A template name the page generator can use: a folder directly under
// forms/templates that holds idea1_chg.htm.
bool usable_template(const QString &name);

} // namespace formdesign
