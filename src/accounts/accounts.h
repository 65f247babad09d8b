#pragma once

#include "accounts/outcome.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace accounts {

struct Account {
    int id = 0;
    QString query;
    QString email;
    QString table_name;
};

// Every account's query name, in table order.
QStringList account_queries();
// The account of that query name (compared without regard to case).
std::optional<Account> find_account(const QString &query);

// The query name rule: a valid name that is not a reserved word.
bool valid_query_name(const QString &query);

// Adds an account from the Accounts page (the address in one box): the checks in
// their order, then its mail table, its email_tbl row and one domain use, all
// committed together. Throws LqError when the database fails; nothing is written then.
Outcome add_account(const QString &query, const QString &email);

// Adds an account from the first-run page (local part, domain and extension in
// three boxes). No mail table is made: the setup's last page makes them all.
Outcome add_first_run_account(const QString &query, const QString &local, const QString &domain, const QString &ext);

// Gives the account named oldQuery a new name and address; its mail table keeps
// its name. "Select query", or a name that no account has, is ignored.
Outcome change_account(const QString &oldQuery, const QString &newQuery, const QString &newEmail);

// Deletes the account's row; its domain uses and its mail table stay.
void delete_account(const QString &query);

// A table that only a leftover mail table may hold: no fixed table, no account's
// or contact table, no engine table, and the columns of model_for_first.
bool is_leftover_mail_table(const QSqlDatabase &db, const QString &table);

// Makes the account's mail table as a copy of model_for_first. A leftover mail
// table of that name is first renamed to <query>_old (or the next free
// <query>_oldN); any other table of that name is never touched: LqError.
void create_account_mail_table(const QSqlDatabase &db, const QString &query);

// The tables the program ships with.
QStringList fixed_tables();

} // namespace accounts
