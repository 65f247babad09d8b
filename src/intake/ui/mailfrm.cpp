#include "intake/ui/mailfrm.h"
#include "intake/ui/datedlist.h"
#include "intake/ui/sentitemsview.h"
#include "intake/ui/showdetails.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/programtables.h"
#include "core/settings.h"
#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "core/ui/chosenitem.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "intake/automail.h"
#include "intake/buttonfold.h"
#include "intake/fetch.h"
#include "intake/fetchprogress.h"
#include "intake/intakestate.h"
#include "intake/mailtable.h"
#include "intake/parsingengine.h"
#include "platform/clock.h"
#include "platform/screenwait.h"
#include "platform/shownstart.h"
#include "platform/sqldb.h"
#include "platform/ui/shownstartdelegate.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

namespace intake {

using namespace platform;

namespace {

// The window is laid out in twips, 15 to a pixel.
constexpr int tw(int twips)
{
    return (twips + 7) / 15;
}

constexpr int kPreviewRole = Qt::UserRole;     // index into inbox_preview
constexpr int kTableRole = Qt::UserRole + 1;   // account mail table
constexpr int kIdRole = Qt::UserRole + 2;      // message_id
constexpr int kDateKeyRole = Qt::UserRole + 3; // "YYYYMMDDHhNnSs", "" when no date
constexpr int kIconKeyRole = Qt::UserRole + 4; // header icon key

const QString kDateTitle = QStringLiteral("RECEIVED");

QString dateText(const QString &stored)
{
    const QDateTime moment = parseDateText(stored);
    return moment.isValid() ? core::general_date_text(moment) : stored;
}

QString dateKey(const QString &shown, const QString &stored)
{
    QDateTime moment = parseDateText(stored);
    if (!moment.isValid())
        moment = parseDateText(shown);
    return moment.isValid() ? moment.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, int left, int width)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(tw(left), tw(210), tw(width), tw(315));
    b->setFont(QFont(QStringLiteral("Tahoma"), 8));
    return b;
}

QLabel *makeViewButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    // Just above the list, which starts at 570.
    // The hover timer shows it bold and framed; it is as wide as that caption needs, so a
    // wider font does not clip it.
    QFont bold = l->font();
    bold.setBold(true);
    const int fit = QFontMetrics(bold).horizontalAdvance(text) + 12;
    l->setGeometry(tw(90), tw(570) - tw(270) - 2, std::max(tw(930) + 10, fit), tw(270));
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

QAction *makeAction(QMenu *menu, const QString &name, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

} // namespace

mailfrm::mailfrm(QWidget *parent) : QWidget(parent)
{
    // Load: the window and its lists first, then the intake unless it opens as the Mail Auditor.
    core::set_resize_suspended(true);
    setObjectName(QStringLiteral("mailfrm"));
    setWindowTitle(QStringLiteral("Lumenquill Wizard - Inbox"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Verdana"), 8));
    buildControls();
    m_sentView = make_sent_items_view(this, sentitems_fr);
    resize(tw(10440), tw(7050));
    m_baseWindow = size();
    m_baseInbox = inbox_fr->size();
    m_baseSent = sentitems_fr->size();
    m_baseListWidth = LV_sub->width();
    m_baseFromWidth = lbl_from->width();
    m_baseBody = txt_body->size();
    m_baseSentListWidth = LV_sub_si->width();
    m_baseSentListHeight = LV_sub_si->height();
    // The lists and the mail take the height beyond the arrangement's own from the start.
    resize(tw(10440), tw(9300));

    // The whole load counts as an intake: a tick of the automatic fetch during any of its
    // message boxes, even one before the walk, must not load another window.
    const bool anotherRunning = core::intake_running();
    core::IntakeRun running;
    try {
        core::db_conn();
        fillAccountChoosers();
    } catch (const std::exception &e) {
        trap(e, QStringLiteral("Mailfrm"), QStringLiteral("Form_load"));
        return;
    }
    if (core::auditor_mode())
        return;
    runIntake(anotherRunning);
}

mailfrm::~mailfrm() = default;

void mailfrm::buildControls()
{
    const QFont tahoma(QStringLiteral("Tahoma"), 8);

    inbox_fr = new QFrame(this);
    inbox_fr->setObjectName(QStringLiteral("inbox_fr"));
    inbox_fr->setGeometry(tw(150), 0, tw(10035), tw(6555));

    Image1 = makeViewButton(inbox_fr, QStringLiteral("Image1"), QStringLiteral("Inbox  \u25BE"));
    Image1->installEventFilter(this);

    LV_sub = new QTreeWidget(inbox_fr);
    LV_sub->setObjectName(QStringLiteral("LV_sub"));
    LV_sub->setGeometry(tw(120), tw(570), tw(9765), tw(1995));
    LV_sub->setRootIsDecorated(false);
    LV_sub->setUniformRowHeights(true);
    LV_sub->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LV_sub->setAllColumnsShowFocus(true);
    LV_sub->setColumnCount(3);
    LV_sub->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Received")});
    LV_sub->setColumnWidth(0, tw(2350));
    LV_sub->setColumnWidth(1, tw(4500));
    // Received takes what is left, so the list needs no horizontal scroll bar.
    LV_sub->setColumnWidth(2, tw(2700));
    LV_sub->header()->setStretchLastSection(true);
    LV_sub->header()->setSectionsClickable(true);
    LV_sub->header()->setSortIndicatorShown(false);
    for (int c = 0; c < 3; ++c)
        LV_sub->headerItem()->setData(c, kIconKeyRole, QStringLiteral("keynone"));
    // The rows keep sender and subject whole (sort, Reply); they show their start.
    platform::showStartOfValues(LV_sub);
    // The preview shows the chosen mail however the highlight got there.
    core::follow_chosen(LV_sub, this, [this](const QModelIndex &) { preview(); });
    connect(LV_sub, &QTreeWidget::itemDoubleClicked, this, [this] { replym_Click(); });
    connect(LV_sub->header(), &QHeaderView::sectionClicked, this, &mailfrm::sort_list_by_column);

    lbl_from = new QLabel(inbox_fr);
    lbl_from->setObjectName(QStringLiteral("lbl_from"));
    lbl_from->setTextFormat(Qt::PlainText); // mail data is never read as HTML
    lbl_from->setFrameShape(QFrame::Box);
    lbl_from->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl_from->setFont(tahoma);
    lbl_from->setMargin(3);
    lbl_from->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_from->setGeometry(tw(120), tw(2730), tw(9765), tw(735));

    txt_body = new core::BodyBox(inbox_fr);
    txt_body->setObjectName(QStringLiteral("txt_body"));
    txt_body->setReadOnly(true); // typed characters are discarded
    txt_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txt_body->setFont(tahoma);
    txt_body->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #000080; }"));
    txt_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt_body->setGeometry(tw(120), tw(3480), tw(9765), tw(2775));
    m_bodyFill = new core::BodyFill(txt_body);

    Label3 = new QLabel(QStringLiteral("Fetching mails... Please wait."), inbox_fr);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setGeometry(tw(120), tw(6300), tw(9765), tw(225));

    Indelete_b = makeButton(inbox_fr, QStringLiteral("Indelete_b"), QStringLiteral("Delete mail"), 5040, 1365);
    Inreply_b = makeButton(inbox_fr, QStringLiteral("Inreply_b"), QStringLiteral("Reply"), 6390, 1125);
    Command2 = makeButton(inbox_fr, QStringLiteral("Command2"), QStringLiteral("Send Mail"), 7500, 1305);
    Command1 = makeButton(inbox_fr, QStringLiteral("Command1"), QStringLiteral("Cancel"), 8790, 1095);
    showoptions_b = makeButton(inbox_fr, QStringLiteral("showoptions_b"), QStringLiteral("\u00BB"), 8790, 255);
    showoptions_b->hide();
    connect(Indelete_b, &QPushButton::clicked, this, &mailfrm::deletem_Click);
    connect(Inreply_b, &QPushButton::clicked, this, &mailfrm::replym_Click);
    connect(Command2, &QPushButton::clicked, this, &mailfrm::sendm_Click);
    connect(Command1, &QPushButton::clicked, this, &mailfrm::cancelm_Click);
    connect(showoptions_b, &QPushButton::pressed, this, [this] {
        showoptions_b->setDown(false);
        buttons->popup(QCursor::pos());
    });

    // The Sent Item view: its frame, list and account choosers; the audit fills them.
    sentitems_fr = new QFrame(this);
    sentitems_fr->setObjectName(QStringLiteral("sentitems_fr"));
    sentitems_fr->setGeometry(tw(150), 0, tw(10035), tw(6555));
    sentitems_fr->hide();
    Image6 = makeViewButton(sentitems_fr, QStringLiteral("Image6"), QStringLiteral("Sent Item  \u25BE"));
    Image6->installEventFilter(this);
    account_c = new QComboBox(sentitems_fr);
    account_c->setObjectName(QStringLiteral("account_c"));
    account_c->setGeometry(std::max(tw(1200), Image6->geometry().right() + 4), tw(330), tw(2400), tw(315));
    account_c->addItem(QStringLiteral("Select"));
    account_ch = new QComboBox(sentitems_fr);
    account_ch->setObjectName(QStringLiteral("account_ch"));
    account_ch->addItem(QStringLiteral("Select"));
    account_ch->hide();
    accountid_ch = new QComboBox(sentitems_fr);
    accountid_ch->setObjectName(QStringLiteral("accountid_ch"));
    accountid_ch->hide();
    // A view, not a list of items: the sent-items view gives it a model over its listing,
    // which can run to many thousand mails.
    LV_sub_si = new QTreeView(sentitems_fr);
    LV_sub_si->setObjectName(QStringLiteral("LV_sub_si"));
    LV_sub_si->setGeometry(tw(180), tw(4830), tw(9735), tw(1635));
    LV_sub_si->setRootIsDecorated(false);
    auto *columns = new QStandardItemModel(0, 3, LV_sub_si);
    columns->setHorizontalHeaderLabels({QStringLiteral("To"), QStringLiteral("Subject"), QStringLiteral("Sent")});
    LV_sub_si->setModel(columns);
    LV_sub_si->setColumnWidth(0, tw(2350));
    LV_sub_si->setColumnWidth(1, tw(4500));
    LV_sub_si->setColumnWidth(2, tw(4500));
    // The view's own commands come with the sent-mail audit; Cancel leaves the window as
    // the inbox's Cancel does, so the view is never a dead end.
    Sdelete_b = makeButton(sentitems_fr, QStringLiteral("Sdelete_b"), QStringLiteral("Delete mail"), 5040, 1365);
    SReply_b = makeButton(sentitems_fr, QStringLiteral("SReply_b"), QStringLiteral("Reply"), 6390, 1125);
    Ssendmail_b = makeButton(sentitems_fr, QStringLiteral("Ssendmail_b"), QStringLiteral("Send Mail"), 7500, 1305);
    SCancel_b = makeButton(sentitems_fr, QStringLiteral("SCancel_b"), QStringLiteral("Cancel"), 8820, 1095);
    for (QPushButton *b : {Sdelete_b, SReply_b, Ssendmail_b})
        b->setEnabled(false);
    connect(SCancel_b, &QPushButton::clicked, this, &mailfrm::cancelm_Click);

    popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("popup"));
    inb = makeAction(popup, QStringLiteral("inb"), QStringLiteral("Inbox"));
    sitm = makeAction(popup, QStringLiteral("sitm"), QStringLiteral("Sent Item"));
    connect(inb, &QAction::triggered, this, &mailfrm::inb_click);
    connect(sitm, &QAction::triggered, this, &mailfrm::sitm_click);

    buttons = new QMenu(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    deletem = makeAction(buttons, QStringLiteral("deletem"), QStringLiteral("Delete mail"));
    replym = makeAction(buttons, QStringLiteral("replym"), QStringLiteral("Reply"));
    sendm = makeAction(buttons, QStringLiteral("sendm"), QStringLiteral("Send mail"));
    cancelm = makeAction(buttons, QStringLiteral("cancelm"), QStringLiteral("Cancel"));
    deletem->setVisible(false);
    replym->setVisible(false);
    sendm->setVisible(false);
    connect(deletem, &QAction::triggered, this, &mailfrm::deletem_Click);
    connect(replym, &QAction::triggered, this, &mailfrm::replym_Click);
    connect(sendm, &QAction::triggered, this, &mailfrm::sendm_Click);
    connect(cancelm, &QAction::triggered, this, &mailfrm::cancelm_Click);
    // Escape is Cancel, in the inbox and in the Sent Item view alike.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &mailfrm::cancelm_Click);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &mailfrm::Timer2_Timer);
    Timer2->start();
    Timer2_Timer();
}

void mailfrm::fillAccountChoosers()
{
    accountid_ch->addItem(QStringLiteral("select"));
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT query, email, id FROM email_tbl ORDER BY id"));
    while (q.next()) {
        account_c->addItem(q.value(0).toString());
        account_ch->addItem(q.value(1).toString());
        accountid_ch->addItem(q.value(2).toString());
    }
    account_c->setCurrentIndex(0);
}

void mailfrm::runIntake(bool anotherRunning)
{
    // A start while another intake runs (a timer tick during one of its message
    // boxes) must not walk the inbox inside the first: it only lists what is stored.
    if (anotherRunning) {
        load_mailids();
        showmails_from_database();
        return;
    }
    MailIntake intake;
    try {
        intake.open();
    } catch (const std::exception &e) {
        // The direct Simple MAPI path: a refused sign-on ends the load.
        trap(e, QStringLiteral("Mailfrm"), QStringLiteral("Form_load"));
        return;
    }
    const bool ignore = intake.failuresIgnored();
    // The walk's confirmations and the responses after it are one round of automatic mails.
    const AutoMailRound automaticMails;

    Label3->setText(QStringLiteral("fetching mails..."));
    QElapsedTimer sinceEvents;
    // The walk and the parse yield to the event loop as they begin and now and then, so the
    // windows stay drawn and the fetch window's progress moves; no click runs in the middle.
    const auto yield = [&sinceEvents] {
        if (!sinceEvents.isValid() || sinceEvents.elapsed() >= 40) {
            platform::ScreenWait::handlePending();
            sinceEvents.restart();
        }
    };
    const auto progress = [&yield](int examined, int expected) {
        FetchProgress::instance().report(examined, expected);
        yield();
    };
    try {
        intake.fetch_mail(progress);
    } catch (const std::exception &e) {
        if (!ignore) {
            trap(e, QStringLiteral("Mailfrm"), QStringLiteral("Form_load"));
            return;
        }
        log_ignored(e, QStringLiteral("Mailfrm"), QStringLiteral("fetch_mail"));
    }
    Label3->setText(intake.status_text());

    try {
        process_new_mails(yield);
    } catch (const std::exception &e) {
        if (!ignore) {
            trap(e, QStringLiteral("Mailfrm"), QStringLiteral("Form_load"));
            return;
        }
        log_ignored(e, QStringLiteral("Mailfrm"), QStringLiteral("process_new_mails"));
    }
    showmails_from_database();
}

void mailfrm::showmails_from_database()
{
    LV_sub->clear();
    m_preview.clear();
    // Thousands of mails take a while: the windows are drawn again meanwhile, without input.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    try {
        QSqlDatabase db = core::db_conn();
        for (const MailId &account : mailid_table()) {
            const QString table = quoted_mail_table(account.table_name);
            // A table no fetch of this release wrote to has no Reply-To column.
            const QString replyTo = sql::findColumn(db, sql::findTable(db, account.table_name.trimmed()),
                                                    QString::fromLatin1(core::kReplyToColumn));
            QSqlQuery q =
                sql::exec(db, QStringLiteral("SELECT message_id, lqx_Email, lqx_subject, lqx_recdate, "
                                             "lqx_body, %1 FROM %2 ORDER BY message_id")
                                  .arg(replyTo.isEmpty() ? QStringLiteral("''") : sql::quoteIdent(replyTo), table));
            while (q.next()) {
                const QString from = q.value(1).toString();
                const QString subject = q.value(2).toString();
                const QString stored = q.value(3).toString();
                const QString received = dateText(stored);
                PreviewRow row;
                row.body = q.value(4).toString();
                row.header = QStringLiteral("From:  ") + platform::shownStart(from) + QLatin1Char('\r') +
                             QStringLiteral("Sub:   ") + platform::shownStart(subject) + QLatin1Char('\r') +
                             QStringLiteral("Date:  ") + received;
                row.table = account.table_name;
                row.message_id = q.value(0).toLongLong();
                row.replyTo = q.value(5).toString().trimmed();
                row.account = account.id;

                auto *item = new DatedRow(QStringList{from, subject, received}, kDateTitle, kDateKeyRole);
                item->setData(0, kPreviewRole, int(m_preview.size()));
                item->setData(0, kTableRole, row.table);
                item->setData(0, kIdRole, row.message_id);
                item->setData(2, kDateKeyRole, dateKey(received, stored));
                m_preview.append(row);
                LV_sub->addTopLevelItem(item);
                if (sinceEvents.elapsed() >= 40) {
                    platform::ScreenWait::handlePending();
                    sinceEvents.restart();
                }
            }
        }
    } catch (const std::exception &e) {
        trap(e, QStringLiteral("Mailfrm"), QStringLiteral("showmails_from_database"));
        return;
    }
    if (m_sorted)
        LV_sub->sortItems(m_sortColumn, m_order);
    if (LV_sub->topLevelItemCount() > 0) {
        LV_sub->setEnabled(true);
        LV_sub->clearSelection();
        LV_sub->setCurrentItem(LV_sub->topLevelItem(0));
        LV_sub->topLevelItem(0)->setSelected(true);
        preview();
    }
}

int mailfrm::chosenPreviewIndex() const
{
    const QTreeWidgetItem *item = core::chosen_item(LV_sub);
    const int index = item ? item->data(0, kPreviewRole).toInt() : -1;
    return index >= 0 && index < m_preview.size() ? index : -1;
}

void mailfrm::preview()
{
    const int index = chosenPreviewIndex();
    m_shownPreview = index;
    if (index < 0) {
        // Nothing chosen: nothing of a former choice stays on show.
        m_bodyFill->clear();
        lbl_from->clear();
        return;
    }
    const PreviewRow &row = m_preview.at(index);
    m_bodyFill->show(row.body);
    // The header's lines are parted by single carriage returns.
    lbl_from->setText(QString(row.header).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void mailfrm::deletem_Click()
{
    QList<QPair<QString, qint64>> keys;
    for (int i = 0; i < LV_sub->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = LV_sub->topLevelItem(i);
        if (item->isSelected())
            keys.append({item->data(0, kTableRole).toString(), item->data(0, kIdRole).toLongLong()});
    }
    if (!keys.isEmpty()) {
        try {
            QSqlDatabase db = core::db_conn();
            sql::Transaction tx(db);
            for (const auto &key : keys) {
                // A store that is only read still holds the mail: the mark keeps the next
                // fetch from taking it again.
                remember_deleted(key.first, key.second);
                sql::exec(db, QStringLiteral("DELETE FROM %1 WHERE message_id = ?").arg(quoted_mail_table(key.first)),
                          {key.second});
            }
            tx.commit();
        } catch (const std::exception &e) {
            trap(e, QStringLiteral("Mailfrm"), QStringLiteral("Indelete_b_Click"));
        }
    }
    showmails_from_database();
}

void mailfrm::replym_Click()
{
    const QTreeWidgetItem *item = core::chosen_item(LV_sub);
    const int index = chosenPreviewIndex();
    if (!item || index < 0)
        return;
    // The quoted body is the chosen mail's own, also while the box is still being filled with it.
    if (m_shownPreview != index)
        preview();
    const PreviewRow &row = m_preview.at(index);
    ReplyHandover &h = reply_handover();
    // RFC 5322 3.6.2: a mail that names where replies go (a form or booking service mailing
    // for a visitor) is answered there; its sender stays as stored.
    h.reply_from = row.replyTo.isEmpty() ? item->text(0) : row.replyTo;
    h.reply_subject = item->text(1);
    h.reply_body = normalize_line_ends(row.body);
    h.reply_account = row.account;
    close();
    core::set_reply_from_auditor(false);
    show_reply_window();
}

void mailfrm::sendm_Click()
{
    close();
    core::Screens::show(QStringLiteral("FilterMails"));
}

void mailfrm::cancelm_Click()
{
    close();
}

void mailfrm::inb_click()
{
    sentitems_fr->hide();
    inb->setEnabled(false);
    sitm->setEnabled(true);
    inbox_fr->show();
    if (core::auditor_mode()) {
        try {
            load_mailids();
        } catch (const std::exception &e) {
            trap(e, QStringLiteral("Mailfrm"), QStringLiteral("inb_click"));
            return;
        }
        showmails_from_database();
    }
}

void mailfrm::sitm_click()
{
    inbox_fr->hide();
    sitm->setEnabled(false);
    inb->setEnabled(true);
    sentitems_fr->show();
    if (m_sentView)
        m_sentView->showView();
}

void mailfrm::sentitems_show()
{
    if (m_sentView)
        m_sentView->listAgain();
}

QString mailfrm::headerIconKey(int column) const
{
    return LV_sub->headerItem()->data(column, kIconKeyRole).toString();
}

void mailfrm::sort_list_by_column(int column)
{
    // One redraw for the whole sort.
    LV_sub->setUpdatesEnabled(false);
    m_order = m_order == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    mark_sorted_column(LV_sub, column, m_order, kIconKeyRole);
    m_sortColumn = column;
    m_sorted = true;
    LV_sub->sortItems(column, m_order);
    LV_sub->setUpdatesEnabled(true);
}

void mailfrm::Timer2_Timer()
{
    for (QLabel *view : {Image1, Image6}) {
        const bool over = view->isVisible() && view->rect().contains(view->mapFromGlobal(QCursor::pos()));
        view->setStyleSheet(over ? QStringLiteral("QLabel { border: 1px solid #3a6ea5; background: #dde8f5; "
                                                  "color: #1c3f6e; font-weight: bold; }")
                                 : QStringLiteral("QLabel { border: 1px solid #8c8c8c; background: #f0f0f0; "
                                                  "font-weight: bold; }"));
    }
}

void mailfrm::Form_Activate()
{
    core::set_resize_suspended(false);
    // A size given while the load was running (the start, the placing) takes effect now.
    layoutOnResize();
}

bool mailfrm::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

void mailfrm::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
    }
}

void mailfrm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutOnResize();
}

bool mailfrm::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        if (watched == Image1) {
            inb->setEnabled(false);
            sitm->setEnabled(true);
            popup->popup(QCursor::pos());
            return true;
        }
        if (watched == Image6) {
            sitm->setEnabled(false);
            inb->setEnabled(true);
            popup->popup(QCursor::pos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void mailfrm::layoutOnResize()
{
    if (core::resize_suspended() || !inbox_fr)
        return;
    const int dH = height() - m_baseWindow.height();
    const int dW = width() - m_baseWindow.width();
    auto grow = [](int base, int delta, int current) { return base + delta > 0 ? base + delta : current; };

    inbox_fr->resize(grow(m_baseInbox.width(), dW, inbox_fr->width()),
                     grow(m_baseInbox.height(), dH, inbox_fr->height()));
    // The list takes a third of the height gained, the mail below it the rest.
    const int listGain = dH > 0 ? dH / 3 : 0;
    LV_sub->resize(grow(m_baseListWidth, dW, LV_sub->width()), tw(1995) + listGain);
    lbl_from->move(lbl_from->x(), tw(2730) + listGain);
    lbl_from->resize(grow(m_baseFromWidth, dW, lbl_from->width()), lbl_from->height());
    txt_body->move(txt_body->x(), tw(3480) + listGain);
    txt_body->resize(grow(m_baseBody.width(), dW, txt_body->width()),
                     grow(m_baseBody.height(), dH - listGain, txt_body->height()));
    Label3->move(Label3->x(), txt_body->y() + txt_body->height() + tw(45));
    Label3->resize(txt_body->width(), Label3->height());
    foldButtons(inbox_fr->width());

    sentitems_fr->resize(grow(m_baseSent.width(), dW, sentitems_fr->width()),
                         grow(m_baseSent.height(), dH, sentitems_fr->height()));
    LV_sub_si->resize(grow(m_baseSentListWidth, dW, LV_sub_si->width()),
                      grow(m_baseSentListHeight, dH, LV_sub_si->height()));
}

void mailfrm::foldButtons(int frameWidthPx)
{
    const ButtonFold f = fold_buttons(frameWidthPx * 15);
    const QList<QPushButton *> row{Indelete_b, Inreply_b, Command2, Command1};
    for (int i = 0; i < row.size(); ++i)
        row.at(i)->setVisible(i < f.shownButtons);
    showoptions_b->move(tw(f.chevronLeft), showoptions_b->y());
    showoptions_b->setVisible(f.chevronShown);
    if (f.menuChanged) {
        const QList<QAction *> items{deletem, replym, sendm, cancelm};
        for (int i = 0; i < items.size(); ++i)
            items.at(i)->setVisible(i >= f.firstMenuItem);
    }
}

} // namespace intake
