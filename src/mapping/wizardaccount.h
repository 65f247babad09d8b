#pragma once

#include "core/prompts.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace mapping {

// One account as the wizard's account step lists it.
struct WizardAccount {
    int id = 0;
    QString query;
    QString email;
};

// Every account, newest row first: the reverse of the order the table returns them.
QList<WizardAccount> wizard_accounts(const QSqlDatabase &db);

// Messages of the account step.
QString select_account_text(); // "Please select an item from the list and click edit."
QString email_format_text();   // "E-mail id not in a proper format"
QString query_taken_text();    // "This query has already been configured, please enter another query name"
QString email_taken_text();    // "This e-mail id has already been configured for a query, ..."
QString invalid_domain_text(); // "Invalid Domain name."

// Why an edit of an account is refused, and where the step puts the focus.
struct AccountEditRefusal {
    enum class Focus { None, Query, Email };
    QString text;
    core::MsgIcon icon = core::MsgIcon::None;
    Focus focus = Focus::None;
    bool restoreOldEmail = false; // the address box gets the old address back
    bool refused() const { return !text.isEmpty(); }
};

// Save Changes of the account step for the account with that id: the checks in
// their order (address form, query name, query name of another account, address of
// another account, known domain), then the update of that one row's query and
// address, stored trimmed. The mail table name and the id stay. Throws LqError
// when the database fails.
AccountEditRefusal edit_wizard_account(const QSqlDatabase &db, int id, const QString &typedQuery,
                                       const QString &typedEmail);

// The quit rule: true once at least one mail map exists.
bool maps_exist(const QSqlDatabase &db);
// The question asked while no map exists.
QString quit_wizard_text();

} // namespace mapping
