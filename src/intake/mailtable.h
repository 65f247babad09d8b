#pragma once

#include "intake/parsingengine.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>

namespace intake {

// Every line end (CR LF, lone CR, lone LF) as one CR LF.
QString normalize_line_ends(const QString &text);

// One fetched mail as an account mail table keeps it.
struct FetchedMail {
    QString subject;
    QDateTime received;
    QString email;        // the sender's bare address
    QString body;         // line ends as CR LF
    QString replyTo = {}; // where replies go, when the mail names it (kept beside the sender)
};

// The stored spelling of an account's mail table, quoted; throws LqError when the
// table does not exist, so a name from email_tbl never changes a statement.
QString quoted_mail_table(const QString &table);

// The duplicate test finds its candidates through an index on the received time.
void ensure_duplicate_index(const QString &table);

// The duplicate test's comparison: candidates, a query of (subject, sender, body,
// message_id) with the received time as its one value, is run for mail; the first row
// with the same subject, sender and body (letter case ignored, line ends normalised; the
// sender known by its address key, in whichever form either was stored) gives its
// message_id, 0 when none does.
qint64 matching_mail(QSqlQuery &candidates, const FetchedMail &mail);

// The intake's statements on one account mail table, prepared once for a fetch.
// quotedTable as quoted_mail_table gives it.
class MailTableWriter {
public:
    explicit MailTableWriter(const QString &quotedTable);
    // A row matching_mail finds among those received in the same second: its
    // message_id; -1 for such a mail deleted by the user; 0 when there is none.
    qint64 duplicateOf(const FetchedMail &mail);
    // Inserts the row ('new', not processed); returns its message_id.
    qint64 insert(const FetchedMail &mail);

private:
    QString m_table; // as stored, unquoted
    QSqlQuery m_candidates;
    QSqlQuery m_deleted;
    bool m_deletedReady = false; // no record of deleted mails yet: none was ever deleted
    QSqlQuery m_insert;
    QSqlQuery m_replyTo;
    bool m_replyToReady = false; // the table has the column
};

bool is_duplicate(const QString &quotedTable, const FetchedMail &mail);

// Keeps what the duplicate test needs of a stored mail before the user deletes it, so
// that the mail, still in a store that is only read, is not taken again. table as
// email_tbl names it.
void remember_deleted(const QString &table, qint64 messageId);

qint64 insert_mail(const QString &quotedTable, const FetchedMail &mail);

// A mail's body as the duplicate test compares it (letter case and line ends aside), hashed.
QString body_key(const QString &body);

// The first account whose address (blanks around it removed) is the recipient,
// without regard to case; nullptr when none.
const MailId *find_account(const QList<MailId> &accounts, const QString &recipient);

// The recipient address with every "smtp:" removed and the blanks around it.
QString bare_recipient(const QString &address);

} // namespace intake
