/*
 * A dialog over the saved mailing lists, built for one of two purposes. Open hides the name row,
 * and its OK passes the chosen list's id to a generator loaded anew. Save writes the current
 * mailing under a new name, and its OK only closes. The left list holds each saved list's name,
 * with its id in the item's user data. Choosing a list reads its addresses into the right list,
 * and m_shownList records which list is there so a repeated choice is not read twice. Amend and
 * Delete act on one address of the chosen list, and Delete list acts on a whole list. Every
 * database step reports failures through the error trap instead of letting them leave the slot.
 */
#include "recipients/ui/mailinglist_frm.h"

#include "core/checks.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/chosenitem.h"
#include "core/ui/modal.h"
#include "core/ui/screens.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/ui/shownstartdelegate.h"
#include "recipients/currentmailing.h"
#include "recipients/savedlists.h"
#include "recipients/ui/filtermails.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace recipients {

using core::msgbox;

namespace {
const QString kSource = QStringLiteral("mailinglist_frm");

// Sets the object name and returns the same widget, so a widget can be created, named and stored
// in one expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}
} // namespace

mailinglist_frm::mailinglist_frm(Purpose purpose, QWidget *parent) : QDialog(parent), m_purpose(purpose)
{
    // The two purposes go under different names, so the screen registry tells an Open dialog from
    // a Save dialog.
    setObjectName(purpose == Purpose::Open ? kOpenListDialog : kSaveListDialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Mailing list"));

    mailinglist_l = named(new QListWidget(this), QStringLiteral("mailinglist_l"));
    mailinglistp_l = named(new QListWidget(this), QStringLiteral("mailinglistp_l"));
    // Names and addresses stay whole in the rows (Amend, Delete); the lists show their start.
    platform::showStartOfValues(mailinglist_l);
    platform::showStartOfValues(mailinglistp_l);
    amend_b = named(new QPushButton(QStringLiteral("Amend"), this), QStringLiteral("amend_b"));
    delete_b = named(new QPushButton(QStringLiteral("Delete"), this), QStringLiteral("delete_b"));
    remove_b = named(new QPushButton(QStringLiteral("Delete list"), this), QStringLiteral("remove_b"));
    ok_b = named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("ok_b"));
    cancel_b = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("cancel_b"));
    Label4 = named(new QLabel(QStringLiteral("Enter mailing list name:"), this), QStringLiteral("Label4"));
    mailinglistname_t = named(new QLineEdit(this), QStringLiteral("mailinglistname_t"));
    save_b = named(new QPushButton(QStringLiteral("Save"), this), QStringLiteral("save_b"));
    Unsub_b = named(new QPushButton(QStringLiteral("Unsubscribe Formatter"), this), QStringLiteral("Unsub_b"));
    ok_b->setDefault(true);
    // Enter presses OK only, because the other buttons never become the default when they take
    // focus.
    for (QPushButton *b : {amend_b, delete_b, remove_b, cancel_b, save_b, Unsub_b})
        b->setAutoDefault(false);
    // Unsubscribe is enabled only when a screen named unsub_frm has been registered.
    Unsub_b->setEnabled(core::Screens::isRegistered(QStringLiteral("unsub_frm")));

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Previously saved mailing list:"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Selected mailing list values: "), this), 0, 1);
    lists->addWidget(mailinglist_l, 1, 0);
    lists->addWidget(mailinglistp_l, 1, 1);
    auto *edits = new QHBoxLayout;
    edits->addStretch(1);
    edits->addWidget(amend_b);
    edits->addWidget(delete_b);
    lists->addLayout(edits, 2, 1);
    auto *name = new QHBoxLayout;
    name->addWidget(Label4);
    name->addWidget(mailinglistname_t, 1);
    name->addWidget(save_b);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(remove_b);
    buttons->addWidget(Unsub_b);
    buttons->addStretch(1);
    buttons->addWidget(ok_b);
    buttons->addWidget(cancel_b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(name);
    layout->addLayout(buttons);
    resize(620, 380);

    // The addresses shown are always those of the list chosen, however it was chosen.
    core::follow_chosen(mailinglist_l, this, [this](const QModelIndex &) { mailinglist_l_click(); });
    connect(save_b, &QPushButton::clicked, this, &mailinglist_frm::save_b_Click);
    connect(amend_b, &QPushButton::clicked, this, &mailinglist_frm::amend_b_Click);
    connect(delete_b, &QPushButton::clicked, this, &mailinglist_frm::delete_b_Click);
    connect(remove_b, &QPushButton::clicked, this, &mailinglist_frm::remove_b_Click);
    connect(ok_b, &QPushButton::clicked, this, &mailinglist_frm::ok_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &QWidget::close);
    connect(Unsub_b, &QPushButton::clicked, this, &mailinglist_frm::Unsub_b_Click);

    // In Open purpose there is nothing to name, so the name row stays hidden.
    if (m_purpose == Purpose::Open) {
        Label4->hide();
        mailinglistname_t->hide();
        save_b->hide();
    }
    // A failed read of the names is reported under form_load, and the dialog still opens.
    try {
        repopulatelist();
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("form_load"));
    }
}

// Both lists are emptied and m_shownList is reset. This way an added or deleted list shows at
// once, and no stale addresses stay on the right. The ids kept in user data are what later clicks
// read.
void mailinglist_frm::repopulatelist()
{
    mailinglist_l->clear();
    mailinglistp_l->clear();
    m_shownList = 0;
    for (const SavedListName &n : saved_list_names(core::db_conn())) {
        auto *item = new QListWidgetItem(n.mname, mailinglist_l);
        item->setData(Qt::UserRole, n.id);
    }
}

// 0 stands for no choice. Every caller treats a nonzero id as a list being chosen.
qint64 mailinglist_frm::selectedId() const
{
    const QListWidgetItem *item = core::chosen_item(mailinglist_l);
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

// Two checks run in turn: first a list, then one address in it. Each failure tells the user, using
// action in the message (for example "amended"), and returns null. id is then the list id, or 0
// when no list was chosen.
QListWidgetItem *mailinglist_frm::pickedAddress(const QString &action, qint64 &id) const
{
    id = selectedId();
    if (!id) {
        msgbox(QStringLiteral("Please select a mailing list"));
        return nullptr;
    }
    QListWidgetItem *entry = core::chosen_item(mailinglistp_l);
    if (!entry) {
        msgbox(QStringLiteral("Please select a mail id to be ") + action);
        return nullptr;
    }
    return entry;
}

// Example: choosing list 7 twice reads its addresses once, because the second call finds id ==
// m_shownList. Choosing nothing clears the right list. m_shownList is set only after the read
// succeeds, so a failed read is tried again on the next choice.
void mailinglist_frm::mailinglist_l_click()
{
    const QListWidgetItem *item = core::chosen_item(mailinglist_l);
    const qint64 id = item ? item->data(Qt::UserRole).toLongLong() : 0;
    if (id != 0 && id == m_shownList)
        return;
    mailinglistp_l->clear();
    m_shownList = 0;
    if (!item)
        return;
    try {
        mailinglistp_l->addItems(saved_list_addresses(core::db_conn(), id));
        m_shownList = id;
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("mailinglist_l"));
    }
}

// The name is trimmed before it is checked. An empty name, or one already saved, stops with a
// message and nothing is written.
void mailinglist_frm::save_b_Click()
{
    const QString name = core::trim_spaces(mailinglistname_t->text());
    if (name.isEmpty()) {
        msgbox(QStringLiteral("Please specify a name for the mailing list"));
        mailinglistname_t->setFocus();
        return;
    }
    try {
        const QSqlDatabase db = core::db_conn();
        if (saved_list_exists(db, name)) {
            msgbox(QStringLiteral("A mailing list with this name already exists. Please specify another name."));
            return;
        }
        // After the save, the current mailing carries the new name and the names are read again,
        // so the new list shows on the left.
        save_mailing(db, current_mailing(), name, platform::Clock::today());
        current_mailing().texts.mname_t = name;
        msgbox(QStringLiteral("New mailing list successfully added."));
        mailinglistname_t->clear();
        repopulatelist();
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("save_b"));
    }
}

// The prompt starts from the old address and repeats until a valid address comes back. Cancelling
// leaves without any change. The database entry is found by the old text, and the row then shows
// the answer trimmed of spaces.
void mailinglist_frm::amend_b_Click()
{
    qint64 id = 0;
    QListWidgetItem *entry = pickedAddress(QStringLiteral("amended"), id);
    if (!entry)
        return;
    const QString old = entry->text();
    std::optional<QString> answer;
    for (;;) {
        answer = core::inputbox(QStringLiteral("Edit the mail id."), QString(), old);
        if (!answer)
            return;
        if (core::valid_email(*answer))
            break;
        msgbox(QStringLiteral("Please enter a valid mail id"));
    }
    try {
        amend_address(core::db_conn(), id, old, *answer);
        entry->setText(core::trim_spaces(*answer));
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("amend_b"));
    }
}

void mailinglist_frm::delete_b_Click()
{
    qint64 id = 0;
    QListWidgetItem *entry = pickedAddress(QStringLiteral("deleted"), id);
    if (!entry)
        return;
    try {
        // The row goes only after the database delete succeeds. Deleting the QListWidgetItem takes
        // it out of the list.
        delete_address(core::db_conn(), id, entry->text());
        delete entry;
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("delete_b"));
    }
}

void mailinglist_frm::remove_b_Click()
{
    const qint64 id = selectedId();
    if (!id) {
        msgbox(QStringLiteral("Please select a mailing list to be removed."));
        return;
    }
    // Answering No deletes nothing, but the names are still read again, which also clears the
    // address list.
    try {
        if (msgbox(QStringLiteral("Are you sure you want to remove this mailing list"), core::MsgButtons::YesNo) ==
            core::MsgAnswer::Yes)
            delete_list(core::db_conn(), id);
        repopulatelist();
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("delete_list"));
    }
}

// In Save purpose OK only closes, because saving is the Save button's job. In Open purpose the id
// is read before close() schedules the dialog's deletion.
void mailinglist_frm::ok_b_Click()
{
    if (m_purpose == Purpose::Save) {
        close();
        return;
    }
    const QListWidgetItem *item = core::chosen_item(mailinglist_l);
    if (!item) {
        msgbox(QStringLiteral("Please select a mailing list and click OK"));
        return;
    }
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    close();
    // The list reopened gets a manager of its own at the composer's OK. A manager that is
    // sending goes on with its mailing in its own window (its unload would stop the run); one
    // holding a mail not yet sent stays until the generator's OK, which asks first.
    if (const QWidget *manager = core::Screens::find(QStringLiteral("NewMail"));
        manager && manager->property("sending").toBool())
        core::Screens::release(QStringLiteral("NewMail"));
    // The list chosen here is the one the generator opens; one still open from before is loaded anew.
    open_generator_on(id);
}

// Opens the unsubscribe screen modally on top of this dialog.
void mailinglist_frm::Unsub_b_Click()
{
    core::show_modal(QStringLiteral("unsub_frm"));
}

} // namespace recipients
