#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <stop_token>

namespace mapping {

// One stored mail as the wizard's mail lists show it.
struct ListedMail {
    QString to; // the account's receiving address
    QString subject;
    QString received; // as the system writes a date and time
    QString dateKey;  // "YYYYMMDDHHMMSS"; "" when the stored time is no date
    QString from;     // the sender
    qint64 message_id = 0;
    QString table_name; // the account mail table
    int account_id = 0;
    QString body; // "" when the mail has none
};

// Every mail of every account, in the order the lists show them: the last account
// read first and, within an account, the last mail read first.
QList<ListedMail> all_account_mails(const QSqlDatabase &db);
// The mails of one account mail table, last read first. Throws LqError when the
// table does not exist.
QList<ListedMail> account_mails(const QSqlDatabase &db, const QString &table);

// The body of one mail; "" when it has none. Throws LqError when the table or the
// row does not exist.
QString mail_body(const QSqlDatabase &db, const QString &table, const QString &messageId);
// The same, read on a connection of its own to databaseFile: for work off the screen
// thread. A wait for a database held elsewhere ends once stop is requested.
QString mail_body_aside(const QString &databaseFile, const QString &table, const QString &messageId,
                        std::stop_token stop);

// The account whose mail table that is; none when no account has it.
std::optional<int> account_of_table(const QSqlDatabase &db, const QString &table);
// The receiving address of the account whose mail table that is; "" when none.
QString account_email_of_table(const QSqlDatabase &db, const QString &table);

// The sort key of a stored date and time: "YYYYMMDDHHMMSS", "" when it is no date.
QString date_sort_key(const QString &stored);
// A stored date and time as the lists show it; the text itself when it is no date.
QString received_text(const QString &stored);

QString select_mail_text(); // "Please select a mail"

} // namespace mapping
