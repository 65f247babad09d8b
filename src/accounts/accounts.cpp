/*
 * Keeps the mail accounts: each row of email_tbl pairs a query name with an e-mail address and
 * names the account's mail table, which is cloned from model_for_first. Every public entry point
 * checks its input in a fixed order and returns an Outcome refusal, with a message and the field
 * it concerns, before anything is written. Writes run in one transaction (for add_account the mail
 * table, then the domain row, then the account row), and append_url is called only after the
 * commit. A table with the mail-table columns that no account or table list refers to counts as a
 * leftover: add_account moves it to a free _old name instead of refusing.
 */
#include "accounts/accounts.h"

#include "accounts/domains.h"
#include "core/checks.h"
#include "core/database.h"
#include "core/programtables.h"
#include "platform/lqerror.h"
#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace accounts {

using namespace platform;
using core::MsgIcon;

namespace {

// The placeholder entry: change_account treats it as no account chosen and returns
// Outcome::ignored.
const QString kSelectQuery = QStringLiteral("Select query");

// Accounts page
const QString kEnterQuery = QStringLiteral("Please enter a query name.");
const QString kEnterEmail = QStringLiteral("Please enter an e-mail id.");
const QString kBadEmail = QStringLiteral("E-mail id not in a proper format");
const QString kBadQuery = QStringLiteral("Invalid query name. Special characters, keywords not allowed");
const QString kQueryExists = QStringLiteral("The query with this name already exists. Please specify another name");
const QString kTableExists = QStringLiteral("A table with this name already exists. Please specify another name");
const QString kQueryConfigured =
    QStringLiteral("This query has already been configured, please enter another query name");
// both pages
const QString kEmailConfigured =
    QStringLiteral("This e-mail id has already been configured for a query, please enter another e-mail id");
// first-run page
const QString kFrEnterQuery = QStringLiteral("Please enter query name and then click Add.");
const QString kFrBadQuery = QStringLiteral("Invalid query name. Keywords, special characters, spaces not allowed.");
const QString kFrEnterEmail = QStringLiteral("Please enter e-mail id and then click Add.");
const QString kFrBadEmail = QStringLiteral("Invalid email id. Keywords, special characters, spaces not allowed");
const QString kFrEnterDomain = QStringLiteral("Please enter domain name and then click Add.");
const QString kFrDomainDot =
    QStringLiteral("The domain name should not end with a dot(.). This will be taken care of by the software.");
const QString kFrEnterExt = QStringLiteral("Please enter domain extension and then click Add.");
const QString kFrExtDot =
    QStringLiteral("The domain extension should not start with a dot(.). This will be taken care of by the software.");
const QString kFrNotUnique = QStringLiteral("The query names should be unique");

const QString kFrBadDomain = QStringLiteral("The domain name may hold only letters, digits, hyphens and dots.");
const QString kFrBadExt = QStringLiteral("The domain extension may hold only letters, digits, hyphens and dots.");

// Field names, passed as the second argument of Outcome::refuse together with the message about
// that field.
const QString kQuery_t = QStringLiteral("query_t");
const QString kEmail_t = QStringLiteral("email_t");
const QString kDomain_t = QStringLiteral("domain_t");
const QString kExt_t = QStringLiteral("ext_t");
const QString kQuerych_t = QStringLiteral("querych_t");
const QString kEmailch_t = QStringLiteral("emailch_t");

bool emailConfigured(const QSqlDatabase &db, const QString &email)
{
    return sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE email = ?"), {core::sql_value(email)}) >
           0;
}

bool queryConfigured(const QSqlDatabase &db, const QString &query)
{
    return sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE query = ?"), {core::sql_value(query)}) >
           0;
}

// Makes column lists comparable whatever their case and order, e.g. {"Name","email"} and
// {"EMAIL","name"} both become {"email","name"}.
QStringList lowerSorted(QStringList names)
{
    for (QString &n : names)
        n = n.toLower();
    names.sort();
    return names;
}

// A name taken by a table the new account must not have (see is_leftover_mail_table).
bool tableInTheWay(const QSqlDatabase &db, const QString &name)
{
    const QString existing = sql::findTable(db, name);
    return !existing.isEmpty() && !is_leftover_mail_table(db, existing);
}

// For query "shop" it tries shop_old, then shop_old2, shop_old3 and so on until no table has the
// name; there is never a shop_old1.
QString freeOldName(const QSqlDatabase &db, const QString &query)
{
    const QString base = query + QStringLiteral("_old");
    QString candidate = base;
    for (int n = 2; sql::tableExists(db, candidate); ++n)
        candidate = base + QString::number(n);
    return candidate;
}

void insertAccount(const QSqlDatabase &db, const QString &query, const QString &email)
{
    // table_name gets the same value as query, so an account's mail table is named after its
    // query.
    const QString q = core::sql_value(query);
    sql::exec(db, QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"),
              {q, core::sql_value(email), q});
}

} // namespace

QStringList fixed_tables()
{
    // Built once, on the first call, from the names in the shipped schema's CREATE TABLE
    // statements; later calls return the cached list.
    static const QStringList names = [] {
        QStringList list;
        static const QRegularExpression create(QStringLiteral(R"(CREATE\s+TABLE\s+([A-Za-z_][A-Za-z0-9_]*))"),
                                               QRegularExpression::CaseInsensitiveOption);
        auto it = create.globalMatch(shippedSchema());
        while (it.hasNext())
            list.append(it.next().captured(1));
        return list;
    }();
    return names;
}

QStringList account_queries()
{
    QStringList list;
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT query FROM email_tbl ORDER BY id"));
    while (q.next())
        list.append(q.value(0).toString());
    return list;
}

// If several rows hold the query, the one with the lowest id is returned; no row gives nullopt.
std::optional<Account> find_account(const QString &query)
{
    QSqlQuery q = sql::exec(core::db_conn(),
                            QStringLiteral("SELECT id, query, email, table_name FROM email_tbl WHERE query = ? "
                                           "ORDER BY id"),
                            {core::sql_value(query)});
    if (!q.next())
        return std::nullopt;
    return Account{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

bool valid_query_name(const QString &query)
{
    // The sqlite_ prefix is checked on the trimmed query, so " sqlite_x" is refused as well.
    QString name = query;
    // The query names the account's mail table, and SQLite keeps every sqlite_ name
    // for itself (sqlite_master is no table one could find first).
    return core::valid_name(name) && !core::is_reserved_word(name) &&
           !core::trim_spaces(query).startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

bool is_leftover_mail_table(const QSqlDatabase &db, const QString &table)
{
    // The checks run from cheapest to dearest: SQLite's own tables, tables of the shipped schema,
    // and tables an account or table_list_tbl names are never leftovers.
    if (table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return false;
    if (fixed_tables().contains(table, Qt::CaseInsensitive))
        return false;
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE table_name = ?"), {table}) > 0)
        return false;
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM table_list_tbl WHERE table_name = ?"), {table}) > 0)
        return false;
    // The intake adds the column of where replies go to a mail table it writes to.
    QStringList columns = lowerSorted(sql::columnNames(db, table));
    // With the reply-to column removed, a table the intake wrote to still matches model_for_first,
    // e.g. {email, name, reply_to} minus reply_to equals {email, name}.
    columns.removeAll(QString::fromLatin1(core::kReplyToColumn));
    return columns == lowerSorted(sql::columnNames(db, QStringLiteral("model_for_first")));
}

void create_account_mail_table(const QSqlDatabase &db, const QString &query)
{
    const QString name = core::sql_value(query);
    const QString existing = sql::findTable(db, name);
    // findTable returns the stored name, whose case may differ from the query's, and that name is
    // the one renamed.
    if (!existing.isEmpty()) {
        // Any table that is not a leftover stops the creation with LqError, which rolls back a
        // surrounding transaction.
        if (!is_leftover_mail_table(db, existing))
            throw LqError(errnum::Database, QStringLiteral("Table '%1' already exists.").arg(existing));
        sql::exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                          .arg(sql::quoteIdent(existing), sql::quoteIdent(freeOldName(db, name))));
    }
    sql::cloneTable(db, QStringLiteral("model_for_first"), name);
}

Outcome add_account(const QString &query, const QString &email)
{
    if (query.isEmpty())
        return Outcome::refuse(kEnterQuery, kQuery_t);
    if (email.isEmpty())
        return Outcome::refuse(kEnterEmail, kEmail_t);
    // The address must hold both '@' and '.' before valid_email sees its trimmed form; the raw
    // text is tested, so a blank-padded address can pass here.
    if (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.')) ||
        !core::valid_email(core::trim_spaces(email)))
        return Outcome::refuse(kBadEmail, kEmail_t);
    if (!valid_query_name(query))
        return Outcome::refuse(kBadQuery, kQuery_t, MsgIcon::Critical);

    QSqlDatabase db = core::db_conn();
    // Database checks come after every check of the text, so invalid input never reaches the
    // database.
    if (emailConfigured(db, email))
        return Outcome::refuse(kEmailConfigured, {}, MsgIcon::Critical);
    if (queryConfigured(db, query))
        return Outcome::refuse(kQueryExists, kQuery_t);
    const QString name = core::sql_value(query);
    // A leftover table passes this check; create_account_mail_table then renames it and clones a
    // fresh table under the name.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM table_list_tbl WHERE table_name = ?"), {name}) > 0 ||
        tableInTheWay(db, name))
        return Outcome::refuse(kTableExists, kQuery_t);

    const QString domain = domain_of(email);
    {
        // The table before the row: the new row would make the leftover an account's table.
        sql::Transaction tx(db);
        create_account_mail_table(db, name);
        insert_domain_row(db, domain);
        insertAccount(db, name, email);
        tx.commit();
    }
    // Reached only after the commit, so a throw inside the transaction leaves the URL list
    // untouched.
    append_url(domain);
    return Outcome::ok();
}

Outcome add_first_run_account(const QString &query, const QString &local, const QString &domain, const QString &ext)
{
    if (query.isEmpty())
        return Outcome::refuse(kFrEnterQuery, kQuery_t);
    if (!valid_query_name(query))
        return Outcome::refuse(kFrBadQuery, kQuery_t);
    if (local.isEmpty())
        return Outcome::refuse(kFrEnterEmail, kEmail_t);
    // The local part is checked as a name, not as an address, since it holds no '@' of its own.
    if (QString l = local; !core::valid_name(l) || core::is_reserved_word(l))
        return Outcome::refuse(kFrBadEmail, kEmail_t);
    if (domain.isEmpty())
        return Outcome::refuse(kFrEnterDomain, kDomain_t);
    const QString dom = core::trim_spaces(domain);
    // Trailing and leading dots are refused rather than removed: "acme" and "com" join to
    // acme.com, while "acme." and ".com" would give a double dot.
    if (dom.endsWith(QLatin1Char('.')))
        return Outcome::refuse(kFrDomainDot, kDomain_t);
    if (!valid_domain(dom))
        return Outcome::refuse(kFrBadDomain, kDomain_t);
    if (ext.isEmpty())
        return Outcome::refuse(kFrEnterExt, kExt_t);
    const QString extension = core::trim_spaces(ext);
    if (extension.startsWith(QLatin1Char('.')))
        return Outcome::refuse(kFrExtDot, kExt_t);
    if (!valid_domain(extension))
        return Outcome::refuse(kFrBadExt, kExt_t);

    // The parts trimmed one by one: a blank inside the joined address would never match a mail.
    const QString use = dom + QLatin1Char('.') + extension;
    const QString address = core::trim_spaces(local) + QLatin1Char('@') + use;
    QSqlDatabase db = core::db_conn();
    if (emailConfigured(db, address))
        return Outcome::refuse(kEmailConfigured, {}, MsgIcon::Critical);
    // Table names ignore case, so query names must too.
    if (queryConfigured(db, query))
        return Outcome::refuse(kFrNotUnique);
    // The setup's last page makes the table under this name and has no way round one in the way.
    if (sql::tableExists(db, core::sql_value(query)))
        return Outcome::refuse(kTableExists, kQuery_t);

    {
        sql::Transaction tx(db);
        // No mail table is created here; only the domain row and the account row are written.
        insert_domain_row(db, use);
        insertAccount(db, query, address);
        tx.commit();
    }
    append_url(use);
    return Outcome::ok();
}

Outcome change_account(const QString &oldQuery, const QString &newQuery, const QString &newEmail)
{
    // A placeholder or a query with no row is no change to make, so nothing is refused and nothing
    // is written.
    if (oldQuery == kSelectQuery)
        return Outcome::ignored();
    QSqlDatabase db = core::db_conn();
    if (!queryConfigured(db, oldQuery))
        return Outcome::ignored();

    if (!newEmail.contains(QLatin1Char('@')) || !newEmail.contains(QLatin1Char('.')) ||
        !core::valid_email(core::trim_spaces(newEmail)))
        return Outcome::refuse(kBadEmail, kEmailch_t);
    if (!valid_query_name(newQuery))
        return Outcome::refuse(kBadQuery, kQuerych_t, MsgIcon::Critical);
    const QString oldName = core::sql_value(oldQuery);
    // The account itself is left out by query <> old, so keeping the same address passes; only
    // another account's use of it refuses.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE email = ? AND query <> ?"),
                   {core::sql_value(newEmail), oldName}) > 0)
        return Outcome::refuse(kEmailConfigured, {}, MsgIcon::Critical);
    // When the new query equals the old one, both conditions cannot hold together and the count is
    // 0, so a rename to itself is allowed.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE query = ? AND query <> ?"),
                   {core::sql_value(newQuery), oldName}) > 0)
        return Outcome::refuse(kQueryConfigured, {}, MsgIcon::Critical);

    const QString domain = domain_of(newEmail);
    {
        sql::Transaction tx(db);
        insert_domain_row(db, domain);
        // table_name is not set here, so the account keeps pointing at the mail table it had
        // before the rename.
        sql::exec(db, QStringLiteral("UPDATE email_tbl SET query = ?, email = ? WHERE query = ?"),
                  {core::sql_value(newQuery), core::sql_value(newEmail), oldName});
        tx.commit();
    }
    append_url(domain);
    return Outcome::ok();
}

void delete_account(const QString &query)
{
    // Only the account row goes; its mail table stays, and once nothing names it,
    // is_leftover_mail_table may count it as a leftover if its columns match.
    sql::exec(core::db_conn(), QStringLiteral("DELETE FROM email_tbl WHERE query = ?"), {core::sql_value(query)});
}

} // namespace accounts
