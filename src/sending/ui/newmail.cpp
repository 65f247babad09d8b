#include "sending/ui/newmail.h"

#include "composer/composervalues.h"
#include "composer/templates.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/programend.h"
#include "core/prompts.h"
#include "core/ui/bodybox.h"
#include "core/ui/bodyfill.h"
#include "core/ui/chosenitem.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "core/unsentmail.h"
#include "intake/buttonfold.h"
#include "mapping/typicalmail.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/shownstart.h"
#include "platform/textfile.h"
#include "platform/ui/shownstartdelegate.h"
#include "recipients/currentmailing.h"
#include "recipients/listreport.h"
#include "sending/merge.h"
#include "sending/queuerows.h"
#include "sending/queuestates.h"
#include "sending/runtexts.h"
#include "sending/sendbatch.h"
#include "sending/unsubdata.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <stop_token>
#include <utility>

namespace sending {

using recipients::current_mailing;

namespace {

const QString kListMode = QStringLiteral("FILTEROROPEN");
const QString kSource = QStringLiteral("NewMail");

enum Column { ColAddress, ColQuery, ColDate, ColMessageId, ColStatus };
// The row's place in the mailing's queue, kept on the status cell.
constexpr int kQueuePos = Qt::UserRole;

// Rows sort by their text, the "Date created" column by its date key.
class RecipientItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == ColDate)
            return mapping::date_sort_key(text(ColDate)) < mapping::date_sort_key(other.text(ColDate));
        return text(column) < other.text(column);
    }
};

template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

QString countText(int n)
{
    return QString::number(n) + QStringLiteral(" mail(s) generated in the mailing list");
}

QWidget *mainWindow()
{
    return core::Screens::find(QStringLiteral("menuFrm"));
}

// Every manager open, the registry's and those it let go of (sending, or on a queued mailing).
QList<NewMail *> &openManagers()
{
    static QList<NewMail *> list;
    return list;
}

// The batch's progress window: "Sending mail N of M" with Stop.
QProgressDialog *progressFor(QWidget *parent, SendBatch *batch)
{
    auto *p = new QProgressDialog(parent);
    p->setObjectName(QStringLiteral("sendprogress"));
    p->setWindowTitle(core::program_title());
    p->setLabelText(QStringLiteral("Sending mail..."));
    p->setCancelButtonText(QStringLiteral("Stop"));
    p->setAutoClose(false);
    p->setAutoReset(false);
    p->setMinimumDuration(0);
    p->setWindowModality(Qt::NonModal);
    // Room for the whole title beside the frame's buttons.
    p->setMinimumWidth(p->fontMetrics().horizontalAdvance(p->windowTitle()) * 2 + 160);
    QObject::connect(p, &QProgressDialog::canceled, batch, &SendBatch::stop);
    QObject::connect(batch, &SendBatch::progress, p, [p](int current, int total) {
        p->setMaximum(total);
        p->setValue(current - 1);
        p->setLabelText(QStringLiteral("Sending mail %1 of %2").arg(current).arg(total));
    });
    return p;
}

// A mail may promise only what the program does: a body that tells its readers how
// to unsubscribe goes out only while their replies are honoured, or once the user
// switched them on. False: nothing is to be sent.
bool unsubscribePromiseKept(const QSqlDatabase &db)
{
    const composer::ComposerValues &h = composer::composer_values();
    const QString body = h.html_mode ? platform::readTextFile(composer::composed_body_path()) : h.plain_body;
    if (!body.contains(kUnsubPlaceholder, Qt::CaseInsensitive) || unsubscribe_requests_honoured(db))
        return true;
    if (core::msgbox(QStringLiteral("These mails tell their readers how to unsubscribe, but unsubscribe requests are "
                                    "switched off: a reply asking to be taken off the list would be kept as an "
                                    "ordinary mail. Switch unsubscribe requests on and send?\n\nNo sends nothing; "
                                    "take the unsubscribe text out of the mail to send it without."),
                     core::MsgButtons::YesNo, {}, core::MsgIcon::Question) != core::MsgAnswer::Yes)
        return false;
    core::switch_unsubscribe_requests_on(db, platform::Clock::today());
    return true;
}

// Asks whether mails left in doubt go again; No is under Enter, as Yes may deliver a mail twice.
void askAboutDoubt(const QSqlDatabase &db, qint64 mailingid)
{
    const QStringList doubt = mails_in_doubt(db, mailingid);
    if (doubt.isEmpty())
        return;
    const bool again =
        core::msgbox(QStringLiteral("Sending stopped while these mails were in progress; they may already have "
                                    "been delivered:\n\n") +
                         doubt.join(QLatin1Char('\n')) + QStringLiteral("\n\nSend them again?"),
                     core::MsgButtons::YesNoDefaultNo, {}, core::MsgIcon::Question) == core::MsgAnswer::Yes;
    resolve_doubt(db, mailingid, again);
}

void reportSkipped(int skipped)
{
    if (skipped > 0)
        core::msgbox(
            skipped == 1
                ? QStringLiteral("1 recipient unsubscribed since the list was made and was left out.")
                : QStringLiteral("%1 recipients unsubscribed since the list was made and were left out.").arg(skipped));
}

QString statusText(const QString &state)
{
    static const QHash<QString, QString> texts = {
        {kSent, QStringLiteral("Sent")},
        {kRefused, QStringLiteral("Refused")},
        {kSkipped, QStringLiteral("Left out")},
        {kDropped, QStringLiteral("Not sent")},
        {kUnconfirmed, QStringLiteral("May have been sent")},
        {kAttempting, QStringLiteral("In doubt")},
        {kDeferred, QStringLiteral("Deferred")},
    };
    return texts.value(state.toLower()); // still to go: nothing shown
}

// What a finished run tells, in one message (see run_end_text).
void reportRunEnd(const QSqlDatabase &db, qint64 mailingid, int total, const RunReport &report)
{
    // Blocked while the mailing was being sent, before their mails' turn.
    reportSkipped(int(report.skipped.size()));
    QList<RefusedMail> refused;
    try {
        refused = refused_with_reasons(db, mailingid);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Command1"));
    }
    const QString text = run_end_text(total, refused, report.deferred);
    if (!text.isEmpty())
        core::msgbox(text);
}

} // namespace

bool mailing_being_sent()
{
    // A run winding down after its window went counts too: it still writes its outcomes.
    if (SendBatch::runsUnderWay() > 0)
        return true;
    const auto *manager = core::Screens::find<NewMail>(QStringLiteral("NewMail"));
    return manager && manager->sending();
}

bool &newmail_open()
{
    static bool open = false;
    return open;
}

intake::ButtonFold newmail_fold(int w)
{
    // The buttons from the right hide first; "»" stands where the first hidden one stood.
    return intake::fold_by_bands(w,
                                 {{9480, 10245, 5, 5, 9420},
                                  {8130, 9405, 4, 4, 8130},
                                  {7050, 8115, 3, 3, 7050},
                                  {5970, 7035, 2, 2, 5970},
                                  {4500, 5955, 1, 1, 4500},
                                  {3390, 4485, 0, 0, intake::kChevronAtRight},
                                  {INT_MIN, 3390, 0, 0, intake::kChevronAtRight}},
                                 6);
}

SafeHtmlView::SafeHtmlView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant SafeHtmlView::loadResource(int, const QUrl &)
{
    return {}; // pictures and style sheets of a mail are not fetched
}

// Owned by the main window, so it stays above it (and off the task bar) while the
// user works there, for instance in Preferences.
NewMail::NewMail(QWidget *parent, qint64 mailingid)
    : QWidget(parent ? parent : mainWindow(), Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_fromQueue(mailingid != 0), m_mailingId(mailingid)
{
    setObjectName(QStringLiteral("NewMail"));
    openManagers().append(this);
    setWindowTitle(QStringLiteral("Mailing list manager"));
    // Until Send queues it, the mail written for its mailing lives only here.
    core::hold_unsent_work(this, [this]() -> std::optional<core::UnsentWork> {
        if (!recipients::windows_of_unqueued_mail().contains(this))
            return std::nullopt;
        return core::UnsentWork{core::UnsentWork::Kind::Mail, windowTitle()};
    });
    setAttribute(Qt::WA_DeleteOnClose);
    QFont base = font();
    base.setFamily(QStringLiteral("Tahoma"));
    base.setPointSizeF(9);
    setFont(base);
    QFont buttonFont = base;
    buttonFont.setPointSizeF(8.25);

    auto button = [&](const QString &name, const QString &caption) {
        auto *b = named(new QPushButton(caption, this), name);
        b->setFont(buttonFont);
        return b;
    };
    Open_b = button(QStringLiteral("Open_b"), QStringLiteral("Open"));
    print_b = button(QStringLiteral("print_b"), QStringLiteral("Print List"));
    save_b = button(QStringLiteral("save_b"), QStringLiteral("Save"));
    cancel_b = button(QStringLiteral("cancel_b"), QStringLiteral("Cancel"));
    Delete_b = button(QStringLiteral("Delete_b"), QStringLiteral("Delete"));
    Delete_b->setEnabled(false);
    send_b = button(QStringLiteral("send_b"), QStringLiteral("Send"));
    QFont bold = buttonFont;
    bold.setBold(true);
    send_b->setFont(bold);
    buttons_b = button(QStringLiteral("buttons_b"), QString(QChar(187)));
    buttons_b->setFixedWidth(24);
    buttons_b->hide();
    buttons = named(new QMenu(this), QStringLiteral("buttons"));
    auto item = [&](const QString &name, const QString &caption, QPushButton *b) {
        QAction *a = buttons->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, b, [b] {
            if (b->isEnabled())
                b->click();
        });
        return a;
    };
    openm = item(QStringLiteral("openm"), QStringLiteral("Open"), Open_b);
    printlist = item(QStringLiteral("printlist"), QStringLiteral("Print list"), print_b);
    save = item(QStringLiteral("save"), QStringLiteral("Save"), save_b);
    cancel = item(QStringLiteral("cancel"), QStringLiteral("Cancel"), cancel_b);
    deletem = item(QStringLiteral("delete"), QStringLiteral("Delete"), Delete_b);
    send = item(QStringLiteral("send"), QStringLiteral("Send"), send_b);
    connect(buttons_b, &QPushButton::pressed, this, [this] {
        buttons->popup(buttons_b->mapToGlobal(QPoint(0, buttons_b->height())));
        buttons_b->setDown(false);
    });

    mailinglist_lv = named(new QTreeWidget(this), QStringLiteral("mailinglist_lv"));
    mailinglist_lv->setRootIsDecorated(false);
    mailinglist_lv->setUniformRowHeights(true);
    mailinglist_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    mailinglist_lv->setHeaderLabels({QStringLiteral("Email address"), QStringLiteral("Account query"),
                                     QStringLiteral("Date created"), QStringLiteral("Message ID"),
                                     QStringLiteral("Status")});
    mailinglist_lv->setColumnWidth(ColAddress, 217);
    mailinglist_lv->setColumnWidth(ColQuery, 300);
    mailinglist_lv->setColumnWidth(ColDate, 300);
    mailinglist_lv->setColumnWidth(ColMessageId, 1);
    // Once a mailing has begun, each row tells what became of its mail, next to the address.
    // Wide enough for the longest of its texts.
    mailinglist_lv->setColumnWidth(ColStatus,
                                   mailinglist_lv->fontMetrics().horizontalAdvance(statusText(kUnconfirmed)) + 16);
    mailinglist_lv->header()->moveSection(ColStatus, ColQuery);
    mailinglist_lv->setColumnHidden(ColStatus, true);
    mailinglist_lv->header()->setSectionsClickable(true);
    mailinglist_lv->header()->setSortIndicatorShown(false);
    mailinglist_lv->setMinimumHeight(143);
    // Rows keep addresses whole (Delete, Send, Print List); they show their start.
    platform::showStartOfValues(mailinglist_lv);
    QFont verdana = base;
    verdana.setFamily(QStringLiteral("Verdana"));
    verdana.setPointSizeF(8.25);
    maildetails_lb = named(new QLabel(this), QStringLiteral("maildetails_lb"));
    maildetails_lb->setFrameShape(QFrame::Box);
    maildetails_lb->setTextFormat(Qt::PlainText);
    maildetails_lb->setFont(verdana);
    maildetails_lb->setMinimumHeight(31);
    maildetails_lb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The window's width is the user's: a long subject is cut at the label's edge.
    maildetails_lb->setSizePolicy(QSizePolicy::Ignored, maildetails_lb->sizePolicy().verticalPolicy());
    preview_area = named(new QStackedWidget(this), QStringLiteral("preview_area"));
    preview_t = named(new core::BodyBox(preview_area), QStringLiteral("preview_t"));
    preview_t->setReadOnly(true);
    preview_t->setFont(verdana);
    m_previewFill = new core::BodyFill(preview_t);
    WebBrowser1 = named(new SafeHtmlView(preview_area), QStringLiteral("WebBrowser1"));
    preview_area->addWidget(preview_t);
    preview_area->addWidget(WebBrowser1);
    mailgen_lb = named(new QLabel(this), QStringLiteral("mailgen_lb"));
    sendstatus_lb = named(new QLabel(this), QStringLiteral("sendstatus_lb"));
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"));
    help_b->setCursor(Qt::WhatsThisCursor);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *b : {Open_b, print_b, save_b, cancel_b, Delete_b, send_b})
        row->addWidget(b);
    row->addWidget(buttons_b); // where the first hidden button stood
    auto *foot = new QHBoxLayout;
    foot->addWidget(mailgen_lb);
    foot->addSpacing(24);
    foot->addWidget(sendstatus_lb, 1);
    foot->addWidget(help_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(mailinglist_lv, 2);
    layout->addWidget(maildetails_lb);
    layout->addWidget(preview_area, 3);
    layout->addLayout(foot);
    resize(699, 520);
    core::place_centred(this);

    // One sort order for the whole list: every click reverses it, whichever column.
    connect(mailinglist_lv->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        mailinglist_lv->header()->setSortIndicatorShown(true);
        mailinglist_lv->sortItems(column, m_sortOrder);
    });
    connect(Delete_b, &QPushButton::clicked, this, &NewMail::Delete_b_Click);
    connect(Open_b, &QPushButton::clicked, this, &NewMail::Open_b_Click);
    connect(save_b, &QPushButton::clicked, this, &NewMail::save_b_Click);
    connect(print_b, &QPushButton::clicked, this, &NewMail::print_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &QWidget::close);
    connect(send_b, &QPushButton::clicked, this, &NewMail::send_b_Click);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(3); });

    if (m_fromQueue)
        loadMailing();
    else
        load();
    // From here the mail previewed is always the chosen recipient's, however he was
    // chosen; the load has shown the first one itself.
    core::follow_chosen(mailinglist_lv, this,
                        [this](const QModelIndex &) { mailinglist_lv_ItemClick(core::chosen_item(mailinglist_lv)); });
}

NewMail::~NewMail()
{
    core::forget_unsent_work(this);
    openManagers().removeAll(this);
    newmail_open() = false;
}

bool NewMail::sending() const
{
    return m_batch && m_batch->running();
}

bool NewMail::holdsCurrentMailing() const
{
    return !m_fromQueue && recipients::holds_current_mailing(this);
}

bool NewMail::followMailingLeft(bool tell)
{
    if (m_fromQueue || holdsCurrentMailing())
        return true;
    return letMailingGo(tell);
}

bool NewMail::letMailingGo(bool tell)
{
    if (m_mailingId != 0) {
        // Its mails, and what became of each, are in the queue.
        m_fromQueue = true;
        save_b->setEnabled(false);
        print_b->setEnabled(false);
        return true;
    }
    if (tell)
        recipients::mailing_left(this, QStringLiteral("list"), QStringLiteral("made"));
    // Closing, it leaves the wizard's mailing to the one that holds it now.
    recipients::drop_mailing_run(this);
    close();
    return false;
}

void NewMail::load()
{
    newmail_open() = true;
    recipients::CurrentMailing &m = current_mailing();
    const composer::ComposerValues &h = composer::composer_values();
    recipients::take_mailing_run(this);
    m_listMode = m.mail_list_mode == kListMode;
    QStringList texts;
    try {
        if (m_listMode) {
            for (const recipients::RecipientRow &r : m.rows) {
                auto *item = new RecipientItem(QStringList{r.mail, r.query, r.datecreated, r.message_id});
                mailinglist_lv->insertTopLevelItem(0, item);
            }
            mailgen_lb->setText(countText(m.rows.size()));
            m_previewFill->show(h.plain_body);
            if (mailinglist_lv->topLevelItemCount() > 0)
                mailinglist_lv->setCurrentItem(mailinglist_lv->topLevelItem(0));
        } else {
            mailinglist_lv->addTopLevelItem(new RecipientItem(
                QStringList{h.single_recipients, QStringLiteral("Not applicable"), QString(), QString()}));
            maildetails_lb->setText(QStringLiteral("Subject : ") + platform::shownStart(h.single_subject));
            m_previewFill->show(h.plain_body);
            save_b->setEnabled(false);
            print_b->setEnabled(false);
            Delete_b->setEnabled(false);
            if (h.html_mode) {
                platform::writeTextFile(preview_body_path(), platform::readTextFile(composer::composed_body_path()));
                preview_area->setCurrentWidget(WebBrowser1);
            }
        }
        for (int i = 0; i < mailinglist_lv->topLevelItemCount(); ++i)
            texts << mailinglist_lv->topLevelItem(i)->text(ColAddress);
        assign_entry_numbers(core::db_conn(), texts);
        m_numbered = true;
        // The highlighted first row is chosen: its mail shows and Delete acts on it, as
        // after a click on it.
        if (m_listMode && core::chosen_item(mailinglist_lv))
            mailinglist_lv_ItemClick(core::chosen_item(mailinglist_lv));
        if (!m_listMode) {
            const QString token = unsub_token(core::db_conn(), h.single_recipients);
            if (h.html_mode) {
                const QString merged = put_token(platform::readTextFile(preview_body_path()), html_text(token));
                platform::writeTextFile(preview_body_path(), merged);
                WebBrowser1->setHtml(merged);
            } else {
                m_previewFill->show(put_token(m_previewFill->text(), token));
            }
        }
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Form_Load"));
    }
    // Without entry numbers the mails would carry no way to unsubscribe.
    send_b->setEnabled(m_numbered);
}

void NewMail::loadMailing()
{
    newmail_open() = true;
    save_b->setEnabled(false); // Save and Print List are about the current mailing
    print_b->setEnabled(false);
    Delete_b->setEnabled(false);
    try {
        const QueuedMailing q = queued_mailing(core::db_conn(), m_mailingId);
        m_listMode = q.list;
        for (const QueuedMailing::Recipient &r : q.recipients) {
            auto *item = new RecipientItem(QStringList{
                r.address, m_listMode ? q.account : QStringLiteral("Not applicable"), QString(), QString()});
            item->setData(ColStatus, kQueuePos, r.pos);
            mailinglist_lv->addTopLevelItem(item);
        }
        mailgen_lb->setText(countText(mailinglist_lv->topLevelItemCount()));
        mailinglist_lv->setColumnHidden(ColStatus, false);
        showRowStates();
        // Its entry numbers were given when it was queued.
        m_numbered = q.found;
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Form_Load"));
    }
    send_b->setEnabled(m_numbered);
}

void NewMail::previewQueued(QTreeWidgetItem *item)
{
    current_recipient = item->text(ColAddress);
    const QVariant pos = item->data(ColStatus, kQueuePos);
    if (!pos.isValid())
        return;
    const BuiltMail b = queued_mail(core::db_conn(), m_mailingId, pos.toInt());
    maildetails_lb->setText(QStringLiteral("To: ") + platform::shownStart(item->text(ColAddress)) +
                            QStringLiteral("\r\nSubject: ") + platform::shownStart(b.mail.subject));
    m_previewFill->show(b.mail.textBody);
    if (!b.mail.htmlBody.isEmpty()) {
        platform::writeTextFile(preview_body_path(), b.mail.htmlBody);
        WebBrowser1->setHtml(b.mail.htmlBody);
        preview_area->setCurrentWidget(WebBrowser1);
    }
}

int NewMail::hiddenRowIndex(QTreeWidgetItem *item) const
{
    const QVector<recipients::RecipientRow> &rows = current_mailing().rows;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].mail == item->text(ColAddress) && rows[i].message_id == item->text(ColMessageId))
            return i;
    }
    return -1;
}

void NewMail::mailinglist_lv_ItemClick(QTreeWidgetItem *item)
{
    if (!item) {
        // Nothing chosen: nothing of a former choice stays on show, and Delete has none to act on.
        if (m_listMode || m_fromQueue) {
            Delete_b->setEnabled(false);
            current_recipient.clear();
            maildetails_lb->clear();
            m_previewFill->clear();
        }
        return;
    }
    if (!followMailingLeft(true))
        return;
    if (m_fromQueue) {
        Delete_b->setEnabled(m_listMode);
        try {
            previewQueued(item);
        } catch (const std::exception &e) {
            core::error_trap(e, QStringLiteral("newmail"), QStringLiteral("mailinglist_lv_itemclick"));
        }
        return;
    }
    const composer::ComposerValues &h = composer::composer_values();
    if (h.html_mode)
        preview_area->setCurrentWidget(WebBrowser1);
    Delete_b->setEnabled(true);
    if (!m_listMode) {
        current_recipient = h.single_recipients;
        return;
    }
    try {
        QString details =
            QStringLiteral("To: ") + platform::shownStart(item->text(ColAddress)) + QStringLiteral("\r\n");
        current_recipient = item->text(ColAddress);
        maildetails_lb->setText(details);
        const int hidden = hiddenRowIndex(item);
        if (hidden < 0)
            return;
        const recipients::CurrentMailing &m = current_mailing();
        const recipients::RecipientRow &r = m.rows[hidden];
        // Only the start of a long value is shown: the whole is merged when the mail is built.
        details +=
            QStringLiteral("Subject: ") +
            platform::shownStart(merged_piece(m.texts.sub_pre_t, platform::shownStart(r.sub_dyn), m.texts.sub_suf_t));
        maildetails_lb->setText(details);
        const QString token = unsub_token(core::db_conn(), current_recipient);
        const QString firstLine = merged_piece(m.texts.email_pre_t, r.line_dyn, m.texts.email_suf_t);
        m_previewFill->show(firstLine + QStringLiteral("\r\n\r\n") + put_token(h.plain_body, token));
        if (h.html_mode) {
            const QString merged = merge_html_body(platform::readTextFile(composer::composed_body_path()), true,
                                                   html_text(firstLine), html_text(token));
            platform::writeTextFile(preview_body_path(), merged);
            WebBrowser1->setHtml(merged);
        }
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("newmail"), QStringLiteral("mailinglist_lv_itemclick"));
    }
}

void NewMail::Delete_b_Click()
{
    if (!followMailingLeft(true))
        return;
    QTreeWidgetItem *item = core::chosen_item(mailinglist_lv);
    if (!item) {
        core::msgbox(QStringLiteral("Please select a mail to delete"));
        return;
    }
    if (core::msgbox(QStringLiteral("Do you want to delete this e-mail id from the current mailing?"),
                     core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return;
    // Opened on a mailing begun earlier, the rows are its queue's, not the current mailing's.
    const int hidden = m_fromQueue ? -1 : hiddenRowIndex(item);
    if (hidden < 0 && !(m_fromQueue && m_listMode))
        return;
    // A mailing under way: his mail, while still to go, goes no more.
    if (const QVariant pos = item->data(ColStatus, kQueuePos); m_mailingId != 0 && pos.isValid()) {
        try {
            drop_queued_row(core::db_conn(), m_mailingId, pos.toInt());
        } catch (const std::exception &e) {
            core::error_trap(e, kSource, QStringLiteral("Delete_b_Click"));
            return;
        }
    }
    if (hidden >= 0) {
        recipients::CurrentMailing &m = current_mailing();
        m.rows.removeAt(hidden);
        m.texts.mname_t = QStringLiteral("Not yet saved");
    }
    // The highlight passes to a neighbour, whose mail then shows; with none, nothing shows.
    delete item;
    mailgen_lb->setText(countText(mailinglist_lv->topLevelItemCount()));
}

void NewMail::Open_b_Click()
{
    if (core::msgbox(QStringLiteral("You are trying to open another mailing list.\nCurrent draft will be lost! "
                                    "Continue?"),
                     core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return;
    // The saved-lists dialog opened to open a list: its OK loads the generator on it.
    core::show_modal(QStringLiteral("mailinglist_frm"));
}

void NewMail::save_b_Click()
{
    // The saved-list dialog saves the current mailing.
    if (!followMailingLeft(true) || !holdsCurrentMailing())
        return;
    if (mailinglist_lv->topLevelItemCount() == 0) {
        core::msgbox(QStringLiteral("There is no mailing list to be saved."));
        return;
    }
    core::show_modal(QStringLiteral("mailinglist_save_frm"));
}

void NewMail::print_b_Click()
{
    if (!followMailingLeft(true) || !holdsCurrentMailing())
        return;
    QVector<recipients::ReportLine> lines;
    for (int i = 0; i < mailinglist_lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = mailinglist_lv->topLevelItem(i);
        lines.append({item->text(ColAddress), item->text(ColMessageId)});
    }
    try {
        recipients::write_list_report_tables(core::db_conn(), current_mailing(), lines);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("print_b_Click"));
        return;
    }
    core::show_modal(QStringLiteral("genmlistwait_frm"));
}

MailingSpec NewMail::buildSpec()
{
    const recipients::CurrentMailing &m = current_mailing();
    const composer::ComposerValues &h = composer::composer_values();
    MailingSpec s;
    s.list = !m.single_mail && m_listMode;
    s.html = h.html_mode;
    s.firstLineOn = s.list && m.first_line_generator_on;
    s.account = m.mail_account_query;
    s.table = m.texts.mapaccount_t.trimmed();
    s.subject_field = m.subject_field;
    s.matchValues = m.match_values;
    if (s.html)
        s.body = platform::readTextFile(composer::composed_body_path());
    else
        s.body = s.list ? h.plain_body : m_previewFill->text();
    for (int i = 0; i < mailinglist_lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = mailinglist_lv->topLevelItem(i);
        MailingRow r;
        r.address = item->text(ColAddress);
        const QString id = item->text(ColMessageId);
        r.subject = m.subject_generator_on
                        ? merged_piece(m.subject_prefix, m.subjectValueFor(id).toString(), m.subject_suffix)
                        : h.single_subject;
        if (s.list)
            r.firstLine = merged_piece(m.first_line_prefix, m.firstLineValueFor(id).toString(), m.first_line_suffix);
        s.rows.append(r);
    }
    return s;
}

bool NewMail::correctAddresses(MailingSpec &spec)
{
    for (int i : rows_needing_correction(spec)) {
        QString answer;
        for (;;) {
            const std::optional<QString> typed =
                core::inputbox(QStringLiteral("This mail-id is not in the proper format. Please edit"),
                               core::program_title(), spec.rows[i].address.trimmed());
            if (!typed) {
                // The mailing waits until the address is put right or Send is clicked again.
                if (core::msgbox(QStringLiteral("Please enter a valid email id."), core::MsgButtons::OkCancel) ==
                    core::MsgAnswer::Cancel)
                    return false;
                continue;
            }
            if (strict_address(typed->trimmed())) {
                answer = typed->trimmed();
                break;
            }
        }
        spec.rows[i].address = answer;
        if (QTreeWidgetItem *item = mailinglist_lv->topLevelItem(i)) {
            // The row behind the list entry takes the address too: the entry's preview and its
            // Delete find it by the address shown.
            if (const int hidden = hiddenRowIndex(item); hidden >= 0)
                current_mailing().rows[hidden].mail = answer;
            item->setText(ColAddress, answer);
        }
    }
    return true;
}

void NewMail::setBusy(bool busy)
{
    for (QPushButton *b : {Open_b, print_b, save_b, Delete_b, send_b})
        b->setProperty("lq_was_enabled", busy ? QVariant(b->isEnabled()) : b->property("lq_was_enabled"));
    for (QPushButton *b : {Open_b, print_b, save_b, Delete_b, send_b})
        b->setEnabled(busy ? false : b->property("lq_was_enabled").toBool());
    mailinglist_lv->setEnabled(!busy);
}

void NewMail::send_b_Click()
{
    if (sending() || !followMailingLeft(true))
        return;
    platform::MailClientConfig config;
    try {
        const QSqlDatabase db = core::db_conn();
        config = platform::signOn();
        if (m_mailingId == 0) {
            if (!unsubscribePromiseKept(db))
                return;
            MailingSpec spec = buildSpec();
            if (!correctAddresses(spec))
                return;
            // A corrected address is a new recipient: it gets its entry number as the
            // others did at load, or its mail could not be unsubscribed from.
            QStringList addresses;
            for (const MailingRow &row : spec.rows)
                addresses << row.address;
            assign_entry_numbers(db, addresses);
            m_mailingId = prepare_mailing(db, spec, config.fromAddress, config.fromName);
            recipients::mailing_queued(this);
            for (int i = 0; i < mailinglist_lv->topLevelItemCount(); ++i)
                mailinglist_lv->topLevelItem(i)->setData(ColStatus, kQueuePos, i);
            mailinglist_lv->setColumnHidden(ColStatus, false);
        }
        reportSkipped(skip_unsubscribed(db, m_mailingId));
        askAboutDoubt(db, m_mailingId);
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("Command1"));
        return;
    }
    auto *batch = new SendBatch(m_mailingId, config, this);
    m_batch = batch;
    m_progress = progressFor(this, batch);
    connect(batch, &SendBatch::finished, this, &NewMail::batchFinished);
    // The progress window goes at once; the manager tells what happens until the run has ended.
    connect(m_progress, &QProgressDialog::canceled, this,
            [this] { sendstatus_lb->setText(QStringLiteral("Stopping...")); });
    sendstatus_lb->clear();
    setBusy(true);
    m_progress->show();
    batch->start();
}

void NewMail::showRowStates()
{
    if (m_mailingId == 0)
        return;
    const QHash<int, QString> states = queue_row_states(core::db_conn(), m_mailingId);
    for (int i = 0; i < mailinglist_lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = mailinglist_lv->topLevelItem(i);
        const QVariant pos = item->data(ColStatus, kQueuePos);
        if (pos.isValid())
            item->setText(ColStatus, statusText(states.value(pos.toInt())));
    }
}

void NewMail::bringForward()
{
    // The window the user goes on from: the error boxes belong to it, and it is not
    // left behind the main window once they are closed.
    showNormal();
    raise();
    activateWindow();
    // Once more after the window system has dealt with the progress window going.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
}

void NewMail::batchFinished(const RunReport &report, const QString &error, int number)
{
    if (m_progress) {
        // Gone now, not later: it must not take the focus back from the manager.
        delete m_progress;
        m_progress = nullptr;
    }
    if (m_batch)
        m_batch->deleteLater();
    setBusy(false);
    try {
        showRowStates();
    } catch (const std::exception &) {
        // Only the display: the queue itself is sound, and the next Send reads it again.
    }
    const bool stays = !error.isEmpty() || report.end != RunReport::Finished;
    if (stays)
        bringForward();
    Q_EMIT sendEnded();
    if (!error.isEmpty()) {
        core::error_trap(number, error, kSource, QStringLiteral("Command1"));
        bringForward();
        return;
    }
    switch (report.end) {
    case RunReport::Finished: {
        QueueState s;
        try {
            s = queue_state(core::db_conn(), m_mailingId);
        } catch (const std::exception &) {
        }
        reportRunEnd(core::db_conn(), m_mailingId, s.total, report);
        if (s.pending > 0 || s.attempting > 0) {
            bringForward();
            return;
        }
        close();
        return;
    }
    case RunReport::Stopped: {
        QueueState s;
        try {
            s = queue_state(core::db_conn(), m_mailingId);
        } catch (const std::exception &) {
            return;
        }
        sendstatus_lb->setText(QStringLiteral("Sending stopped: %1 of %2 mails sent.").arg(s.sent).arg(s.total));
        return;
    }
    case RunReport::Failed:
    case RunReport::InDoubt:
        core::error_trap(report.outcome.number, report.outcome.text, kSource, QStringLiteral("Command1"));
        bringForward();
        return;
    }
}

void NewMail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyFold();
}

void NewMail::applyFold()
{
    const intake::ButtonFold f = newmail_fold(frameGeometry().width() * 15);
    const QList<QPushButton *> row{Open_b, print_b, save_b, cancel_b, Delete_b, send_b};
    const QList<QAction *> items{openm, printlist, save, cancel, deletem, send};
    for (int i = 0; i < row.size(); ++i)
        row[i]->setVisible(i < f.shownButtons);
    buttons_b->setVisible(f.chevronShown);
    if (f.menuChanged) {
        for (int i = 0; i < items.size(); ++i)
            items[i]->setVisible(i >= f.firstMenuItem);
    }
}

void NewMail::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        core::show_help(3);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewMail::closeEvent(QCloseEvent *event)
{
    if (sending()) {
        // The run ends on its own, soon (the mail on the connection is broken off when
        // it does not end at once); the rest stays queued for Send or the next start.
        // The window does not wait for it.
        SendBatch *batch = m_batch;
        batch->setParent(nullptr);
        connect(batch, &SendBatch::finished, batch, &QObject::deleteLater);
        batch->stop();
        m_batch = nullptr;
    }
    // A mailing begun earlier, or one that has left, is not the current one: the wizard's
    // mailing is left alone.
    if (holdsCurrentMailing()) {
        recipients::CurrentMailing &m = current_mailing();
        m.subject_field.clear();
        m.single_mail = false;
    }
    newmail_open() = false;
    QWidget::closeEvent(event);
}

namespace {

// Offers the unfinished mailings from index on, one after the other: a run the user
// accepts goes on its own, and the next offer follows once it has ended.
void offerFrom(const QVector<QueueState> &open, int index)
{
    for (int i = index; i < open.size(); ++i) {
        const QueueState &s = open.at(i);
        const QSqlDatabase db = core::db_conn();
        const UnfinishedOffer offer = unfinished_offer(s, platform::MailClientConfig::load().fromAddress);
        if (core::msgbox(offer.offer, core::MsgButtons::YesNo, {}, core::MsgIcon::Question) != core::MsgAnswer::Yes) {
            if (core::msgbox(offer.keep, core::MsgButtons::YesNo, {}, core::MsgIcon::Question) != core::MsgAnswer::Yes)
                drop_mailing(db, s.mailingid);
            continue;
        }
        platform::MailClientConfig config;
        try {
            config = platform::signOn();
            reportSkipped(skip_unsubscribed(db, s.mailingid));
            askAboutDoubt(db, s.mailingid);
        } catch (const std::exception &e) {
            core::error_trap(e, kSource, QStringLiteral("Command1"));
            continue;
        }
        // The program's end meanwhile stops the run, as it stops every run, and waits for
        // it; what the run left is read at the next start.
        auto *batch = new SendBatch(s.mailingid, config);
        QPointer<QProgressDialog> progress = progressFor(mainWindow(), batch);
        // A run the program's end stopped is read at the next start: nothing is told of it.
        auto ended = std::make_shared<bool>(false);
        core::at_program_end(batch, [ended] { *ended = true; });
        QObject::connect(batch, &SendBatch::finished, batch,
                         [batch, progress, open, i, ended](const RunReport &report, const QString &error, int number) {
                             batch->deleteLater();
                             delete progress.data();
                             if (*ended)
                                 return;
                             const QueueState &s = open.at(i);
                             const QSqlDatabase db = core::db_conn();
                             if (!error.isEmpty())
                                 core::error_trap(number, error, kSource, QStringLiteral("Command1"));
                             else if (report.end == RunReport::Failed || report.end == RunReport::InDoubt)
                                 core::error_trap(report.outcome.number, report.outcome.text, kSource,
                                                  QStringLiteral("Command1"));
                             else if (report.end == RunReport::Finished)
                                 reportRunEnd(db, s.mailingid, s.total, report);
                             bool unfinished = !error.isEmpty() || report.end != RunReport::Finished;
                             try {
                                 const QueueState after = queue_state(db, s.mailingid);
                                 unfinished = unfinished || after.pending > 0 || after.attempting > 0;
                             } catch (const std::exception &) {
                                 unfinished = true;
                             }
                             if (!unfinished) {
                                 offerFrom(open, i + 1);
                                 return;
                             }
                             // What is left of it stays in view, where the user can send it once
                             // the cause is mended; the mailings after it are offered at the next start.
                             // A manager open meanwhile is the one the user works in: it stays, and
                             // this mailing is offered again at the next start.
                             if (!core::Screens::isLoaded(QStringLiteral("NewMail")))
                                 show_mailing_manager(s.mailingid);
                         });
        progress->show();
        batch->start();
        return;
    }
}

} // namespace

void offer_unfinished_mailings()
{
    QVector<QueueState> open;
    try {
        open = unfinished_mailings(core::db_conn());
    } catch (const std::exception &e) {
        core::error_trap(e, kSource, QStringLiteral("offer_unfinished_mailings"));
        return;
    }
    offerFrom(open, 0);
}

namespace {
qint64 mailingToOpen = 0;
} // namespace

NewMail *make_mailing_manager()
{
    // The new one is where the user goes on: one left open whose mailing has left, and
    // that is not sending, does not stay beside it. One mailing has one manager: made for
    // the wizard's mailing, the new one takes it from any other.
    const qint64 mailingid = std::exchange(mailingToOpen, 0);
    for (const QPointer<NewMail> &other : QList<QPointer<NewMail>>(openManagers().cbegin(), openManagers().cend())) {
        if (!other || other->sending())
            continue;
        if (mailingid == 0 && other->holdsCurrentMailing())
            other->letMailingGo(false);
        else
            other->followMailingLeft(false);
    }
    return new NewMail(nullptr, mailingid);
}

void show_mailing_manager(qint64 mailingid)
{
    core::Screens::unload(QStringLiteral("NewMail"));
    mailingToOpen = mailingid;
    core::Screens::show(QStringLiteral("NewMail"));
    if (auto *w = core::Screens::find<NewMail>(QStringLiteral("NewMail"))) {
        w->raise();
        w->activateWindow();
    }
}

} // namespace sending
