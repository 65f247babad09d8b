#pragma once

#include "support/testhome.h"

#include <QString>
#include <QStringList>
#include <ostream>

// Everything an account operation may write: the setting url, domain_tbl,
// email_tbl and the list of tables.
struct AccountState {
    QString url;
    QStringList domains;
    QStringList accounts; // "query|email|table_name"
    QStringList tables;

    bool operator==(const AccountState &) const = default;
};
void PrintTo(const AccountState &state, std::ostream *os);

class AccountsTest : public TestHome {
protected:
    AccountState state() const;
    // One account as the program would have it, with its mail table.
    void addAccount(const QString &query, const QString &email);
    QStringList rows(const QString &statement) const; // first column of every row
};
