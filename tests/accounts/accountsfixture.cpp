/*
 * Collects everything an account operation may touch into one AccountState, so a test can compare
 * states before and after with a single equality and get a readable printout on failure. state()
 * reads the url setting, domain and email rows as joined strings, and the table names. rows() runs
 * any statement, and addAccount() fails the test with the outcome's message when the add is not
 * done.
 */
#include "accountsfixture.h"

#include "accounts/accounts.h"
#include "core/settings.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

// Google Test finds this overload by name and uses it to print an AccountState in failure
// messages.
void PrintTo(const AccountState &state, std::ostream *os)
{
    *os << "url=\"" << state.url.toStdString() << "\" domains=[" << state.domains.join(", ").toStdString()
        << "] accounts=[" << state.accounts.join(", ").toStdString() << "] tables=["
        << state.tables.join(", ").toStdString() << "]";
}

QStringList AccountsTest::rows(const QString &statement) const
{
    QStringList list;
    QSqlQuery q = platform::sql::exec(db(), statement);
    while (q.next())
        list.append(q.value(0).toString());
    return list;
}

AccountState AccountsTest::state() const
{
    AccountState s;
    s.url = core::setting(QStringLiteral("url"));
    // Joining with '|' makes each row one string, so two states are equal only when every row and
    // its id order match.
    s.domains = rows(QStringLiteral("SELECT id || '|' || domain_name FROM domain_tbl ORDER BY id"));
    s.accounts = rows(QStringLiteral("SELECT query || '|' || email || '|' || table_name FROM email_tbl ORDER BY id"));
    s.tables = platform::sql::tableNames(db());
    return s;
}

void AccountsTest::addAccount(const QString &query, const QString &email)
{
    const accounts::Outcome outcome = accounts::add_account(query, email);
    // ASSERT_TRUE in a void helper returns only from the helper, so callers check
    // HasFatalFailure() to stop.
    ASSERT_TRUE(outcome.done()) << outcome.message.toStdString();
}
