/*
 * The Accounts preference page edits the administrator and organisation names, adds accounts,
 * renames or readdresses an existing one, and lists registered domains with their use counts. Each
 * button saves its own change at once, and a refusal goes to report_refusal, which focuses a box
 * by its objectName. The selector query_c holds "Select query" followed by every account's query
 * name. m_loading is set while the selector is refilled, so the index changes this emits do not
 * start lookups. After an add or a change, the domain list and the selector are refilled.
 */
#include "accounts/ui/accounts.h"

#include "accounts/accounts.h"
#include "accounts/domains.h"
#include "accounts/ui/refusal.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/help.h"
#include "core/prompts.h"
#include "core/settings.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/prefring.h"
#include "core/ui/screens.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

namespace {
// Item 0 of query_c: choosing it only empties the edit boxes, and change_account ignores it as an
// old name.
const QString kSelectQuery = QStringLiteral("Select query");

// Returns the same widget with its objectName set. report_refusal finds boxes by that name, so
// names like query_t and email_t must match the focus names an Outcome carries.
template <class T> T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// The buddy lets the label's "&" mnemonic, as in "&Administrator:", move the focus to its box.
QLabel *buddyLabel(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}
} // namespace

Accounts::Accounts(QWidget *parent) : QWidget(parent)
{
    // The same formName is passed to the selector setup, unloadLater, prefring::step and
    // error_trap.
    setObjectName(formName());
    core::prefring::setup_page_frame(this, 26);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(560, 440);

    Combo2 = named(new QComboBox, QStringLiteral("Combo2"));
    // The selector offers the General and Accounts pages, and load sets it to Accounts.
    core::prefring::setup_selector(Combo2, formName(), {QStringLiteral("General"), QStringLiteral("Accounts")});

    Text5 = named(new QLineEdit, QStringLiteral("Text5"));
    Command12 = named(new QPushButton(QStringLiteral("Change")), QStringLiteral("Command12"));
    Command12->setToolTip(QStringLiteral("Update Change"));
    Text6 = named(new QLineEdit, QStringLiteral("Text6"));
    Command13 = named(new QPushButton(QStringLiteral("Change")), QStringLiteral("Command13"));
    Command13->setToolTip(QStringLiteral("Update Change"));

    query_c = named(new QComboBox, QStringLiteral("query_c"));
    // Editable, but with NoInsert typed text never becomes an item. currentText, which
    // changeClicked passes as the old name, can therefore be text that no item has.
    query_c->setEditable(true);
    query_c->setInsertPolicy(QComboBox::NoInsert);
    querych_t = named(new QLineEdit, QStringLiteral("querych_t"));
    emailch_t = named(new QLineEdit, QStringLiteral("emailch_t"));
    change_b = named(new QPushButton(QStringLiteral("Change")), QStringLiteral("change_b"));

    query_t = named(new QLineEdit, QStringLiteral("query_t"));
    email_t = named(new QLineEdit, QStringLiteral("email_t"));
    add_b = named(new QPushButton(QStringLiteral("Add")), QStringLiteral("add_b"));

    domain_l = named(new QListWidget, QStringLiteral("domain_l"));
    Command11 = named(new QPushButton(QStringLiteral("OK")), QStringLiteral("Command11"));
    Command10 = named(new QPushButton(QStringLiteral("Cancel")), QStringLiteral("Command10"));
    Command9 = named(new QPushButton(QStringLiteral("&Prev")), QStringLiteral("Command9"));
    Command9->setToolTip(QStringLiteral("Goto General Preference"));
    Command8 = named(new QPushButton(QStringLiteral("&Next")), QStringLiteral("Command8"));
    Command8->setToolTip(QStringLiteral("Goto Label Preference"));
    help_b = named(new QPushButton(QStringLiteral("&Help")), QStringLiteral("help_b"));

    // Layout: selector and names on top, the account editor beside the new
    // account, the registered domains with their note along the bottom.
    auto *top = new QHBoxLayout;
    top->addWidget(Combo2);
    top->addStretch();

    auto *namesGrid = new QGridLayout;
    namesGrid->addWidget(buddyLabel(QStringLiteral("&Administrator:"), Text5), 0, 0);
    namesGrid->addWidget(Text5, 0, 1);
    namesGrid->addWidget(Command12, 0, 2);
    namesGrid->addWidget(buddyLabel(QStringLiteral("&Organisation:"), Text6), 1, 0);
    namesGrid->addWidget(Text6, 1, 1);
    namesGrid->addWidget(Command13, 1, 2);

    auto *edit = new QGroupBox(QStringLiteral("Edit account:"));
    auto *editGrid = new QGridLayout(edit);
    editGrid->addWidget(query_c, 0, 0, 1, 2);
    editGrid->addWidget(buddyLabel(QStringLiteral("Query:"), querych_t), 1, 0);
    editGrid->addWidget(querych_t, 1, 1);
    editGrid->addWidget(buddyLabel(QStringLiteral("E-mail:"), emailch_t), 2, 0);
    editGrid->addWidget(emailch_t, 2, 1);
    editGrid->addWidget(change_b, 3, 1, Qt::AlignRight);

    auto *add = new QGroupBox(QStringLiteral("Account query"));
    auto *addGrid = new QGridLayout(add);
    auto *hint = new QLabel(QStringLiteral("Use this area to add additional e-mails and domains"));
    hint->setWordWrap(true);
    addGrid->addWidget(hint, 0, 0, 1, 2);
    addGrid->addWidget(buddyLabel(QStringLiteral("Query name:"), query_t), 1, 0);
    addGrid->addWidget(query_t, 1, 1);
    addGrid->addWidget(buddyLabel(QStringLiteral("E-mail ID:"), email_t), 2, 0);
    addGrid->addWidget(email_t, 2, 1);
    addGrid->addWidget(add_b, 3, 1, Qt::AlignRight);

    auto *middle = new QHBoxLayout;
    middle->addWidget(edit, 1);
    middle->addWidget(add, 1);

    auto *note = new QLabel(QStringLiteral("Note: The numbers in the bracket indicate the number of times one "
                                           "particular domain has been used."));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *domains = new QGridLayout;
    domains->addWidget(buddyLabel(QStringLiteral("Registered Domains:"), domain_l), 0, 0);
    domains->addWidget(domain_l, 1, 0);
    domains->addWidget(note, 1, 1);
    domains->setColumnStretch(0, 1);
    domains->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command9);
    buttons->addWidget(Command8);
    buttons->addStretch();
    buttons->addWidget(Command11);
    buttons->addWidget(Command10);
    buttons->addWidget(help_b);

    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(namesGrid);
    page->addLayout(middle);
    page->addLayout(domains, 1);
    page->addLayout(buttons);

    connect(Command12, &QPushButton::clicked, this, &Accounts::adminClicked);
    connect(Command13, &QPushButton::clicked, this, &Accounts::orgClicked);
    // load below runs after this connection exists, which is why fillSelector guards with
    // m_loading.
    connect(query_c, &QComboBox::currentIndexChanged, this, &Accounts::selectorChosen);
    connect(change_b, &QPushButton::clicked, this, &Accounts::changeClicked);
    connect(add_b, &QPushButton::clicked, this, &Accounts::addClicked);
    // Every edit was saved by its own button: OK saves nothing, Cancel undoes nothing.
    connect(Command11, &QPushButton::clicked, this, [] { core::Screens::unloadLater(formName()); });
    connect(Command10, &QPushButton::clicked, this, [] { core::Screens::unloadLater(formName()); });
    core::set_dialog_keys(this, Command11, Command10);
    connect(Command9, &QPushButton::clicked, this,
            [] { core::prefring::step(formName(), QStringLiteral("Preference")); });
    // The Labels page has no selector of its own to set.
    connect(Command8, &QPushButton::clicked, this,
            [] { core::prefring::step(formName(), QStringLiteral("LabelPref"), false); });
    connect(help_b, &QPushButton::clicked, this, [] { core::show_help(4); });

    load();
}

void Accounts::load()
{
    // Set before the data loads, so the selector shows this page even if loading fails.
    Combo2->setCurrentText(QStringLiteral("Accounts"));
    move(0, 0);
    Text5->setText(core::setting(QStringLiteral("admin")));
    Text6->setText(core::setting(QStringLiteral("org")));
    try {
        // db_conn runs first. Anything it or the fills throw goes to error_trap, with m_loading
        // reset so later selections still work.
        core::db_conn();
        fillSelector();
        domainlist_populate();
    } catch (const std::exception &e) {
        m_loading = false;
        core::error_trap(e, formName(), QStringLiteral("Form_Load"));
    }
}

void Accounts::fillSelector()
{
    // Set before clear: clearing and the first addItem both change the current index, and
    // selectorChosen ignores these changes while the flag is set.
    m_loading = true;
    query_c->clear();
    query_c->addItem(kSelectQuery);
    query_c->addItems(account_queries());
    query_c->setCurrentIndex(0);
    // If account_queries throws, this line is skipped and the flag stays set; every caller's catch
    // resets it.
    m_loading = false;
}

void Accounts::PopulateQuery()
{
    // The edit boxes are cleared here because the guarded refill does not reach selectorChosen,
    // which would otherwise have emptied them.
    m_loading = true;
    query_c->clear();
    querych_t->clear();
    emailch_t->clear();
    fillSelector();
}

void Accounts::domainlist_populate()
{
    // The lines are fetched before the list is cleared, so a failing query leaves the old list
    // shown.
    const QStringList lines = registered_domains();
    domain_l->clear();
    domain_l->addItems(lines);
}

void Accounts::selectorChosen(int index)
{
    // index is -1 while the combo is empty.
    if (m_loading || index < 0)
        return;
    querych_t->clear();
    emailch_t->clear();
    // Item 0 is "Select query": the boxes stay empty.
    if (index == 0)
        return;
    try {
        // An account renamed elsewhere meanwhile is no longer found: both boxes stay empty.
        if (const auto account = find_account(query_c->itemText(index))) {
            querych_t->setText(account->query);
            emailch_t->setText(account->email);
        }
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("query_c_Click"));
    }
}

void Accounts::addClicked()
{
    // Declared outside the try so the refusal can be reported after it; an exception returns
    // before any box is touched.
    Outcome outcome;
    try {
        outcome = add_account(query_t->text(), email_t->text());
        if (outcome.done()) {
            // The success message and the domain refresh are inside the try, so their errors are
            // trapped the same way as the add's.
            core::msgbox(QStringLiteral("New Account successfully added"), core::MsgButtons::Ok, {},
                         core::MsgIcon::Information);
            domainlist_populate();
        }
    } catch (const std::exception &e) {
        core::error_trap(e, formName(), QStringLiteral("Add_b"));
        return;
    }
    // Refused and Ignored both go to report_refusal, which shows nothing for Ignored.
    if (!outcome.done()) {
        report_refusal(this, outcome);
        return;
    }
    // The account is in place; what follows only tidies the page.
    query_t->clear();
    email_t->clear();
    // A failing refill is dropped without a message; only the flag is reset, so the selector keeps
    // reacting.
    try {
        PopulateQuery();
    } catch (const std::exception &) {
        m_loading = false;
    }
}

void Accounts::changeClicked()
{
    try {
        // The old name is the combo's current text. "Select query" or an unknown name is ignored
        // by change_account, and report_refusal then shows nothing.
        const Outcome outcome = change_account(query_c->currentText(), querych_t->text(), emailch_t->text());
        if (!outcome.done()) {
            report_refusal(this, outcome);
            return;
        }
        // Domains are refilled first; PopulateQuery then resets the selector to "Select query" and
        // empties the edit boxes.
        domainlist_populate();
        PopulateQuery();
    } catch (const std::exception &e) {
        // PopulateQuery may have thrown with the flag set, so it is reset before the error is
        // reported.
        m_loading = false;
        core::error_trap(e, formName(), QStringLiteral("Change_b"));
    }
}

void Accounts::adminClicked()
{
    // Only an empty box is refused. The name is saved as typed, spaces included, at the click
    // rather than at OK.
    if (Text5->text().isEmpty())
        core::msgbox(QStringLiteral("Enter Administrator name"));
    else
        core::save_setting(QStringLiteral("admin"), Text5->text());
}

void Accounts::orgClicked()
{
    // Same rule as the administrator name.
    if (Text6->text().isEmpty())
        core::msgbox(QStringLiteral("Enter Organisation name"));
    else
        core::save_setting(QStringLiteral("org"), Text6->text());
}

} // namespace accounts
