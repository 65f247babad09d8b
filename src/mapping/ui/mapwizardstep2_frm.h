#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace mapping {

// "Map mails Wizard-Step1": the accounts whose mail is fetched, an in-place edit of
// one account's query name and address, and Next, which starts the fetch.
class MapWizardStep2_frm : public QWidget {
    Q_OBJECT
public:
    explicit MapWizardStep2_frm(QWidget *parent = nullptr);

    // Reloads the account list and returns to browsing.
    void PopulateQuery();

    QTreeWidget *inbox_lv = nullptr;
    QPushButton *Edit_b = nullptr;
    QPushButton *cancelc_b = nullptr;
    QPushButton *change_b = nullptr;
    QLabel *query_lb = nullptr;
    QLineEdit *query_t = nullptr;
    QLabel *email_lb = nullptr;
    QLineEdit *email_t = nullptr;
    QPushButton *back_b = nullptr;
    QPushButton *next_b = nullptr;
    QPushButton *cancel_b = nullptr;

public Q_SLOTS:
    void editClicked();
    void cancelEditClicked();
    void changeClicked();
    void backClicked();
    void nextClicked();
    void quitClicked();

private:
    void setEditing(bool editing);

    // The account being edited: its key, and its query and address as they were.
    int m_editId = 0;
    QString m_oldQuery;
    QString m_oldEmail;
};

} // namespace mapping
