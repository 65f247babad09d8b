#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace recipients {

// The saved mailing lists: open one in the generator, or save the current
// mailing under a name; amend or delete saved addresses and whole lists.
class mailinglist_frm : public QDialog {
    Q_OBJECT
public:
    explicit mailinglist_frm(QWidget *parent = nullptr);

    void repopulatelist();

    QListWidget *mailinglist_l;
    QListWidget *mailinglistp_l;
    QPushButton *amend_b;
    QPushButton *delete_b;
    QPushButton *remove_b;
    QPushButton *ok_b;
    QPushButton *cancel_b;
    QLabel *Label4;
    QLineEdit *mailinglistname_t;
    QPushButton *save_b;
    QPushButton *Unsub_b;

public Q_SLOTS:
    void mailinglist_l_click();
    void save_b_Click();
    void amend_b_Click();
    void delete_b_Click();
    void remove_b_Click();
    void ok_b_Click();
    void Unsub_b_Click();

private:
    qint64 selectedId() const;
    // The address picked in the chosen list; null once the user is told what to pick.
    QListWidgetItem *pickedAddress(const QString &action, qint64 &id) const;
};

} // namespace recipients
