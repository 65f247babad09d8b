#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace import {

// The import's entry window: the kind of source, the destination table, the backup.
class ImportMain : public QDialog {
    Q_OBJECT
public:
    explicit ImportMain(QWidget *parent = nullptr);

    QRadioButton *Opt_txt = nullptr;
    QRadioButton *Opt_contacts = nullptr;
    QRadioButton *Opt_mdb = nullptr;
    QRadioButton *opt_csv = nullptr;
    QPushButton *qhelp_b = nullptr;
    QComboBox *table_c = nullptr;
    QCheckBox *import_ch = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *help_b = nullptr;

    static QString historyFile(); // importbackup_history.txt in the program folder

public Q_SLOTS:
    void next();
    void cancel();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void activated();
    bool backup();              // false: Next ends here
    static int contactGroups(); // group cards in the contacts folder
    bool m_closing = false;
};

// The hint beside the database option.
class importMDBhlp_frm : public QDialog {
    Q_OBJECT
public:
    explicit importMDBhlp_frm(QWidget *parent = nullptr);
};

} // namespace import
