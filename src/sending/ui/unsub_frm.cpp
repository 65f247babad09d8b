/*
 * Builds the Subscription Manager dialog, the dialog that edits the removal-confirmation mail, and
 * that manager's help panel. unsub_frm reads its state once in load(): the intake's request mark,
 * the blocked addresses, the saved unsubscribe detail and the subscribed addresses. Block and
 * Unblock only move texts between the two visible lists. Save checks the text and keyword, asks
 * again about any address unblocked here that has mailed a new request since the lists were read,
 * then hands everything to save_subscriptions in one SubscriptionSave. unsubconfirm_frm reads and
 * writes one ConfirmMail, storing "-1" when no signature is chosen.
 */
#include "sending/ui/unsub_frm.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/modal.h"
#include "core/ui/placement.h"
#include "core/ui/screens.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "sending/subscriptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace sending {

namespace {

// Returns the same pointer with its type kept, so a widget can be made, named and stored in one
// expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// autoDefault is off so Enter does not go to whichever button has focus; only a button given
// setDefault(true) answers it.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    QFont f = b->font();
    f.setPointSizeF(8.25);
    b->setFont(f);
    return b;
}

} // namespace

unsub_frm::unsub_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("unsub_frm"));
    setWindowTitle(QStringLiteral("Mailing list"));
    // Each of these dialogs deletes itself once closed, so no pointer to it may be used after
    // accept or reject.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont base = font();
    base.setFamily(QStringLiteral("Tahoma"));
    base.setPointSizeF(9);
    setFont(base);

    Frame1 = named(new QGroupBox(QStringLiteral("Your mailing list as of now:"), this), QStringLiteral("Frame1"));
    Label1 = named(new QLabel(QStringLiteral("Subscribed:"), Frame1), QStringLiteral("Label1"));
    sub_li = named(new QListWidget(Frame1), QStringLiteral("sub_li"));
    block_b = button(QStringLiteral("block_b"), QStringLiteral("Block"), Frame1);
    unblock_b = button(QStringLiteral("unblock_b"), QStringLiteral("Unblock"), Frame1);
    Label2 = named(new QLabel(QStringLiteral("Unsubscribed:"), Frame1), QStringLiteral("Label2"));
    unsub_li = named(new QListWidget(Frame1), QStringLiteral("unsub_li"));
    // Gets the same addresses as sub_li at load; Block and Unblock never touch it, so it keeps the
    // list as it was read.
    sub_lih = named(new QListWidget(Frame1), QStringLiteral("sub_lih"));
    sub_lih->hide();
    auto *frameGrid = new QGridLayout(Frame1);
    frameGrid->addWidget(Label1, 0, 0);
    frameGrid->addWidget(Label2, 0, 2);
    frameGrid->addWidget(sub_li, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(block_b);
    moves->addWidget(unblock_b);
    moves->addStretch(1);
    frameGrid->addLayout(moves, 1, 1);
    frameGrid->addWidget(unsub_li, 1, 2);
    frameGrid->setColumnStretch(0, 1);
    frameGrid->setColumnStretch(2, 1);

    Label6 = named(new QLabel(QStringLiteral("Configure removal confirmation mail"), this), QStringLiteral("Label6"));
    Configure_b = button(QStringLiteral("Configure_b"), QStringLiteral("Configure"), this);

    format_f = named(new QGroupBox(QStringLiteral("Unsubscribe options"), this), QStringLiteral("format_f"));
    Label3 = named(new QLabel(QStringLiteral("Unsubscribe text:"), format_f), QStringLiteral("Label3"));
    msgtype_C = named(new QComboBox(format_f), QStringLiteral("msgtype_C"));
    unsub_text_t = named(new QPlainTextEdit(format_f), QStringLiteral("unsub_text_t"));
    unsub_text_t->setReadOnly(true);
    unsub_text_t->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Label4 = named(new QLabel(QStringLiteral("Unsubscribe keyword:"), format_f), QStringLiteral("Label4"));
    unsub_keyword_t = named(new QLineEdit(format_f), QStringLiteral("unsub_keyword_t"));
    noformat_c = named(new QComboBox(format_f), QStringLiteral("noformat_c"));
    noformat_c->addItems(numbering_format_texts());
    // No numbering format is shown until load finds a saved one in range.
    noformat_c->setCurrentIndex(-1);
    Label7 = named(new QLabel(QStringLiteral("X=Entry no:"), format_f), QStringLiteral("Label7"));
    Label5 = named(new QLabel(QStringLiteral("Select font:"), format_f), QStringLiteral("Label5"));
    lstFontName = named(new QComboBox(format_f), QStringLiteral("lstFontName"));
    lstFontSize = named(new QComboBox(format_f), QStringLiteral("lstFontSize"));
    // The font lists stay hidden but are still filled in load, and Save still reads their current
    // text.
    for (QWidget *hidden :
         {static_cast<QWidget *>(Label5), static_cast<QWidget *>(lstFontName), static_cast<QWidget *>(lstFontSize)})
        hidden->hide();
    QFont small = base;
    small.setPointSizeF(8.25);
    unsub_text_t->setFont(small);
    unsub_keyword_t->setFont(small);
    noformat_c->setFont(small);

    auto *formatGrid = new QGridLayout(format_f);
    formatGrid->addWidget(Label3, 0, 0);
    formatGrid->addWidget(msgtype_C, 1, 0, Qt::AlignTop);
    formatGrid->addWidget(unsub_text_t, 0, 1, 2, 3);
    formatGrid->addWidget(Label4, 2, 0);
    formatGrid->addWidget(unsub_keyword_t, 2, 1);
    formatGrid->addWidget(noformat_c, 2, 2);
    formatGrid->addWidget(Label7, 2, 3);
    formatGrid->setColumnStretch(1, 1);
    formatGrid->setRowStretch(1, 1);

    enable_unsubscribe =
        named(new QCheckBox(QStringLiteral("Enable_Unsubscribe"), this), QStringLiteral("enable_unsubscribe"));
    Save_b = button(QStringLiteral("Save_b"), QStringLiteral("Save"), this);
    Save_b->setDefault(true);
    Command1 = button(QStringLiteral("Command1"), QStringLiteral("Cancel"), this);
    help_b = button(QStringLiteral("help_b"), QStringLiteral("&Help"), this);
    help_b->setCursor(Qt::WhatsThisCursor);

    auto *configureRow = new QHBoxLayout;
    configureRow->addWidget(Label6);
    configureRow->addWidget(Configure_b);
    configureRow->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(enable_unsubscribe);
    bottom->addStretch(1);
    bottom->addWidget(Save_b);
    bottom->addWidget(Command1);
    bottom->addWidget(help_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1, 3);
    layout->addLayout(configureRow);
    layout->addWidget(format_f, 2);
    layout->addLayout(bottom);
    resize(466, 466);

    connect(block_b, &QPushButton::clicked, this, &unsub_frm::block_b_Click);
    connect(unblock_b, &QPushButton::clicked, this, &unsub_frm::unblock_b_Click);
    // activated fires only on a choice by the user, not on setCurrentIndex, which is why load
    // calls msgtype_C_Click itself.
    connect(msgtype_C, &QComboBox::activated, this, &unsub_frm::msgtype_C_Click);
    connect(Save_b, &QPushButton::clicked, this, &unsub_frm::Save_b_Click);
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);
    connect(Configure_b, &QPushButton::clicked, this, &unsub_frm::Configure_b_Click);
    connect(help_b, &QPushButton::clicked, this, &unsub_frm::help_b_Click);

    // All data is read before the first show; a failure there leaves the dialog open with what was
    // filled so far.
    load();
}

void unsub_frm::showEvent(QShowEvent *event)
{
    // Centres only on the first show, so a later show keeps wherever the user moved the window.
    if (!m_placed) {
        m_placed = true;
        core::place_centred(this);
    }
    QDialog::showEvent(event);
}

void unsub_frm::keyPressEvent(QKeyEvent *event)
{
    // F1 opens help topic 7 and is consumed here, so the base class never sees it.
    if (event->key() == Qt::Key_F1) {
        core::show_help(7);
        return;
    }
    QDialog::keyPressEvent(event);
}

void unsub_frm::load()
{
    try {
        const QSqlDatabase db = core::db_conn();
        // The mark is taken before the blocked list is read, so a request landing between the two
        // reads counts as new at Save instead of being missed.
        m_requestsAtOpen = unsub_request_mark(db);
        m_blockedAtOpen = blocked_addresses(db);
        unsub_li->addItems(m_blockedAtOpen);
        QStringList names = unsub_font_names();
        names.sort(Qt::CaseInsensitive);
        lstFontName->addItems(names);
        lstFontSize->addItems(unsub_font_sizes());
        msgtype_C->addItems(message_types(db));
        // No type is shown unless the saved detail names one that is still offered.
        msgtype_C->setCurrentIndex(-1);
        // The counter carried into Save when no detail has been saved yet; a saved detail replaces
        // it with its lasttoken.
        m_carried = 300;
        if (const std::optional<UnsubDetail> d = read_unsub_detail(db)) {
            unsub_text_t->setPlainText(d->unsub_text);
            unsub_keyword_t->setText(d->unsub_keyword);
            // A saved index outside the list shows no format: with three formats, a saved 5 gives
            // -1.
            noformat_c->setCurrentIndex(d->noformat >= 0 && d->noformat < noformat_c->count() ? d->noformat : -1);
            m_carried = d->lasttoken;
            enable_unsubscribe->setChecked(d->enable_unsub);
            // MatchFixedString compares without case; a saved name no longer offered falls back to
            // the first name, which the next Save then stores.
            const int font = lstFontName->findText(d->unsub_fontname, Qt::MatchFixedString);
            lstFontName->setCurrentIndex(font >= 0 ? font : 0);
            const int size = lstFontSize->findText(d->unsub_fontsize, Qt::MatchFixedString);
            lstFontSize->setCurrentIndex(size >= 0 ? size : 0);
            const int type = msgtype_C->findText(d->msgname, Qt::MatchFixedString);
            if (type >= 0) {
                msgtype_C->setCurrentIndex(type);
                // The preview built from the type's template replaces the saved text set above.
                msgtype_C_Click();
            }
        }
        const QStringList found = subscribed_addresses(db, m_blockedAtOpen);
        sub_lih->addItems(found);
        sub_li->addItems(found);
    } catch (const std::exception &e) {
        // Whatever was filled before the exception stays on screen; the rest of the lists stay
        // empty.
        core::error_trap(e, QStringLiteral("unsub_frm"), QStringLiteral("form_load"));
    }
}

void unsub_frm::msgtype_C_Click()
{
    try {
        // The preview uses the keyword and numbering as they stand now. When no template is found
        // the text is cleared, but the template of an earlier choice stays chosen.
        const std::optional<QString> templ = message_template(core::db_conn(), msgtype_C->currentText());
        if (templ) {
            m_chosenTemplate = *templ;
            unsub_text_t->setPlainText(unsub_preview(*templ, unsub_keyword_t->text(), noformat_c->currentText()));
        } else {
            unsub_text_t->setPlainText(QString());
        }
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("unsub_frm"), QStringLiteral("msgtype_C_Click"));
    }
}

void unsub_frm::block_b_Click()
{
    QListWidgetItem *item = sub_li->currentItem();
    // A current item can exist without being selected, for instance after a ctrl-click; both cases
    // ask for a selection.
    if (!item || !item->isSelected()) {
        core::msgbox(QStringLiteral("Please select"));
        return;
    }
    // Only the text moves, appended at the end of the other list.
    unsub_li->addItem(sub_li->takeItem(sub_li->row(item))->text());
}

void unsub_frm::unblock_b_Click()
{
    QListWidgetItem *item = unsub_li->currentItem();
    if (!item || !item->isSelected()) {
        core::msgbox(QStringLiteral("Please select"));
        return;
    }
    sub_li->addItem(unsub_li->takeItem(unsub_li->row(item))->text());
}

// The texts in the list's order, duplicates included.
QStringList unsub_frm::listItems(QListWidget *list) const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void unsub_frm::Save_b_Click()
{
    // Both checks run before any database access; the text itself is not saved, only the chosen
    // template and keyword.
    if (core::is_blank(unsub_text_t->toPlainText())) {
        core::msgbox(QStringLiteral("Please enter text"));
        unsub_text_t->setFocus();
        return;
    }
    if (core::is_blank(unsub_keyword_t->text())) {
        core::msgbox(QStringLiteral("Please enter keyword"));
        unsub_keyword_t->setFocus();
        return;
    }
    SubscriptionSave s;
    // Both the list as read and the list as it stands now go in.
    s.blockedAtOpen = m_blockedAtOpen;
    s.blockedNow = listItems(unsub_li);
    try {
        // Someone unblocked here may have asked again by mail since the lists were read:
        // the unblock then goes only on the user's word.
        const QSqlDatabase db = core::db_conn();
        // The mark is read before requested_since, so a request arriving after that query is still
        // after the mark saved with this change.
        s.requestsSeen = unsub_request_mark(db);
        const QSet<QString> askedAgain = requested_since(db, m_requestsAtOpen);
        QSet<QString> stays;
        // Addresses are compared by address_key, not by their raw text.
        for (const QString &address : s.blockedNow)
            stays.insert(core::address_key(address));
        // Only an address blocked at open, unblocked here and asked for again is questioned: ann
        // was blocked, the user unblocked her, and she mailed a request after opening; answering
        // No puts her back in blockedNow.
        for (const QString &address : m_blockedAtOpen) {
            const QString key = core::address_key(address);
            if (stays.contains(key) || !askedAgain.contains(key))
                continue;
            const QString shown = address.trimmed();
            if (core::msgbox(QStringLiteral("%1 has asked by mail to be unsubscribed since this window was opened.\n\n"
                                            "Unblock %1 all the same?")
                                 .arg(shown),
                             core::MsgButtons::YesNo, {}, core::MsgIcon::Question) != core::MsgAnswer::Yes)
                s.blockedNow << address;
            // Marks the key as handled so a second copy of the same address in the list read at
            // open does not ask twice.
            stays.insert(key);
        }
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("unsub_frm"), QStringLiteral("Save_b_Click"));
        // A failure here saves nothing and leaves the dialog open for another try.
        return;
    }
    // Empty when no message type has ever been chosen in this dialog.
    s.chosenTemplate = m_chosenTemplate;
    s.keyword = unsub_keyword_t->text();
    s.fontName = lstFontName->currentText();
    s.fontSize = lstFontSize->currentText();
    s.enable = enable_unsubscribe->isChecked();
    // -1 when no numbering format is chosen.
    s.noformat = noformat_c->currentIndex();
    s.msgname = msgtype_C->currentText();
    s.carriedCounter = m_carried;
    try {
        save_subscriptions(core::db_conn(), s, platform::Clock::today());
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("unsub_frm"), QStringLiteral("Save_b_Click"));
        return;
    }
    // The dialog closes only after a successful save.
    accept();
}

void unsub_frm::Configure_b_Click()
{
    // reject closes, and with delete-on-close removes, this dialog.
    reject();
    // After this window has gone, as its Configure promises.
    QTimer::singleShot(0, [] { core::show_modal(QStringLiteral("unsubconfirm_frm")); });
}

void unsub_frm::help_b_Click()
{
    // The help panel is shown modal over this dialog.
    core::show_modal(QStringLiteral("unsub_help_frm"));
}

// ---- confirmation mail

namespace {
// The placeholder entry of the signature list; it is written as "-1" and read back from it.
const QString kSelectSignature = QStringLiteral("Select Signature");
}

unsubconfirm_frm::unsubconfirm_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("unsubconfirm_frm"));
    setWindowTitle(QStringLiteral("Configure Unsubscribe Confirmation Mail"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    QFont base = font();
    base.setFamily(QStringLiteral("Tahoma"));
    base.setPointSizeF(8.25);
    setFont(base);

    Configure = named(new QGroupBox(QStringLiteral("Configure"), this), QStringLiteral("Configure"));
    Subject_fr = named(new QGroupBox(QStringLiteral("Subject"), Configure), QStringLiteral("Subject_fr"));
    subject_t = named(new QLineEdit(Subject_fr), QStringLiteral("subject_t"));
    Content_fr = named(new QGroupBox(QStringLiteral("Content"), Configure), QStringLiteral("Content_fr"));
    content_t = named(new QPlainTextEdit(Content_fr), QStringLiteral("content_t"));
    addquery_ch = named(new QCheckBox(QStringLiteral("Add Account name at the end of mail"), this),
                        QStringLiteral("addquery_ch"));
    Label1 = named(new QLabel(QStringLiteral("Select the Signature"), this), QStringLiteral("Label1"));
    signature_c = named(new QComboBox(this), QStringLiteral("signature_c"));
    // Editable so the saved signature can be shown even when it is no longer among the titles;
    // NoInsert keeps typed text out of the item list.
    signature_c->setEditable(true);
    signature_c->setInsertPolicy(QComboBox::NoInsert);
    update_b = button(QStringLiteral("update_b"), QStringLiteral("Update"), this);
    update_b->setDefault(true);
    Close_b = button(QStringLiteral("Close_b"), QStringLiteral("Cancel"), this);

    (new QVBoxLayout(Subject_fr))->addWidget(subject_t);
    (new QVBoxLayout(Content_fr))->addWidget(content_t);
    auto *frame = new QVBoxLayout(Configure);
    frame->addWidget(Subject_fr);
    frame->addWidget(Content_fr, 1);
    auto *signRow = new QHBoxLayout;
    signRow->addWidget(Label1);
    signRow->addWidget(signature_c, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(update_b);
    buttons->addWidget(Close_b);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Configure, 1);
    layout->addWidget(addquery_ch);
    layout->addLayout(signRow);
    layout->addLayout(buttons);
    resize(359, 386);
    // Centres at the first show, when the final size is known.
    core::place_centred_when_shown(this);

    connect(update_b, &QPushButton::clicked, this, &unsubconfirm_frm::update_b_Click);
    connect(Close_b, &QPushButton::clicked, this, &QDialog::reject);

    try {
        const QSqlDatabase db = core::db_conn();
        QString text;
        // Without a saved mail, the fields stay empty and the edit text stays blank.
        if (const std::optional<ConfirmMail> m = read_confirm_mail(db)) {
            subject_t->setText(m->subject);
            content_t->setPlainText(m->content);
            addquery_ch->setChecked(m->addquery);
            // A real signature gets the placeholder as a choosable first item; a stored "-1" shows
            // the placeholder only as edit text, not as an item.
            if (m->signature != QStringLiteral("-1")) {
                signature_c->addItem(kSelectSignature);
                text = m->signature;
            } else {
                text = kSelectSignature;
            }
        }
        signature_c->addItems(signature_titles(db));
        // Set after the titles are added, so the edit shows the saved signature rather than the
        // first title.
        signature_c->setEditText(text);
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("unsubconfirm_frm"), QStringLiteral("Form_Load"));
    }
}

void unsubconfirm_frm::update_b_Click()
{
    ConfirmMail m;
    m.subject = subject_t->text();
    m.content = content_t->toPlainText();
    m.addquery = addquery_ch->isChecked();
    const QString sign = signature_c->currentText();
    // Only the exact placeholder text maps back to "-1"; any other text, picked or typed, is
    // stored as it stands.
    m.signature = sign == kSelectSignature ? QStringLiteral("-1") : sign;
    try {
        write_confirm_mail(core::db_conn(), m);
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("unsubconfirm_frm"), QStringLiteral("update_b_Click"));
        return;
    }
    // Closes only after the write succeeded; a failure keeps the edits on screen.
    accept();
}

// ---- help panel

unsub_help_frm::unsub_help_frm(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("unsub_help_frm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    QFont base = font();
    base.setFamily(QStringLiteral("Tahoma"));
    base.setPointSizeF(8.25);
    setFont(base);
    // Without auto-fill the window colour set below is not painted behind the labels.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    Label1 = named(
        new QLabel(QStringLiteral(
                       "Whenever you send mails from Lumenquill Wizard, you have got option for adding "
                       "information/text in the mail, which explains the subscriber/receiver of the mail, how to "
                       "unsubscribe themselves from your mailing list. You can specify any keyword which should be "
                       "sent by user in Subject field of their mail. For example, if you fix \"UNSUBSCRIBE\" as "
                       "unsubscribe keyword, then user has to send a mail with \"UNSUBSCRIBE\" as subject, to get "
                       "unsubscribed from Lumenquill Wizard. By default the unsubscribe keyword is \"UNSUBSCRIBE\", "
                       "which can be edited later to a keyword of your choice."),
                   this),
        QStringLiteral("Label1"));
    Label2 = named(new QLabel(QStringLiteral("This form gives option for specifying keyword, and also the text that "
                                             "you will be attaching with mail which explains the "
                                             "subscribers/receivers, on how to unsubscribe."),
                              this),
                   QStringLiteral("Label2"));
    Label3 = named(new QLabel(QStringLiteral("You can also manually subscribe/unsubscribe mail-ids from your mailing "
                                             "list, using this form."),
                              this),
                   QStringLiteral("Label3"));
    // Plain text keeps the wording literal; a fixed width of 420 and the height that width needs
    // give each wrapped paragraph all its lines.
    for (QLabel *l : {Label1, Label2, Label3}) {
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setFixedWidth(420);
        l->setFixedHeight(l->heightForWidth(420));
    }
    close_b = button(QStringLiteral("close_b"), QStringLiteral("Close"), this);
    close_b->setDefault(true);
    connect(close_b, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addWidget(close_b, 0, Qt::AlignHCenter);
    // The panel takes exactly the size of its content and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Sized before placing, so centring uses the final size.
    adjustSize();
    core::place_centred_when_shown(this);
}

} // namespace sending
