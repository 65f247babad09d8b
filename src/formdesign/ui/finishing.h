#pragma once

#include "formdesign/ui/wizardstep.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace formdesign {

// Step 7: links under the form, meta tags, preview; "Done !" stores the links.
class builder7_frm : public WizardStep {
    Q_OBJECT
public:
    explicit builder7_frm(QWidget *parent = nullptr);

    QListWidget *links_l = nullptr;
    QListWidget *links_name_lh = nullptr; // the addresses, never shown
    QPushButton *add_b = nullptr;
    QPushButton *delete_b = nullptr;
    QPushButton *mup_b = nullptr;
    QPushButton *mdown_b = nullptr;
    QPushButton *metatags_b = nullptr;
    QPushButton *metaq_b = nullptr;
    QPushButton *previietemp_b = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *Command5 = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *help_b = nullptr;

    void list_generate();
    void addLink(const QString &name, const QString &address);

public Q_SLOTS:
    void add_b_Click();
    void delete_b_Click();
    void mup_b_Click();
    void mdown_b_Click();
    void previietemp_b_Click();
    void Command5_Click();

protected:
    bool event(QEvent *event) override;

private:
    void Form_Load();
    void moveEntry(int from, int to);
};

// Adds one link to step 7's list.
class link_info : public QDialog {
    Q_OBJECT
public:
    explicit link_info(QWidget *parent = nullptr);

    QLineEdit *ldesc_txt = nullptr;
    QLineEdit *lfile_txt = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

public Q_SLOTS:
    void Command1_Click();

protected:
    void showEvent(QShowEvent *event) override;
};

// Describes the page's meta keywords, one at a time.
class meta_form : public QDialog {
    Q_OBJECT
public:
    explicit meta_form(QWidget *parent = nullptr);

    QComboBox *m_keyword_c = nullptr;
    QPlainTextEdit *m_desc_t = nullptr;
    QPushButton *add_b = nullptr;
    QPushButton *ok_b = nullptr;
    QPushButton *cancel_b = nullptr;

    bool stored() const { return m_stored; }
    void validate_data();
    void write_data();

private:
    void Form_Load();
    void keywordChosen(int index);

    bool m_loading = false;
    bool m_stored = false;
};

// What meta tags are, on a small yellow card.
class help_meta : public QDialog {
    Q_OBJECT
public:
    explicit help_meta(QWidget *parent = nullptr);
    QPushButton *ok_b = nullptr;
};

// The end page: Save writes the page and its dated folder; Publish hands over.
class finish01 : public WizardStep {
    Q_OBJECT
public:
    explicit finish01(QWidget *parent = nullptr);

    QPushButton *preview_b = nullptr;
    QPushButton *publish_b = nullptr;
    QPushButton *cancel_b = nullptr;
    QPushButton *save_b = nullptr;
    QPushButton *help_b = nullptr;

public Q_SLOTS:
    void save_b_Click();
    void preview_b_Click();
    void publish_b_Click();
};

} // namespace formdesign
