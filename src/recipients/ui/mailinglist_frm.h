#pragma once

#include <QDialog>
#include <QString>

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
    // What the dialog was opened for, by whoever opened it: its OK opens the list chosen in a
    // generator of its own, or it saves the current mailing under a name.
    enum class Purpose { Open, Save };
    explicit mailinglist_frm(Purpose purpose, QWidget *parent = nullptr);

    Purpose purpose() const { return m_purpose; }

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
    const Purpose m_purpose;
    // The saved list whose addresses the right list holds; 0 for none. A click, a key and the
    // highlight each tell of one choice: its addresses are read once.
    qint64 m_shownList = 0;
    qint64 selectedId() const;
    // The address picked in the chosen list; null once the user is told what to pick.
    QListWidgetItem *pickedAddress(const QString &action, qint64 &id) const;
};

// The dialog's registered names: opened to open a list in the generator, and to save the
// current mailing.
inline const QString kOpenListDialog = QStringLiteral("mailinglist_frm");
inline const QString kSaveListDialog = QStringLiteral("mailinglist_save_frm");

} // namespace recipients
