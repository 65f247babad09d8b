#pragma once

#include "intake/parsingengine.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

namespace platform {
struct MailItem;
}

namespace intake {

// Every line end (CR LF, lone CR, lone LF) as one CR LF.
QString normalize_line_ends(const QString &text);

// One fetched mail as an account mail table keeps it.
struct FetchedMail {
    QString subject;
    QDateTime received;
    QString email;        // the sender's bare address
    QString body;         // line ends as CR LF
    QString ident;        // what mail_identity gives; "" when not known
    QString replyTo = {}; // where replies go, when the mail names it (kept beside the sender)
    QString key = {};     // what makes the mail (mail_key gives it); "" when not known
    // Another mail of the store, of that second, has its Message-ID (a form mailer that
    // gives every mail one): the Message-ID alone does not tell them apart.
    bool sharedId = false;
    // What no delivery changes: the sender (by address key), the Date as an instant and the
    // Message-ID, hashed; "" where the body was left unread (and so are the fields below).
    QString origin = {};
    bool weakOrigin = false; // neither a Date nor a Message-ID: the sender alone
    QStringList parts = {};  // what its sender wrote of each part (platform::MailItem::parts)
    QStringList partKeys = {};
    QString written = {};                  // what is kept of what its sender wrote (compare_written reads it)
    QString writtenKey = {};               // its digest: the same mail where it is the same
    QStringList heads = {};                // the digest of each part's first line, the first kept beside it
    QList<QDateTime> receivedEarlier = {}; // platform::MailItem::receivedEarlier
};

// How what is kept of one mail's sender's text stands to another mail's.
enum class Written {
    Other, // another mail
    Same,  // the same text
    Added, // one is the other with what the way adds: a tag before the subject, parts before
           // or after the sender's, or, in the mail met now, whole lines after the last line
};
Written compare_written(const QString &keptText, const QString &keptKey, const FetchedMail &mail);
// A subject an earlier release kept (which knew nothing else of a mail) is the mail's,
// letter case aside, or the mail's is it with a tag before it.
bool subject_alike(const QString &kept, const QString &subject);
// The heads a look-up binds: always eight, the first repeated.
QVariantList bound_heads(const FetchedMail &mail);

// What the release before knew a mail by: its Message-ID, else the digest of its file's
// bytes; "" when it has neither. Kept beside mail_key, so that release still knows the mail.
QString mail_identity(const platform::MailItem &mail);
// What knows a mail however a release reads its body and whatever its mail program or a
// filter does to its file: what makes it (platform::content_key), as text.
QString mail_key(const platform::MailItem &mail);
// The mail as its account's mail table keeps it.
FetchedMail fetched_mail(const platform::MailItem &mail);

// The content keys (platform::content_key) of every mail the intake knows by what makes
// it, kept or deleted.
std::shared_ptr<const QSet<QByteArray>> known_mails();

// The stored spelling of an account's mail table, quoted; throws LqError when the
// table does not exist, so a name from email_tbl never changes a statement.
QString quoted_mail_table(const QString &table);
// The same, looked up on db (a connection of a thread of its own).
QString quoted_mail_table(const QSqlDatabase &db, const QString &table);

// The duplicate test finds its candidates through an index on the received time.
void ensure_duplicate_index(const QString &table);

// The duplicate test's candidates in db: the rows of quotedTable received in one second,
// each with what knows it (none for a row an earlier release stored). Bound by
// matching_mail. condition: a further test of the row (alias t), "" for none.
QSqlQuery prepare_candidates(const QSqlDatabase &db, const QString &quotedTable, const QString &condition = {});

// The duplicate test's comparison, never of the body: candidates (of prepare_candidates on
// the table as email_tbl names it) are run for mail. A row known by its identity is the
// mail when that identity is the mail's (or, kept by the release before, may be); a row of
// an earlier release, known by none, when its subject (letter case ignored) and sender (by
// address key, in whichever form either was stored) are the mail's. Gives that row's
// message_id, 0 when none is the mail.
qint64 matching_mail(QSqlQuery &candidates, const QString &table, const FetchedMail &mail);

// The intake's statements on one account mail table, prepared once for a fetch.
// quotedTable as quoted_mail_table gives it.
class MailTableWriter {
public:
    explicit MailTableWriter(const QString &quotedTable);
    // The row that is this mail, among those received in the same moment: its message_id;
    // -1 for such a mail deleted by the user; 0 when there is none. A row known by what
    // makes its mail is that mail's alone. A row or deletion the release before knew by
    // the mail's Message-ID or file is the mail's, but where the mail's file was rewritten
    // or its Message-ID is shared, only when its body reads as the mail's. A row or a
    // deletion of an earlier release, known by no identity, is every mail whose body reads
    // as its own (that release took them as one), else the mail of one fetched mail only,
    // so two mails of one sender and subject in one second take two such rows. A row met
    // again takes the mail's identity and what the release of its day did not keep of it.
    qint64 duplicateOf(const FetchedMail &mail);
    // The same, giving no row an identity.
    qint64 takenBefore(const FetchedMail &mail);
    // duplicateOf for a mail whose body is unread: only a row or deletion its identity
    // names; 0 when none does.
    qint64 duplicateByIdentity(const FetchedMail &mail);
    // Whether the last look-up met a row or deletion that may be the mail with what the way
    // added, without a Date or a Message-ID to tell: the mail was taken as new all the same.
    bool doubted() const { return m_doubted; }
    // Inserts the row ('new', not processed) and its identity; returns its message_id.
    qint64 insert(const FetchedMail &mail);

private:
    // identityOnly: only a row or deletion its identity names, without reading bodies.
    qint64 find(const FetchedMail &mail, bool adopt, bool identityOnly = false);
    // Gives row (0: a deleted mail) the mail's identity; adopted: a row or deletion of an
    // earlier release, which may stand for more mails that read alike.
    void identify(qint64 row, const FetchedMail &mail, const QString &senderKey, bool adopted = false);
    // Completes the identity the release before kept for this mail.
    void complete(qint64 identity, const FetchedMail &mail);
    void keepReplyTo(qint64 row, const FetchedMail &mail);
    // Whether the row's body reads as one of bodies (bodiesOf), letter case and a footer aside.
    bool readsAlike(qint64 row, const QStringList &bodies);
    // find by the moment the mail came, as every release kept it. bodyMustTell: a row or
    // deletion of an earlier release is the mail only where its body reads alike.
    qint64 findByMoment(const FetchedMail &mail, bool adopt, bool identityOnly, bool bodyMustTell = false);
    // Whether the table holds rows or deletions that only their moment finds.
    bool takenByMoment();
    // The row (-1: deleted) that what its sender wrote makes the mail; 0 when none.
    qint64 findWritten(const FetchedMail &mail);

    QString m_table; // as stored, unquoted
    QString m_quoted;
    QSqlQuery m_candidates;
    QSqlQuery m_deleted;
    bool m_deletedReady = false; // no record of deleted mails yet: none was ever deleted
    QSqlQuery m_deletedIds;
    bool m_anyDeletedIds = false; // none deleted when the fetch began: none is looked for
    QSqlQuery m_identify;
    QSqlQuery m_complete;
    QSqlQuery m_unidentify;
    QSqlQuery m_insert;
    QSqlQuery m_replyTo;
    bool m_replyToReady = false; // the table has the column
    QSqlQuery m_written;
    QSqlQuery m_reident;
    std::optional<bool> m_byMoment;
    QSet<QString> m_momentTexts; // the clock texts those rows and deletions were kept under
    bool m_doubted = false;
};

// The rows (and, without a condition, deletions) of quotedTable's mails whose sender's
// text is known, by what no delivery changes; bound by written_match.
QSqlQuery prepare_written(const QSqlDatabase &db, const QString &quotedTable, const QString &condition = {});
struct WrittenMatch {
    qint64 row = 0;      // the row that is the mail, -1 a deletion, 0 none
    qint64 identity = 0; // the identity that knew it
    QString ident;       // what the release before knows that mail by
    // One may be the mail with what the way added, where nothing tells (neither a Date nor
    // a Message-ID): none is taken for it.
    bool doubted = false;
};
WrittenMatch written_match(QSqlQuery &written, const QString &table, const FetchedMail &mail);

bool is_duplicate(const QString &quotedTable, const FetchedMail &mail);

// Keeps what the duplicate test needs of a stored mail before the user deletes it, so
// that the mail, still in a store that is only read, is not taken again. table as
// email_tbl names it.
void remember_deleted(const QString &table, qint64 messageId);

qint64 insert_mail(const QString &quotedTable, const FetchedMail &mail);

// A mail's body as the duplicate test compares it (letter case and line ends aside), hashed.
QString body_key(const QString &body);

// The body keys (body_key) a deletion or request of the mail may have kept: of its body or
// of one of its text parts, whole or without a footer's lines.
QSet<QString> body_keys_of(const FetchedMail &mail);
// The local clock texts of moment in other time zones that kept holds (as local times here).
QList<QDateTime> other_clocks(const QDateTime &moment, const QSet<QString> &kept);

// The first account whose address (blanks around it removed) is the recipient,
// without regard to case; nullptr when none.
const MailId *find_account(const QList<MailId> &accounts, const QString &recipient);

// The recipient address with every "smtp:" removed and the blanks around it.
QString bare_recipient(const QString &address);

} // namespace intake
