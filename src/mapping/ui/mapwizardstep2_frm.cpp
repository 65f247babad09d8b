/*
 * The account step lists each account from wizard_accounts by query name and address, each row
 * keeping its account id in a data role. Edit copies the selected row into two boxes and shows
 * them with Save Changes; Cancel hides them, and Save Changes passes the id and both texts to
 * edit_wizard_account. That call either refuses, giving a message and a field to focus, or
 * succeeds, after which the list is reloaded and editing ends. Next writes the fetch animation
 * page, sets the wizard-fetch flag, clears auditor mode, closes this step and loads and shows the
 * fetch screen with its timer started.
 */
#include "mapping/ui/mapwizardstep2_frm.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/fetchpage.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/ui/formhelpers.h"
#include "mapping/ui/wizardsteps.h"
#include "mapping/wizardaccount.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mapping {

namespace {
const QString kName = QStringLiteral("MapWizardStep2_frm");
// The role on column 0 holding each row's account id; editClicked reads it back into m_editId.
constexpr int kIdRole = Qt::UserRole;

// Creates a push button owned by the parent, with an object name that identifies it.
QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}
} // namespace

MapWizardStep2_frm::MapWizardStep2_frm(QWidget *parent) : QWidget(parent)
{
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Map mails Wizard-Step1"));
    // No close box: the step is left through its buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 9));

    auto *above = new QLabel(
        QStringLiteral("Lumenquill Wizard will now fetch mails sent to the following e-mail addresses:"), this);
    above->setWordWrap(true);
    inbox_lv = new QTreeWidget(this);
    inbox_lv->setObjectName(QStringLiteral("inbox_lv"));
    inbox_lv->setRootIsDecorated(false);
    // Single selection, so Edit always acts on exactly one account.
    inbox_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    inbox_lv->setAllColumnsShowFocus(true);
    Edit_b = button(this, QStringLiteral("Edit_b"), QStringLiteral("Edit"));
    cancelc_b = button(this, QStringLiteral("cancelc_b"), QStringLiteral("Cancel"));
    change_b = button(this, QStringLiteral("change_b"), QStringLiteral("Save Changes"));
    query_lb = new QLabel(QStringLiteral("Query:"), this);
    query_lb->setObjectName(QStringLiteral("query_lb"));
    query_t = new QLineEdit(this);
    query_t->setObjectName(QStringLiteral("query_t"));
    email_lb = new QLabel(QStringLiteral("E-mail:"), this);
    email_lb->setObjectName(QStringLiteral("email_lb"));
    email_t = new QLineEdit(this);
    email_t->setObjectName(QStringLiteral("email_t"));
    auto *instruction = new QLabel(
        QStringLiteral("Before proceeding to the next step, ensure that all mails sent to the above e-mail addresses "
                       "are present in the main folder of the mail folder set in Mail Settings (its 'Inbox'). If you "
                       "have created a 'rule' in your mail program to move such mails to a different folder, or if "
                       "you have physically "
                       "relocated them, please move them back to the main folder and disable any rules you may have "
                       "applied to these mails. "),
        this);
    instruction->setWordWrap(true);
    back_b = button(this, QStringLiteral("back_b"), QStringLiteral("«Back"));
    next_b = button(this, QStringLiteral("next_b"), QStringLiteral("Next»"));
    cancel_b = button(this, QStringLiteral("cancel_b"), QStringLiteral("Quit wizard"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->addWidget(above);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(inbox_lv, 1);
    auto *editButtons = new QVBoxLayout;
    editButtons->addWidget(Edit_b);
    editButtons->addWidget(cancelc_b);
    editButtons->addWidget(change_b);
    editButtons->addStretch();
    listRow->addLayout(editButtons);
    layout->addLayout(listRow, 1);
    auto *boxes = new QGridLayout;
    boxes->addWidget(query_lb, 0, 0);
    boxes->addWidget(query_t, 0, 1);
    boxes->addWidget(email_lb, 1, 0);
    boxes->addWidget(email_t, 1, 1);
    layout->addLayout(boxes);
    layout->addWidget(instruction);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back_b);
    buttons->addWidget(next_b);
    buttons->addWidget(cancel_b);
    layout->addLayout(buttons);

    connect(Edit_b, &QPushButton::clicked, this, &MapWizardStep2_frm::editClicked);
    connect(cancelc_b, &QPushButton::clicked, this, &MapWizardStep2_frm::cancelEditClicked);
    connect(change_b, &QPushButton::clicked, this, &MapWizardStep2_frm::changeClicked);
    connect(back_b, &QPushButton::clicked, this, &MapWizardStep2_frm::backClicked);
    connect(next_b, &QPushButton::clicked, this, &MapWizardStep2_frm::nextClicked);
    connect(cancel_b, &QPushButton::clicked, this, &MapWizardStep2_frm::quitClicked);
    // While an account is edited, Enter saves it and Escape drops the edit.
    core::set_dialog_keys(this, {change_b, next_b}, {cancelc_b, cancel_b});

    place_wizard_step(this);
    // The list is filled once on construction, which also puts the form into browsing mode.
    PopulateQuery();
}

void MapWizardStep2_frm::PopulateQuery()
{
    // Rows, header labels and column widths are set anew on each reload.
    inbox_lv->clear();
    inbox_lv->setHeaderLabels({QStringLiteral("Query"), QStringLiteral("E-mail")});
    inbox_lv->setColumnWidth(0, twips(2050));
    inbox_lv->setColumnWidth(1, twips(2350));
    // If reading throws, the error is reported, and the list keeps whatever rows were added before
    // the throw.
    try {
        for (const WizardAccount &a : wizard_accounts(core::db_conn())) {
            auto *row = new QTreeWidgetItem(QStringList{a.query, a.email});
            row->setData(0, kIdRole, a.id);
            inbox_lv->addTopLevelItem(row);
        }
    } catch (const std::exception &e) {
        core::error_trap(e, kName, QStringLiteral("PopulateQuery"));
    }
    // Browsing mode is restored after every reload, whether or not the read failed.
    setEditing(false);
}

void MapWizardStep2_frm::setEditing(bool editing)
{
    // The casts give the braced list a single element type, QWidget*, so one loop can show or hide
    // all five widgets.
    for (QWidget *w :
         {static_cast<QWidget *>(query_lb), static_cast<QWidget *>(query_t), static_cast<QWidget *>(email_lb),
          static_cast<QWidget *>(email_t), static_cast<QWidget *>(change_b)})
        w->setVisible(editing);
    // Cancel works only while editing and Edit only while browsing, so a second Edit cannot
    // replace m_editId in the middle of an edit.
    cancelc_b->setEnabled(editing);
    Edit_b->setEnabled(!editing);
}

void MapWizardStep2_frm::editClicked()
{
    QTreeWidgetItem *row = inbox_lv->currentItem();
    // Refused in three cases: no current row, a current row that is not selected, or a row with an
    // empty query name.
    if (!row || !row->isSelected() || row->text(0).isEmpty()) {
        core::msgbox(select_account_text());
        return;
    }
    // Kept for changeClicked: the id picks the account to change, and the old address is put back
    // when a refusal asks for it.
    m_editId = row->data(0, kIdRole).toInt();
    m_oldQuery = row->text(0);
    m_oldEmail = row->text(1);
    query_t->setText(m_oldQuery);
    email_t->setText(m_oldEmail);
    setEditing(true);
}

void MapWizardStep2_frm::cancelEditClicked()
{
    setEditing(false);
}

void MapWizardStep2_frm::changeClicked()
{
    using Focus = AccountEditRefusal::Focus;
    try {
        // edit_wizard_account makes every decision; this form only acts on the refusal it returns.
        const AccountEditRefusal refusal =
            edit_wizard_account(core::db_conn(), m_editId, query_t->text(), email_t->text());
        if (refusal.refused()) {
            core::msgbox(refusal.text, core::MsgButtons::Ok, {}, refusal.icon);
            // Only the address is reset to its value from when Edit was pressed; the query box
            // keeps what was typed.
            if (refusal.restoreOldEmail)
                email_t->setText(m_oldEmail);
            if (refusal.focus == Focus::Query)
                query_t->setFocus();
            else if (refusal.focus == Focus::Email)
                email_t->setFocus();
            // A refusal leaves the edit open with the boxes as they are.
            return;
        }
    } catch (const std::exception &e) {
        core::error_trap(e, kName, QStringLiteral("Change_b"));
        // A thrown error also leaves the edit open, and the list is not reloaded.
        return;
    }
    // On success the reload shows the change and hides the edit boxes.
    PopulateQuery();
}

void MapWizardStep2_frm::backClicked()
{
    close_form(this, kName);
    core::Screens::show(QStringLiteral("MapWizardStep1_frm"));
}

void MapWizardStep2_frm::nextClicked()
{
    // Next is disabled at once, and wait cursors go on the main menu and this step, while the
    // fetch is being prepared.
    next_b->setEnabled(false);
    QWidget *main = core::Screens::find(QStringLiteral("menuFrm"));
    if (main)
        main->setCursor(Qt::WaitCursor);
    setCursor(Qt::WaitCursor);
    try {
        core::write_fetch_animation_page();
    } catch (const std::exception &e) {
        // Without its page the fetch window would show nothing: stay on this step.
        if (main)
            main->unsetCursor();
        unsetCursor();
        next_b->setEnabled(true);
        core::error_trap(e, kName, QStringLiteral("next_b"));
        return;
    }
    // The flags are set only after the page has been written, so a failure above leaves them
    // untouched.
    core::set_wizard_fetch(true);
    core::set_auditor_mode(false);
    // This step closes before the fetch screen loads, so if that load fails no step is left open;
    // only the fetch flag and the menu cursor are reset.
    close_form(this, kName);
    const QString fetch = QStringLiteral("mfetchinprogress_frm");
    QWidget *w = core::Screens::load(fetch);
    if (!w) {
        core::set_wizard_fetch(false);
        if (main)
            main->unsetCursor();
        return;
    }
    // The timer named Timer1 is started only if the loaded screen has one; the screen is shown
    // either way.
    if (auto *timer = w->findChild<QTimer *>(QStringLiteral("Timer1")))
        timer->start();
    core::Screens::show(fetch);
}

void MapWizardStep2_frm::quitClicked()
{
    // When quitting is declined, the step stays open as it was.
    if (!may_quit_wizard(kName))
        return;
    close_form(this, kName);
}

} // namespace mapping
