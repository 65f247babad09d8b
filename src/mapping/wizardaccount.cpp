/*
 * Account-step logic over email_tbl. It lists the accounts newest first, validates and saves an
 * edit of one account's query name and address, and says whether any mail map exists yet. An edit
 * returns a refusal value; its text, icon and focus tell the step what to show and where the focus
 * goes. A default-constructed value means the row was updated.
 */
#include "mapping/wizardaccount.h"

#include "core/checks.h"
#include "core/database.h"
#include "mapping/mapsave.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

namespace mapping {

using namespace platform;

// The query sorts by ascending id, and prepending reverses that, so the highest id comes first. An
// empty table gives an empty list.
QList<WizardAccount> wizard_accounts(const QSqlDatabase &db)
{
    QList<WizardAccount> accounts;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT id, query, email FROM email_tbl ORDER BY id"));
    while (q.next())
        accounts.prepend({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
    return accounts;
}

QString select_account_text()
{
    return QStringLiteral("Please select an item from the list and click edit.");
}

QString email_format_text()
{
    return QStringLiteral("E-mail id not in a proper format");
}

QString query_taken_text()
{
    return QStringLiteral("This query has already been configured, please enter another query name");
}

QString email_taken_text()
{
    return QStringLiteral("This e-mail id has already been configured for a query, please enter another e-mail id");
}

QString invalid_domain_text()
{
    return QStringLiteral("Invalid Domain name.");
}

// The checks stop at the first failure, so a refusal names only one problem. Nothing is written
// unless every check passes.
AccountEditRefusal edit_wizard_account(const QSqlDatabase &db, int id, const QString &typedQuery,
                                       const QString &typedEmail)
{
    using Focus = AccountEditRefusal::Focus;
    // The '@' and '.' tests run on the untrimmed text, and core::valid_email then judges the
    // trimmed text.
    if (!typedEmail.contains(QLatin1Char('@')) || !typedEmail.contains(QLatin1Char('.')) ||
        !core::valid_email(core::trim_spaces(typedEmail)))
        return {email_format_text(), core::MsgIcon::None, Focus::Email};
    QString query = typedQuery;
    if (!core::valid_name(query))
        return {invalid_map_name_text(), core::MsgIcon::Critical, Focus::Query};
    // The update goes by id; another account of that name would still make the
    // query names ambiguous for every page that finds an account by its name.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE query = ? AND id <> ?"),
                   {core::sql_value(typedQuery), id}) > 0)
        return {query_taken_text(), core::MsgIcon::Critical, Focus::Query};
    // The same converted address is used for the duplicate check and for the update, so the two
    // always agree.
    const QString email = core::sql_value(typedEmail);
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE email = ? AND id <> ?"), {email, id}) > 0)
        return {email_taken_text(), core::MsgIcon::Critical, Focus::Email};
    // The domain is everything after the first '@'; the first check guarantees an '@' is present.
    // The domain must appear in domain_tbl exactly. A refusal here also asks the step to restore
    // the old address.
    const QString domain = core::sql_value(typedEmail.mid(typedEmail.indexOf(QLatin1Char('@')) + 1));
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM domain_tbl WHERE domain_name = ?"), {domain}) < 1)
        return {invalid_domain_text(), core::MsgIcon::None, Focus::Email, true};
    // Only the query and email columns change, in the one row with this id.
    sql::exec(db, QStringLiteral("UPDATE email_tbl SET query = ?, email = ? WHERE id = ?"),
              {core::sql_value(typedQuery), email, id});
    return {};
}

bool maps_exist(const QSqlDatabase &db)
{
    return sql::count(db, QStringLiteral("SELECT count(*) FROM table_list_tbl")) > 0;
}

QString quit_wizard_text()
{
    // The lines are broken with CRLF pairs.
    return QStringLiteral("If you exit the Wizard without setting-up the application, you would be reminded again the "
                          "next time you launch the application.\r\n\r\nWould you like to quit the wizard?");
}

} // namespace mapping
