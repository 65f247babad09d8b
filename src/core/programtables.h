#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace core {

// Tables the program makes on first use, beside the shipped ones: one definition each,
// so that a restore makes them as the work that uses them does.

// A mailing's queue (send_mailing_tbl, send_queue_tbl) and its index.
void ensure_send_tables(const QSqlDatabase &db);
// Mails the user deleted in the inbox (lq_deleted_mail) and its index.
void ensure_deleted_mail_table(const QSqlDatabase &db);
// Unsubscribe request mails the intake has met (lq_unsub_request), so that a request still
// in a store that is only read is honoured once; the sender is kept as its address key.
void ensure_unsub_request_table(const QSqlDatabase &db);
// What knows each taken mail whatever a release's reading of its body (lq_mail_identity):
// what makes it (mail_key) and the moment it came (received_at, UTC), beside what the
// release before kept (ident: its Message-ID, else a digest of its file), by account table
// and row; a row of none is a mail the user deleted in the inbox. adopted: a row or
// deletion of an earlier release, which kept none, met again. Request mails met keep
// their moment too (received_at).
void ensure_mail_identity_table(const QSqlDatabase &db);
// Their names.
QStringList program_made_tables();

// The column of an account's mail table that keeps where replies to a mail go (its Reply-To),
// added to the table on first use; the template stays without it, so an earlier release's
// tables and backups read as before.
inline constexpr char kReplyToColumn[] = "lqx_replyto";
void ensure_reply_to_column(const QSqlDatabase &db, const QString &table);
// The tables the shipped schema lays out in a new mailapp.mdb.
QStringList shipped_tables();
// Makes the named one as its work does; nothing for a name not of program_made_tables.
void ensure_program_table(const QSqlDatabase &db, const QString &table);

} // namespace core
