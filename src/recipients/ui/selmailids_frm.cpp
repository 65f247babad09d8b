/*
 * A dialog for picking single-mail recipients. The left list is filled at construction with every
 * address the contact tables know. The arrow buttons copy selected addresses to the right list or
 * remove them. OK turns the right list into To text through to_text and passes it to the function
 * set by setToHandler. Read failures go through the error trap and leave the dialog open with
 * whatever could be read.
 */
#include "recipients/ui/selmailids_frm.h"

#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "platform/lqerror.h"
#include "platform/screenwait.h"
#include "recipients/addressbook.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace recipients {

namespace {
const QString kSource = QStringLiteral("selmailids_frm");

template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}
} // namespace

selmailids_frm::selmailids_frm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("selmailids_frm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Select mail-ids"));
    Frame1 =
        named(new QGroupBox(QStringLiteral("The mail-ids existing in the database:"), this), QStringLiteral("Frame1"));
    sub_li = named(new QListWidget(Frame1), QStringLiteral("sub_li"));
    unsub_li = named(new QListWidget(Frame1), QStringLiteral("unsub_li"));
    for (QListWidget *l : {sub_li, unsub_li}) {
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setUniformItemSizes(true); // many thousands of entries
    }
    // The buttons show guillemet arrows, » to add and « to remove, and the tooltips give their
    // words.
    add_b = named(new QPushButton(QString(QChar(0x00BB)), Frame1), QStringLiteral("add_b"));
    remove_b = named(new QPushButton(QString(QChar(0x00AB)), Frame1), QStringLiteral("remove_b"));
    add_b->setToolTip(QStringLiteral("Add the selected mail-ids"));
    remove_b->setToolTip(QStringLiteral("Remove the selected mail-ids"));
    ok_b = named(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("ok_b"));
    cancel_b = named(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("cancel_b"));
    ok_b->setDefault(true);
    for (QPushButton *b : {add_b, remove_b, cancel_b})
        b->setAutoDefault(false);

    auto *lists = new QGridLayout(Frame1);
    lists->addWidget(new QLabel(QStringLiteral("Complete list of mail-ids:"), Frame1), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Selected mail-ids:"), Frame1), 0, 2);
    lists->addWidget(sub_li, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(add_b);
    moves->addWidget(remove_b);
    moves->addStretch(1);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(unsub_li, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_b);
    buttons->addWidget(cancel_b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1, 1);
    layout->addLayout(buttons);
    resize(560, 360);

    connect(add_b, &QPushButton::clicked, this, &selmailids_frm::add_b_Click);
    connect(remove_b, &QPushButton::clicked, this, &selmailids_frm::remove_b_Click);
    connect(ok_b, &QPushButton::clicked, this, &selmailids_frm::ok_b_Click);
    connect(cancel_b, &QPushButton::clicked, this, &QWidget::close);
    form_load();
}

void selmailids_frm::form_load()
{
    try {
        AddressBookCallbacks cb;
        // Each progress step lets the platform handle pending events, so the screen keeps
        // responding while many tables are read.
        cb.progress = [](qint64) { platform::ScreenWait::handlePending(); };
        // A table that cannot be read is reported and the others are still offered.
        cb.tableFailed = [](const QString &, const platform::LqError &e) {
            core::error_trap(e, kSource, QStringLiteral("form_load"));
        };
        // Only a failure outside the per-table callback lands in the catch below, and it leaves
        // the left list empty.
        sub_li->addItems(known_addresses(core::db_conn(), cb));
    } catch (const platform::LqError &e) {
        core::error_trap(e, kSource, QStringLiteral("form_load"));
    }
}

// The right list's addresses go into a set first, so each selected address is checked against it
// without a scan. A repeat stops the move with a message, but addresses moved earlier in the same
// click stay. Example: with a and b selected and b already chosen, a is added and then the message
// shows.
void selmailids_frm::add_b_Click()
{
    QSet<QString> chosen;
    for (int i = 0; i < unsub_li->count(); ++i)
        chosen.insert(unsub_li->item(i)->text());
    for (int i = 0; i < sub_li->count(); ++i) {
        const QListWidgetItem *item = sub_li->item(i);
        if (!item->isSelected())
            continue;
        if (chosen.contains(item->text())) {
            core::msgbox(QStringLiteral("You have already selected the field"));
            return;
        }
        unsub_li->addItem(item->text());
        chosen.insert(item->text());
    }
}

// Deleting the selected items takes them out of the list. With none selected, nothing goes. When
// rows remain, the selection is cleared and the first row is made current, so the next Remove
// starts from a known place.
void selmailids_frm::remove_b_Click()
{
    if (unsub_li->count() == 0) {
        core::msgbox(QStringLiteral("No email-ids to be removed"));
        return;
    }
    const QList<QListWidgetItem *> selected = unsub_li->selectedItems();
    qDeleteAll(selected);
    if (unsub_li->count() > 0) {
        unsub_li->clearSelection();
        unsub_li->setCurrentRow(0);
    }
}

// The right list is read in its shown order, so the To text keeps the order in which addresses
// were added.
void selmailids_frm::ok_b_Click()
{
    QStringList chosen;
    for (int i = 0; i < unsub_li->count(); ++i)
        chosen.append(unsub_li->item(i)->text());
    // Nothing chosen hands nothing over: the opener's To box keeps what it holds.
    if (chosen.isEmpty())
        return;
    // With no handler set, OK with a choice just closes.
    if (m_to)
        m_to(to_text(chosen));
    close();
}

} // namespace recipients
