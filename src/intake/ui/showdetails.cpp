#include "intake/ui/showdetails.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "core/unsentmail.h"
#include "intake/fetch.h"
#include "intake/intakestate.h"
#include "intake/reply.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSqlQuery>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace intake {

namespace {
constexpr int tw(int twips)
{
    return (twips + 7) / 15;
}

QLabel *heading(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(QFont(QStringLiteral("Tahoma"), 9, QFont::Bold));
    l->setStyleSheet(QStringLiteral("QLabel { color: #404040; background: transparent; }"));
    return l;
}

// The window a closed reply returns to: the main window's Fetch Mail or Mail Auditor.
void reopenStarter(bool fromAuditor)
{
    QWidget *main = core::Screens::find(QStringLiteral("menuFrm"));
    if (!main)
        return;
    QMetaObject::invokeMethod(main, fromAuditor ? "mauditor_mnu_Click" : "fetchmail_Click", Qt::QueuedConnection);
}

// Every reply window open, the ones a later Reply left behind too: Reply on a mail finds
// the window its reply is being written in, whichever opened last.
QList<QPointer<Showdetails>> &openWindows()
{
    static QList<QPointer<Showdetails>> windows;
    windows.removeAll(nullptr);
    return windows;
}
} // namespace

Showdetails::Showdetails(QWidget *parent)
    : QWidget(parent), m_mail(reply_handover()), m_fromAuditor(core::reply_from_auditor())
{
    setObjectName(QStringLiteral("Showdetails"));
    setWindowTitle(QStringLiteral("Direct Reply"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Verdana"), 8));
    Label8 = heading(this, QStringLiteral("Label8"), QStringLiteral("Reply"));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    const QFont tahoma(QStringLiteral("Tahoma"), 8);
    mailid_t = new QLineEdit(this);
    mailid_t->setObjectName(QStringLiteral("mailid_t"));
    mailid_t->setReadOnly(true);
    mailid_t->setFont(tahoma);
    subject_T = new QLineEdit(this);
    subject_T->setObjectName(QStringLiteral("subject_T"));
    subject_T->setFont(tahoma);
    auto *header = new QGridLayout;
    header->addWidget(heading(this, QStringLiteral("Label1_0"), QStringLiteral("To:")), 0, 0, Qt::AlignRight);
    header->addWidget(mailid_t, 0, 1);
    header->addWidget(heading(this, QStringLiteral("Label1_1"), QStringLiteral("Subject: ")), 1, 0, Qt::AlignRight);
    header->addWidget(subject_T, 1, 1);

    // The mail is read and written in the window's width; what is sent keeps its own lines.
    Text1 = new core::BodyBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(tahoma);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto *account = new QGroupBox(QStringLiteral("Send Account"), this);
    account->setFont(QFont(QStringLiteral("Tahoma"), 9));
    Frame2 = new QFrame(account);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Label2 = new QLabel(QStringLiteral("Send Using:"), Frame2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(QFont(QStringLiteral("Verdana"), 9));
    send_c = new QComboBox(Frame2);
    send_c->setObjectName(QStringLiteral("send_c"));
    send_c->setEditable(true);
    send_c->setInsertPolicy(QComboBox::NoInsert);
    send_c->setFont(tahoma);
    send_c->setMinimumWidth(tw(2205));
    auto *using_ = new QHBoxLayout(Frame2);
    using_->addStretch(1);
    using_->addWidget(Label2);
    using_->addWidget(send_c);
    using_->addStretch(1);
    auto *inAccount = new QVBoxLayout(account);
    inAccount->addWidget(Frame2);

    send_b = new QPushButton(QStringLiteral("Send"), this);
    send_b->setObjectName(QStringLiteral("send_b"));
    send_b->setFont(tahoma);
    Command2 = new QPushButton(QStringLiteral("Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFont(tahoma);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(send_b);
    buttons->addWidget(Command2);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(tw(420), tw(480), tw(420), tw(300));
    layout->addWidget(Label8);
    layout->addWidget(line);
    layout->addLayout(header);
    layout->addWidget(Text1, 1);
    layout->addWidget(account);
    layout->addLayout(buttons);
    // Roomier than the arrangement needs: the mail is what the window is for.
    resize(tw(9000), tw(9000));
    m_whileSending = {mailid_t, subject_T, Text1, account, send_b};
    connect(send_b, &QPushButton::clicked, this, &Showdetails::send_b_Click);
    connect(Command2, &QPushButton::clicked, this, &Showdetails::Command2_Click);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Command2, &QPushButton::click);

    // Load: the hand-over fills the window.
    const ReplyHandover &h = m_mail;
    mailid_t->setText(h.reply_from);
    const QString subject = reply_subject_text(h.reply_subject);
    subject_T->setText(subject);
    // A line box cuts what it cannot hold without a word: a value that did not fit is not sent cut.
    m_toLength = h.reply_from.size();
    m_subjectLength = subject.size();
    send_c->addItem(QStringLiteral("Select Account"));
    try {
        QSqlQuery q =
            platform::sql::exec(core::db_conn(), QStringLiteral("SELECT query, id FROM email_tbl ORDER BY id"));
        while (q.next())
            send_c->addItem(q.value(0).toString(), q.value(1).toInt());
    } catch (const std::exception &e) {
        trap(e, QStringLiteral("Showdetails"), QStringLiteral("Form_Load"));
    }
    // The account the mail came to (or went out under) is the one the reply goes under.
    const int known = h.reply_account != 0 ? send_c->findData(h.reply_account) : -1;
    send_c->setCurrentIndex(std::max(known, 0));
    // The quoted mail is placed in turns. Until it is whole the box takes no typing, so nothing
    // typed lands amid it, and Send, which sends the box's text, waits.
    const QString quoted = reply_text(h.reply_body);
    m_quoteFill = new core::BodyFill(Text1);
    Text1->setReadOnly(true);
    send_b->setEnabled(false);
    connect(m_quoteFill, &core::BodyFill::filled, this, [this] {
        // What the user writes can be undone; the quote placed before cannot. From here on the
        // box's own flag tells what the user wrote, whatever the quote's characters became in it.
        Text1->document()->setUndoRedoEnabled(true);
        Text1->document()->setModified(false);
        Text1->setReadOnly(false);
        send_b->setEnabled(true);
    });
    m_quoteFill->show(quoted);
    openWindows().append(this);
    // A reply written here is not thrown away unasked, whether the window shows or not.
    core::hold_unsent_work(this, [this]() -> std::optional<core::UnsentWork> {
        if (!holdsWrittenReply())
            return std::nullopt;
        return core::UnsentWork{core::UnsentWork::Kind::Reply, mailid_t->text()};
    });
}

Showdetails::~Showdetails()
{
    core::forget_unsent_work(this);
}

bool Showdetails::holdsWrittenReply() const
{
    // On its way, it is the user's to lose until the server has taken it.
    if (m_reply.underway())
        return !m_reply.taken();
    // As prepared, Reply makes it again. Until the quote is whole the text takes no typing:
    // only the subject can have changed.
    return subject_T->isModified() || (m_quoteFill->complete() && Text1->document()->isModified());
}

bool Showdetails::writesReplyTo(const ReplyHandover &mail) const
{
    return !m_reply.underway() && mail.reply_from == m_mail.reply_from && mail.reply_subject == m_mail.reply_subject &&
           mail.reply_body == m_mail.reply_body;
}

void Showdetails::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
        // Ready to write: the keyboard in the text, above the quoted mail.
        Text1->moveCursor(QTextCursor::Start);
        Text1->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void Showdetails::send_b_Click()
{
    if (send_c->currentIndex() == 0 && send_c->currentText() == send_c->itemText(0)) {
        core::msgbox(QStringLiteral("Please select an account by which you are going to send the mail(s)"),
                     core::MsgButtons::Ok, {}, core::MsgIcon::Information);
        return;
    }
    if (const QString cut = notHeldWhole(); !cut.isEmpty()) {
        core::msgbox(cut, core::MsgButtons::Ok, {}, core::MsgIcon::Warning);
        return;
    }
    try {
        resolve_reply_recipient(mailid_t->text());
    } catch (const platform::LqError &e) {
        core::msgbox(e.description());
        core::msgbox(QStringLiteral("The Recipient name is unknown."));
        return;
    }
    // The mail goes off the screen thread. Meanwhile the window takes nothing but Close,
    // which breaks the mail off and closes the window at once: one click sends one reply,
    // and no server holds the window.
    setSending(true);
    try {
        m_reply = send_direct_reply(mailid_t->text(), subject_T->text(), m_quoteFill->text(), send_c->currentText(),
                                    this, [this](const ReplyOutcome &outcome) { replyEnded(outcome); });
    } catch (const std::exception &e) {
        setSending(false);
        trap(e, QStringLiteral("Showdetails"), QStringLiteral("send_b"));
    }
}

QString Showdetails::notHeldWhole() const
{
    if (m_toLength > mailid_t->maxLength())
        return QStringLiteral("The address to reply to is %1 characters long, longer than the To box can hold (%2). "
                              "The reply cannot be sent to it.")
            .arg(m_toLength)
            .arg(mailid_t->maxLength());
    // What the user wrote in the box since is what the user sends.
    if (m_subjectLength > subject_T->maxLength() && !subject_T->isModified())
        return QStringLiteral("The subject is %1 characters long, longer than the Subject box can hold (%2), which "
                              "shows only its beginning. Please shorten the subject before sending.")
            .arg(m_subjectLength)
            .arg(subject_T->maxLength());
    return {};
}

void Showdetails::replyEnded(const ReplyOutcome &outcome)
{
    m_reply = {};
    setSending(false);
    // A reply that went, its row waiting or not, is not offered to Send again.
    tell_reply_end(mailid_t->text(), outcome);
    if (!outcome.error)
        close();
}

void Showdetails::setSending(bool on)
{
    for (QWidget *w : m_whileSending)
        w->setEnabled(!on);
    if (on) {
        setCursor(Qt::WaitCursor);
        Command2->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
        Command2->unsetCursor();
    }
}

void Showdetails::closeEvent(QCloseEvent *e)
{
    std::function<void()> then = std::exchange(m_afterClose, nullptr);
    // A reply on its way is broken off; it is logged when it may have arrived, and its own end
    // tells the user, before what Close brings back.
    if (m_reply.underway())
        std::exchange(m_reply, {}).close(std::move(then));
    else if (then)
        then();
    openWindows().removeAll(this);
    core::forget_unsent_work(this);
    QWidget::closeEvent(e);
}

void Showdetails::Command2_Click()
{
    const bool fromAuditor = m_fromAuditor;
    m_afterClose = [fromAuditor] { reopenStarter(fromAuditor); };
    close();
}

void show_reply_window()
{
    const QString name = QStringLiteral("Showdetails");
    for (Showdetails *open : std::as_const(openWindows())) {
        if (open->writesReplyTo(reply_handover())) {
            core::Screens::adopt(name, open);
            core::Screens::show(name);
            return;
        }
    }
    // The window it leaves ends with its own reply and closes only itself.
    core::Screens::release(name);
    core::Screens::show(name);
}

} // namespace intake
