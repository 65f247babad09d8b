#pragma once

#include <QList>
#include <QString>

namespace intake {

// One configured account, as the intake and the parser use it.
struct MailId {
    QString email;      // receiving address
    QString table_name; // the account's mail table
    int id = 0;         // email_tbl.id (the query_id of its maps)
};

// Rebuilds mailid_table from email_tbl ("Mail ids not yet configured" when empty).
void load_mailids();
const QList<MailId> &mailid_table();

// Tries every map of each account on that account's unprocessed mails; each fitting
// mail gets its contact row(s) and is marked processed in one transaction.
void process_new_mails();

// Applies one map to every mail of one account mail table, processed or not,
// without automatic responses.
void apply_mail_format(const QString &map_name, const QString &mail_table);

} // namespace intake
