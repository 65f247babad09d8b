/*
 * The setup's page for accounts lists the added queries and the registered domains, shows one
 * query's details, and adds or deletes accounts. An address is typed as local part, domain and
 * extension and handed to add_first_run_account; a refusal focuses the box it names.
 * m_account_added records whether an add has succeeded since loading. Next uses that flag,
 * together with the domain list, to decide whether setup may go on to the backup-folder page.
 */
#include "accounts/ui/stage3.h"

#include "accounts/accounts.h"
#include "accounts/domains.h"
#include "accounts/setup.h"
#include "accounts/ui/refusal.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

namespace {
// Shown in the details label before any selection and again after a deletion.
const QString kNoDetails = QStringLiteral("Select a query to view its details.");

// Sets the objectName that report_refusal looks up from an Outcome's focus, so these names must
// match the focus names the account checks give.
template <class T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}
} // namespace

Stage3::Stage3(QWidget *parent) : SetupPage(QStringLiteral("Configure"), parent)
{
    setObjectName(formName());

    auto *heading =
        new QLabel(QStringLiteral("Configure the e-mail addresses that need processing by Lumenquill Wizard"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *intro = new QLabel(QStringLiteral("Enter below the e-mail address(es) to which each form will be sent"));

    query_l = named(new QListWidget, QStringLiteral("query_l"));
    domain_l = named(new QListWidget, QStringLiteral("domain_l"));
    Label7 = named(new QLabel(kNoDetails), QStringLiteral("Label7"));
    // Plain text, so a query name or address containing markup is shown as typed.
    Label7->setTextFormat(Qt::PlainText);
    Label7->setFrameShape(QFrame::Box);
    Label7->setWordWrap(true);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    query_t = named(new QLineEdit, QStringLiteral("query_t"));
    email_t = named(new QLineEdit, QStringLiteral("email_t"));
    domain_t = named(new QLineEdit, QStringLiteral("domain_t"));
    ext_t = named(new QLineEdit, QStringLiteral("ext_t"));
    ext_t->setMaximumWidth(60);
    add_b = named(new QPushButton(QStringLiteral("Add")), QStringLiteral("add_b"));
    Command1 = named(new QPushButton(QStringLiteral("Delete query")), QStringLiteral("Command1"));
    back_b = named(new QPushButton(QStringLiteral("« Back")), QStringLiteral("back_b"));
    next_b = named(new QPushButton(QStringLiteral("Next »")), QStringLiteral("next_b"));
    help_b = named(new QPushButton(QStringLiteral("&Help")), QStringLiteral("help_b"));

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Added Queries:")), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Added Domains:")), 0, 1);
    lists->addWidget(query_l, 1, 0);
    lists->addWidget(domain_l, 1, 1);
    lists->addWidget(Label7, 1, 2);
    lists->addWidget(Command1, 2, 0, Qt::AlignLeft);
    lists->setColumnStretch(0, 2);
    lists->setColumnStretch(1, 2);
    lists->setColumnStretch(2, 3);

    auto *entry = new QGridLayout;
    entry->addWidget(new QLabel(QStringLiteral("Query Name:")), 0, 0);
    entry->addWidget(query_t, 0, 1);
    entry->addWidget(new QLabel(QStringLiteral("E-mail ID:")), 1, 0);
    auto *address = new QHBoxLayout;
    address->addWidget(email_t);
    address->addWidget(new QLabel(QStringLiteral("@")));
    address->addWidget(domain_t);
    address->addWidget(new QLabel(QStringLiteral(".")));
    address->addWidget(ext_t);
    address->addWidget(add_b);
    entry->addLayout(address, 1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(help_b);
    buttons->addStretch();
    buttons->addWidget(back_b);
    buttons->addWidget(next_b);

    auto *page = new QVBoxLayout(this);
    page->addWidget(heading);
    page->addWidget(intro);
    page->addLayout(lists, 1);
    page->addLayout(entry);
    page->addLayout(buttons);

    connect(query_l, &QListWidget::itemSelectionChanged, this, &Stage3::querySelected);
    connect(add_b, &QPushButton::clicked, this, &Stage3::addClicked);
    connect(Command1, &QPushButton::clicked, this, &Stage3::deleteClicked);
    connect(back_b, &QPushButton::clicked, this, &Stage3::backClicked);
    connect(next_b, &QPushButton::clicked, this, &Stage3::nextClicked);
    core::set_dialog_keys(this, next_b, nullptr);
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(4); });
    // The page opens ready for the first box to fill, not in the lists above it.
    query_t->setFocus();

    load();
}

void Stage3::load()
{
    // Each load starts with no add recorded; only addClicked sets the flag.
    m_account_added = false;
    try {
        core::db_conn();
        core::refresh_domain_tbl();
        querylist_populate();
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("Form_Load"));
    }
}

void Stage3::querylist_populate()
{
    query_l->clear();
    query_l->addItems(account_queries());
    domainlist_populate();
}

void Stage3::domainlist_populate()
{
    const QStringList lines = registered_domains();
    domain_l->clear();
    domain_l->addItems(lines);
}

void Stage3::querySelected()
{
    const QList<QListWidgetItem *> selected = query_l->selectedItems();
    // Clearing the selection also emits this signal; with nothing selected, the label keeps its
    // current text.
    if (selected.isEmpty())
        return;
    try {
        // Only the first selected item is looked up; a name that no longer matches an account
        // leaves the label unchanged.
        if (const auto account = find_account(selected.first()->text()))
            Label7->setText(QStringLiteral("Query Name= ") + account->query + QStringLiteral("\r\n") +
                            QStringLiteral("E-mail ID= ") + account->email);
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("query_l_Click"));
    }
}

void Stage3::addClicked()
{
    try {
        const Outcome outcome =
            add_first_run_account(query_t->text(), email_t->text(), domain_t->text(), ext_t->text());
        if (!outcome.done()) {
            report_refusal(this, outcome);
            return;
        }
        // The list entry is read from query_t before the boxes are cleared below. The domain list
        // is reread from the table rather than patched.
        query_l->addItem(core::sql_value(query_t->text()));
        domainlist_populate();
        query_t->clear();
        email_t->clear();
        domain_t->clear();
        ext_t->clear();
        // Set only after a successful add; a refusal or an exception returns earlier and leaves
        // the flag as it was.
        m_account_added = true;
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("addbclick"));
    }
}

void Stage3::deleteClicked()
{
    const QList<QListWidgetItem *> selected = query_l->selectedItems();
    // With nothing selected, no account is touched.
    if (selected.isEmpty()) {
        core::msgbox(QStringLiteral("Please select a query to be deleted"));
        return;
    }
    QListWidgetItem *item = selected.first();
    try {
        // The account is deleted first; if that throws, the entry stays in the list. The domain
        // list is not reread, because deletion keeps the account's domain uses.
        delete_account(item->text());
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("Command1"));
        return;
    }
    // No entry is left selected, so the details label keeps its initial text.
    query_l->blockSignals(true);
    // takeItem only detaches the item, so it is deleted here. Signals are blocked around these
    // steps so querySelected does not run while the list changes.
    delete query_l->takeItem(query_l->row(item));
    query_l->clearSelection();
    query_l->setCurrentRow(-1);
    query_l->blockSignals(false);
    Label7->setText(kNoDetails);
}

void Stage3::backClicked()
{
    // Stage1 is shown before this page unloads, and it refills its names from the saved settings.
    core::Screens::show(QStringLiteral("Stage1"));
    core::Screens::unloadLater(formName());
}

void Stage3::nextClicked()
{
    try {
        // An address typed in full but not added is what stands in the way, the first one too.
        const bool allFilled = !core::is_blank(query_t->text()) && !core::is_blank(email_t->text()) &&
                               !core::is_blank(domain_t->text()) && !core::is_blank(ext_t->text());
        // Once any address has been added since loading, a fully typed but unadded address no
        // longer stops Next; a partly typed one does not stop it.
        if (allFilled && !m_account_added) {
            core::msgbox(QStringLiteral(
                "Please click on the ADD button next to the e-mail id you entered for the confirmation."));
            return;
        }
        // The check counts registered-domain lines, not queries, so any domain use in domain_tbl
        // meets it, whatever query_l holds.
        if (domain_l->count() == 0) {
            core::msgbox(QStringLiteral("You must configure at least one query/e-mail id to proceed."));
            return;
        }
        // The installed settings are written before backup_frm is looked up, so they are saved
        // even when that page is not registered and this page stays open.
        mark_accounts_configured();
        // The backup-folder page finishes the setup; without it there is nowhere to go.
        if (!core::Screens::isRegistered(QStringLiteral("backup_frm")))
            return;
        core::Screens::show(QStringLiteral("backup_frm"));
    } catch (const std::exception &e) {
        // Errors here are logged under the form name Stage2, not this page's.
        core::error_trap(e, QStringLiteral("Stage2"), QStringLiteral("next_b"));
        return;
    }
    // Unloaded only after backup_frm was shown; every earlier return keeps the page open.
    core::Screens::unloadLater(formName());
}

} // namespace accounts
