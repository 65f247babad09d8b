#pragma once

#include <QList>
#include <QWidget>

#include <stop_token>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace intake {

struct ReplyOutcome;

// The direct reply window: answers the mail handed over by the inbox or the
// Sent Item view and logs the reply in sentitems_tbl.
class Showdetails : public QWidget {
    Q_OBJECT
public:
    explicit Showdetails(QWidget *parent = nullptr);

public Q_SLOTS:
    void send_b_Click();
    void Command2_Click();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setSending(bool on);
    void replyEnded(const ReplyOutcome &outcome);

    bool m_placed = false;
    std::stop_source m_stop{std::nostopstate}; // while the reply is on its way
    QList<QWidget *> m_whileSending;           // what rests while the reply is on its way
    QLabel *Label8 = nullptr;
    QLineEdit *mailid_t = nullptr;
    QLineEdit *subject_T = nullptr;
    QPlainTextEdit *Text1 = nullptr;
    QFrame *Frame2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *send_c = nullptr;
    QPushButton *send_b = nullptr;
    QPushButton *Command2 = nullptr;
};

} // namespace intake
