#pragma once

#include <QDialog>
#include <functional>

class QGroupBox;
class QListWidget;
class QPushButton;

namespace recipients {

// Picks single-mail recipients from every address the contact tables know. OK
// passes the To text ("a;b;c") to the opener's function; with nothing chosen it
// passes nothing and stays open.
class selmailids_frm : public QDialog {
    Q_OBJECT
public:
    explicit selmailids_frm(QWidget *parent = nullptr);

    using ToHandler = std::function<void(const QString &to)>;
    void setToHandler(ToHandler handler) { m_to = std::move(handler); }

    QGroupBox *Frame1;
    QListWidget *sub_li;
    QListWidget *unsub_li;
    QPushButton *add_b;
    QPushButton *remove_b;
    QPushButton *ok_b;
    QPushButton *cancel_b;

public Q_SLOTS:
    void add_b_Click();
    void remove_b_Click();
    void ok_b_Click();

private:
    void form_load();
    ToHandler m_to;
};

} // namespace recipients
