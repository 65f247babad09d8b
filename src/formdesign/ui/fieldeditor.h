#pragma once

#include "formdesign/ui/wizardstep.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace formdesign {

// The field editor serves both paths: on a built-in template (step6_frm) and
// inside the user's own page (of_stage2_frm).
enum class DesignPath { Template, OwnPage };

// One page per field: name, kind, options and values; Next stores the field at
// form_field_index and opens the next position.
class step6_frm : public WizardStep {
    Q_OBJECT
public:
    explicit step6_frm(DesignPath path, QWidget *parent = nullptr);
    static QString formName(DesignPath path);
    DesignPath path() const { return m_path; }

    QLabel *Step_l = nullptr;
    QComboBox *fname_c = nullptr;
    QPushButton *New_b = nullptr;
    QPushButton *Command1 = nullptr;
    QComboBox *ftype_c = nullptr;
    QPushButton *Values_b = nullptr;
    QPushButton *advanced_b = nullptr;
    QCheckBox *Mail_ch = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *preview_b = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;
    QPushButton *finish_b = nullptr;

    // The page's working record, never shown; the options windows read and write it.
    QLineEdit *validate_th = nullptr;
    QCheckBox *null_chh = nullptr;
    QCheckBox *mul_chh = nullptr;
    QLineEdit *ini_index_th = nullptr;
    QListWidget *values_lh = nullptr;
    QLineEdit *query_string_t = nullptr;
    QCheckBox *code_ch = nullptr;
    QCheckBox *label_ch = nullptr;

    QString currentKind() const { return m_kind; }
    static bool isListKind(const QString &kind);
    static QString explanation(const QString &kind);

public Q_SLOTS:
    void next_b_Click();
    void finish_b_Click();
    void back_b_Click();
    void New_b_Click();
    void advanced_b_Click();
    void Values_b_Click();
    void preview_b_Click();

private:
    void Form_Load();
    void nameChosen(int index);
    void kindChosen(int index);
    void mailClicked(bool checked);
    bool saveField(); // Next's steps 1 to 9 (closing excepted); false when it stopped
    QString optionsFormName(bool advanced) const;

    DesignPath m_path;
    QString m_kind;
    bool m_loading = false;
};

// "Preview Fields Added": the names of the fields stored so far.
class Preview : public QDialog {
    Q_OBJECT
public:
    explicit Preview(QWidget *parent = nullptr);
    QListWidget *fields_l = nullptr;
    QPushButton *command1 = nullptr;
};

// Validation and options of the editor's page.
class advanced_frm : public QDialog {
    Q_OBJECT
public:
    explicit advanced_frm(DesignPath path, QWidget *parent = nullptr);

    QButtonGroup *validate_r = nullptr;
    QCheckBox *null_ch = nullptr;
    QLabel *mul_la = nullptr;
    QCheckBox *Mul_ch = nullptr;
    QLabel *ini_la = nullptr;
    QLineEdit *ini_t = nullptr;
    QPushButton *submit_b = nullptr;
    QPushButton *help_b = nullptr;

    int chosenValidation() const { return m_validation; }

public Q_SLOTS:
    void submit_b_Click();

private:
    void Form_Load();
    step6_frm *m_editor = nullptr;
    int m_validation = 3;
    int m_help = 61;
};

// The option values of the editor's page.
class Listval_frm : public QDialog {
    Q_OBJECT
public:
    explicit Listval_frm(DesignPath path, QWidget *parent = nullptr);

    QListWidget *values_l = nullptr;
    QPushButton *Delete_b = nullptr;
    QLineEdit *value_t = nullptr;
    QPushButton *Add_b = nullptr;
    QPushButton *Finish_b = nullptr;

public Q_SLOTS:
    void Add_b_Click();
    void Delete_b_Click();
    void Finish_b_Click();

private:
    step6_frm *m_editor = nullptr;
};

} // namespace formdesign
