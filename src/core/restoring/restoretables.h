#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The tables a restore carries over from the database it replaces.
namespace core::restoring {

// What happened outside the program since a backup was taken cannot be undone by
// restoring it: mails handed to the server, unsubscribe requests, entry numbers given
// out. These tables carry it; a restore takes their rows over from the database it
// replaces. Keys tell a row the restored file already holds.
enum class Carry {
    Missing, // rows the restored file lacks are added
    Newer,   // the replaced file's rows win (a mailing's progress only moves on)
};
struct CarriedTable {
    const char *table;
    const char *key; // %1: the table's alias
    Carry how;
};
inline constexpr CarriedTable kCarried[] = {
    {"unsubscribe_tbl", "lower(trim(%1.email))", Carry::Missing},
    {"unsub_entryno", "%1.entryno", Carry::Missing},
    {"match_tbl", "%1.matchid", Carry::Missing},
    {"sentitems_tbl", "%1.sentid", Carry::Missing},
    // The send queue: which mails of a mailing went to the server.
    {"send_mailing_tbl", "%1.mailingid", Carry::Newer},
    {"send_queue_tbl", "%1.queueid", Carry::Newer},
    // Mails the user deleted in the inbox: the intake must not take them again.
    {"lq_deleted_mail",
     "%1.table_name || char(30) || %1.recdate || char(30) || coalesce(%1.email, '') || char(30) || "
     "coalesce(%1.subject, '') || char(30) || %1.body_key",
     Carry::Missing},
    // Unsubscribe request mails met: one still in the inbox is not honoured again.
    {"lq_unsub_request",
     "coalesce(%1.recdate, '') || char(30) || coalesce(%1.email, '') || char(30) || coalesce(%1.subject, '') || "
     "char(30) || coalesce(%1.body_key, '')",
     Carry::Missing},
    // What knows each taken mail, a deleted one too: not taken again, however its body is read.
    {"lq_mail_identity",
     "%1.table_name || char(30) || coalesce(%1.row_id, '') || char(30) || coalesce(%1.recdate, '') || char(30) || "
     "coalesce(%1.email, '') || char(30) || coalesce(%1.ident, '')",
     Carry::Missing},
};

// The stored spelling of a table in a schema of the connection; "" when none.
QString tableIn(const QSqlDatabase &db, const QString &schema, const QString &table);
QStringList columnsIn(const QSqlDatabase &db, const QString &schema, const QString &table);
// The carried table in the restored file, made as the program makes it when the backup
// has none (the send queue is made on first use); never from the replaced file's text.
QString tableInRestored(const QSqlDatabase &db, const QString &oldName);
QStringList quoted(const QStringList &names);
// Takes the rows of source (the replaced file's table, or the rows of it that could be
// read) into the restored file's table.
void carryRows(const QSqlDatabase &db, const CarriedTable &t, const QString &name, const QString &source,
               const QStringList &sourceColumns);

} // namespace core::restoring
