#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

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

// Called by a long parse now and then, only while nothing of it waits to be committed: a
// caller on the screen thread handles its events there, and what they write never joins the
// parse's transaction.
using ParseStep = std::function<void()>;

// Tries every map of each account on that account's unprocessed mails; each fitting
// mail gets its contact row(s) and is marked processed in one transaction. Called while a
// transaction is open on the connection it parses nothing: its responses could go for rows
// that are never committed.
void process_new_mails(const ParseStep &step = {});

// The same for some mails of one account, without automatic responses: mails taken
// again after a restore were answered when they first came.
void process_mails_taken_again(const MailId &account, const QList<qint64> &messageIds);

// Applies one map to every mail of one account mail table, processed or not,
// without automatic responses.
void apply_mail_format(const QString &map_name, const QString &mail_table, const ParseStep &step = {});

// ---- The rules of a mail map, apart from the database (used by the engine and its tests).

// One format_tbl row as the parser reads it.
struct MapField {
    QString fname;
    QString fposition; // "Line" + piece number
    bool finclude = true;
    QVariant fignore; // ignore texts joined by "@@@"; null is an error of the map
};

// One table_list_tbl row with its field rows.
struct MailMap {
    int table_id = 0;
    QString table_name;
    int query_id = 0;
    QString seperator;
    QVariant subject;
    QList<MapField> fields;
};

// "Line" in any case: CR LF; "Tab": the tab character; anything else as it stands.
QString map_separator(const QString &seperator);
// The numbered pieces of a body: an empty body has none; nothing but the separator splits.
QStringList split_body(const QString &body, const QString &separator);
// The piece number of "LineK"; -1 when it is not a whole number of at least 1.
int piece_number(const QString &fposition);
// Subjects compared trimmed of spaces and without case; an absent subject counts as "".
bool subject_fits(const QVariant &mapSubject, const QVariant &mailSubject);
// Subject and every field's piece, name and ignore texts.
bool mail_fits(const MailMap &map, const QVariant &mailSubject, const QStringList &pieces);
// The values stored for a fitting mail, one per field in field order.
QStringList field_values(const MailMap &map, const QStringList &pieces);

} // namespace intake
