/*
 * Declares the setup's accounts page as a SetupPage. Its list, line-edit and button widgets are
 * public pointers that start as null. Private handlers cover loading, picking a query, adding,
 * deleting, and moving back or forward.
 */
#pragma once

#include "accounts/ui/setuppage.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace accounts {

// The setup's accounts page: the accounts whose mails the program will process.
class Stage3 : public SetupPage {
    Q_OBJECT
public:
    explicit Stage3(QWidget *parent = nullptr);

    static QString formName() { return QStringLiteral("Stage3"); }

    void domainlist_populate();
    bool accountAdded() const { return m_account_added; }

    QListWidget *query_l = nullptr;
    QListWidget *domain_l = nullptr;
    QLabel *Label7 = nullptr;
    QLineEdit *query_t = nullptr;
    QLineEdit *email_t = nullptr;
    QLineEdit *domain_t = nullptr;
    QLineEdit *ext_t = nullptr;
    QPushButton *add_b = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *help_b = nullptr;

private:
    void load();
    void querylist_populate();
    void querySelected();
    void addClicked();
    void deleteClicked();
    void backClicked();
    void nextClicked();

    // Starts false; outside code reads it only through accountAdded().
    bool m_account_added = false;
};

} // namespace accounts
