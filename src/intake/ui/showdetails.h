#pragma once

#include "intake/intakestate.h"
#include "intake/reply.h"

#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace core {
class BodyFill;
}

namespace intake {

// The direct reply window: answers the mail handed over by the inbox or the
// Sent Item view and logs the reply in sentitems_tbl.
class Showdetails : public QWidget {
    Q_OBJECT
public:
    explicit Showdetails(QWidget *parent = nullptr);
    ~Showdetails() override;

    // Whether Reply on the mail handed over brings this window to the front: it answers that
    // mail and its reply is not on its way.
    bool writesReplyTo(const ReplyHandover &mail) const;
    // Whether it holds what the user would lose with it: a subject or text the user changed, or a
    // reply on its way that the server has not taken yet.
    bool holdsWrittenReply() const;

public Q_SLOTS:
    void send_b_Click();
    void Command2_Click();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setSending(bool on);
    // Why the To or the subject handed over cannot be sent as the boxes hold them; "" when they can.
    QString notHeldWhole() const;
    void replyEnded(const ReplyOutcome &outcome);

    bool m_placed = false;
    const ReplyHandover m_mail;         // the mail answered
    const bool m_fromAuditor;           // where Close returns to
    qsizetype m_toLength = 0;           // of the address handed over, however much of it mailid_t holds
    qsizetype m_subjectLength = 0;      // of the subject prepared, however much of it subject_T holds
    ReplyUnderway m_reply;              // while the reply is on its way
    std::function<void()> m_afterClose; // what Close brings back once the window has gone
    QList<QWidget *> m_whileSending;    // what rests while the reply is on its way
    QLabel *Label8 = nullptr;
    QLineEdit *mailid_t = nullptr;
    QLineEdit *subject_T = nullptr;
    QPlainTextEdit *Text1 = nullptr;
    core::BodyFill *m_quoteFill = nullptr; // places the quoted mail in Text1
    QFrame *Frame2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *send_c = nullptr;
    QPushButton *send_b = nullptr;
    QPushButton *Command2 = nullptr;
};

// Shows the reply window for the mail handed over (reply_handover, reply_from_auditor): the
// window a reply to that mail is being written in comes to the front, whichever reply window
// opened last. Else a new one opens; the others (answering other mails, or with their replies
// on their way) stay for their own mails.
void show_reply_window();

} // namespace intake
