#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace accounts {

// The Accounts preference page: administrator and organisation names, new
// accounts, edits of an account, and the registered domains.
class Accounts : public QWidget {
    Q_OBJECT
public:
    explicit Accounts(QWidget *parent = nullptr);

    static QString formName() { return QStringLiteral("Accounts"); }

    // Refills the account selector ("Select query" first) and empties the edit boxes.
    void PopulateQuery();
    void domainlist_populate();

    QComboBox *Combo2 = nullptr;
    QLineEdit *Text5 = nullptr;
    QPushButton *Command12 = nullptr;
    QLineEdit *Text6 = nullptr;
    QPushButton *Command13 = nullptr;
    QComboBox *query_c = nullptr;
    QLineEdit *querych_t = nullptr;
    QLineEdit *emailch_t = nullptr;
    QPushButton *change_b = nullptr;
    QLineEdit *query_t = nullptr;
    QLineEdit *email_t = nullptr;
    QPushButton *add_b = nullptr;
    QListWidget *domain_l = nullptr;
    QPushButton *Command11 = nullptr;
    QPushButton *Command10 = nullptr;
    QPushButton *Command9 = nullptr;
    QPushButton *Command8 = nullptr;
    QPushButton *help_b = nullptr;

private:
    void load();
    void fillSelector();
    void selectorChosen(int index);
    void addClicked();
    void changeClicked();
    void adminClicked();
    void orgClicked();

    bool m_loading = false;
};

} // namespace accounts
