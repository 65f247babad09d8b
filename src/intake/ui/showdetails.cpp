#include "intake/ui/showdetails.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/screens.h"
#include "intake/fetch.h"
#include "intake/intakestate.h"
#include "intake/reply.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSqlQuery>
#include <QTimer>

namespace intake {

namespace {
constexpr int tw(int twips)
{
    return (twips + 7) / 15;
}

QLabel *heading(QWidget *parent, const QString &name, const QString &text, int left, int top)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(QFont(QStringLiteral("Tahoma"), 9, QFont::Bold));
    l->setStyleSheet(QStringLiteral("QLabel { color: #404040; background: transparent; }"));
    l->move(tw(left), tw(top));
    l->adjustSize();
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
} // namespace

Showdetails::Showdetails(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Showdetails"));
    setWindowTitle(QStringLiteral("Direct Reply"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Verdana"), 8));
    setFixedSize(tw(7335), tw(8430));

    Label8 = heading(this, QStringLiteral("Label8"), QStringLiteral("Reply"), 480, 570);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(tw(480), tw(840), tw(6900) - tw(480), 2);
    heading(this, QStringLiteral("Label1_0"), QStringLiteral("To:"), 990, 1260);
    heading(this, QStringLiteral("Label1_1"), QStringLiteral("Subject: "), 510, 1680);

    const QFont tahoma(QStringLiteral("Tahoma"), 8);
    mailid_t = new QLineEdit(this);
    mailid_t->setObjectName(QStringLiteral("mailid_t"));
    mailid_t->setReadOnly(true);
    mailid_t->setFont(tahoma);
    mailid_t->setGeometry(tw(1440), tw(1200), tw(4695), tw(315));
    subject_T = new QLineEdit(this);
    subject_T->setObjectName(QStringLiteral("subject_T"));
    subject_T->setFont(tahoma);
    subject_T->setGeometry(tw(1440), tw(1620), tw(4695), tw(315));
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(tahoma);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setGeometry(tw(420), tw(2190), tw(6525), tw(4515));

    Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setFrameShape(QFrame::StyledPanel);
    Frame2->setGeometry(tw(420), tw(6900), tw(6525), tw(750));
    auto *caption = new QLabel(QStringLiteral("Send Account"), this);
    caption->setFont(QFont(QStringLiteral("Tahoma"), 9));
    caption->move(tw(520), tw(6900) - 8);
    caption->setAutoFillBackground(true);
    caption->adjustSize();
    Label2 = new QLabel(QStringLiteral("Send Using:"), Frame2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(QFont(QStringLiteral("Verdana"), 9));
    Label2->move(tw(1500), tw(330));
    Label2->adjustSize();
    send_c = new QComboBox(Frame2);
    send_c->setObjectName(QStringLiteral("send_c"));
    send_c->setEditable(true);
    send_c->setInsertPolicy(QComboBox::NoInsert);
    send_c->setFont(tahoma);
    send_c->setGeometry(tw(2910), tw(300), tw(2205), tw(315));

    send_b = new QPushButton(QStringLiteral("Send"), this);
    send_b->setObjectName(QStringLiteral("send_b"));
    send_b->setFont(tahoma);
    send_b->setGeometry(tw(4890), tw(7860), tw(950), tw(315));
    Command2 = new QPushButton(QStringLiteral("Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setFont(tahoma);
    Command2->setGeometry(tw(6000), tw(7860), tw(950), tw(315));
    connect(send_b, &QPushButton::clicked, this, &Showdetails::send_b_Click);
    connect(Command2, &QPushButton::clicked, this, &Showdetails::Command2_Click);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Command2, &QPushButton::click);

    // Load: the hand-over fills the window.
    const ReplyHandover &h = reply_handover();
    mailid_t->setText(h.reply_from);
    subject_T->setText(reply_subject_text(h.reply_subject));
    send_c->addItem(QStringLiteral("Select Account"));
    try {
        QSqlQuery q = platform::sql::exec(core::db_conn(), QStringLiteral("SELECT query FROM email_tbl ORDER BY id"));
        while (q.next())
            send_c->addItem(q.value(0).toString());
    } catch (const std::exception &e) {
        trap(e, QStringLiteral("Showdetails"), QStringLiteral("Form_Load"));
    }
    send_c->setCurrentIndex(0);
    Text1->setPlainText(QString(reply_text(h.reply_body)).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void Showdetails::send_b_Click()
{
    if (send_c->currentIndex() == 0 && send_c->currentText() == send_c->itemText(0)) {
        core::msgbox(QStringLiteral("Please select an account by which you are going to send the mail(s)"),
                     core::MsgButtons::Ok, {}, core::MsgIcon::Information);
        return;
    }
    try {
        resolve_reply_recipient(mailid_t->text());
    } catch (const platform::LqError &e) {
        core::msgbox(e.description());
        core::msgbox(QStringLiteral("The Recipient name is unknown."));
        return;
    }
    try {
        send_direct_reply(mailid_t->text(), subject_T->text(), Text1->toPlainText(), send_c->currentText());
    } catch (const std::exception &e) {
        trap(e, QStringLiteral("Showdetails"), QStringLiteral("send_b"));
        return;
    }
    close();
}

void Showdetails::Command2_Click()
{
    const bool fromAuditor = core::reply_from_auditor();
    close();
    reopenStarter(fromAuditor);
}

} // namespace intake
