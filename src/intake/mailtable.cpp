#include "intake/mailtable.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/programtables.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace intake {

using namespace platform;

QString normalize_line_ends(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

const QString kIdentityTable = QStringLiteral("lq_mail_identity");

void ensureDeletedTable()
{
    core::ensure_deleted_mail_table(core::db_conn());
}

// The body as the duplicate test compares it (letter case and line ends aside), hashed.
QString bodyKey(const QString &body)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(normalize_line_ends(body).toCaseFolded().toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

// Whether a stored sender is the fetched one, whose address key is key. Each was stored
// as the release of its day read it: an earlier one kept a domain in Unicode, today's
// reading gives its ASCII form.
bool sameSender(const QString &stored, const QString &fetched, const QString &key)
{
    return stored.compare(fetched, Qt::CaseInsensitive) == 0 || core::address_key(stored) == key;
}

// "name" back to name.
QString unquoted(const QString &quoted)
{
    QString name = quoted.mid(1, quoted.size() - 2);
    name.replace(QLatin1String("\"\""), QLatin1String("\""));
    return name;
}

} // namespace

std::shared_ptr<const QSet<QByteArray>> known_mails()
{
    const QSqlDatabase db = core::db_conn();
    core::ensure_mail_identity_table(db);
    auto keys = std::make_shared<QSet<QByteArray>>();
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT mail_key FROM lq_mail_identity WHERE mail_key IS NOT NULL"));
    const QLatin1String prefix("mail:");
    while (q.next()) {
        const QString key = q.value(0).toString();
        if (key.startsWith(prefix))
            keys->insert(QByteArray::fromHex(key.mid(prefix.size()).toLatin1()));
    }
    return keys;
}

QString quoted_mail_table(const QString &table)
{
    return quoted_mail_table(core::db_conn(), table);
}

QString quoted_mail_table(const QSqlDatabase &db, const QString &table)
{
    const QString stored = sql::findTable(db, table.trimmed());
    if (stored.isEmpty())
        throw LqError(errnum::Database, QStringLiteral("The database cannot find the input table or query '%1'.  "
                                                       "Make sure it exists and that its name is spelled correctly.")
                                            .arg(table));
    return sql::quoteIdent(stored);
}

void ensure_duplicate_index(const QString &table)
{
    const QString stored = sql::findTable(core::db_conn(), table.trimmed());
    if (stored.isEmpty())
        return;
    ensureDeletedTable();
    core::ensure_mail_identity_table(core::db_conn());
    sql::exec(core::db_conn(),
              QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (lqx_recdate)")
                  .arg(sql::quoteIdent(stored + QStringLiteral("_lqx_recdate")), sql::quoteIdent(stored)));
}

QString mail_identity(const MailItem &mail)
{
    if (!mail.messageId.trimmed().isEmpty())
        return QStringLiteral("id:") + mail.messageId.trimmed();
    if (!mail.digest.isEmpty())
        return QStringLiteral("sha256:") + QString::fromLatin1(mail.digest.toHex());
    return {};
}

QString mail_key(const MailItem &mail)
{
    return mail.contentKey.isEmpty() ? QString()
                                     : QStringLiteral("mail:") + QString::fromLatin1(mail.contentKey.toHex());
}

namespace {

// The parts a look-up finds a mail by the first line of (a wrapper's report before the
// sender's own).
constexpr int kHeads = 8;

QString digest(QStringView text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QStringView firstLine(const QString &text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? QStringView(text) : QStringView(text).left(end);
}

// longer is shorter with a tag before it ("[SPAM] ", a list's name).
bool tagged(const QString &longer, const QString &shorter, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    if (longer.compare(shorter, cs) == 0 || shorter.isEmpty())
        return true;
    return longer.size() > shorter.size() && longer.endsWith(shorter, cs) &&
           longer.at(longer.size() - shorter.size() - 1).isSpace();
}

// text is kept whole with whole lines after it.
bool linesAfter(QStringView longer, qsizetype length, const QString &key)
{
    return longer.size() > length && longer.at(length) == QLatin1Char('\n') && digest(longer.left(length)) == key;
}

// One part as kept: its length and digest.
struct KeptPart {
    qsizetype length = 0;
    QString key;
};

// The mail's parts are the kept ones, with whole lines after the last and parts around them.
bool addedToKept(const FetchedMail &mail, const QList<KeptPart> &kept)
{
    const qsizetype n = kept.size();
    if (n == 0)
        return true;
    for (qsizetype k = 0; k + n <= mail.parts.size(); ++k) {
        bool same = true;
        for (qsizetype i = 0; same && i + 1 < n; ++i)
            same = mail.partKeys.at(k + i) == kept.at(i).key;
        const KeptPart &last = kept.at(n - 1);
        if (same &&
            (mail.partKeys.at(k + n - 1) == last.key || linesAfter(mail.parts.at(k + n - 1), last.length, last.key)))
            return true;
    }
    return false;
}

// The kept parts are the mail's, with parts around them.
bool keptAddedTo(const QList<KeptPart> &kept, const FetchedMail &mail)
{
    const qsizetype n = mail.parts.size();
    if (n == 0)
        return true;
    for (qsizetype k = 0; k + n <= kept.size(); ++k) {
        bool same = true;
        for (qsizetype i = 0; same && i + 1 < n; ++i)
            same = kept.at(k + i).key == mail.partKeys.at(i);
        if (same && kept.at(k + n - 1).key == mail.partKeys.at(n - 1))
            return true;
    }
    return false;
}

void describeWritten(FetchedMail &row, const MailItem &mail)
{
    const QString id = mail.messageId.trimmed();
    const QString date = mail.sent.isValid() ? toUtcIso(mail.sent) : QString();
    row.weakOrigin = id.isEmpty() && date.isEmpty();
    row.origin = digest(core::address_key(mail.senderAddress) + QLatin1Char('\n') + date + QLatin1Char('\n') + id);
    row.parts = mail.parts;
    QJsonArray parts;
    for (const QString &part : mail.parts) {
        const QString key = digest(part);
        row.partKeys << key;
        if (row.heads.size() < kHeads)
            row.heads << digest(firstLine(part));
        parts.append(QJsonArray{double(part.size()), key});
    }
    if (row.heads.isEmpty())
        row.heads << digest(QString());
    row.written =
        QString::fromUtf8(QJsonDocument(QJsonArray{row.subject, row.replyTo, parts}).toJson(QJsonDocument::Compact));
    row.writtenKey = digest(row.subject + QChar(0x1e) + row.replyTo + QChar(0x1e) + row.partKeys.join(QChar(0x1f)));
}

} // namespace

FetchedMail fetched_mail(const MailItem &mail)
{
    FetchedMail row{mail.subject,        mail.received, mail.senderAddress, normalize_line_ends(mail.body),
                    mail_identity(mail), mail.replyTo,  mail_key(mail)};
    row.receivedEarlier = mail.receivedEarlier;
    if (mail.bodyRead)
        describeWritten(row, mail);
    return row;
}

Written compare_written(const QString &keptText, const QString &keptKey, const FetchedMail &mail)
{
    if (mail.origin.isEmpty())
        return Written::Other;
    if (keptKey == mail.writtenKey)
        return Written::Same;
    const QJsonArray kept = QJsonDocument::fromJson(keptText.toUtf8()).array();
    if (kept.size() != 3 || kept.at(1).toString() != mail.replyTo)
        return Written::Other;
    QList<KeptPart> parts;
    for (const QJsonValue &value : kept.at(2).toArray()) {
        const QJsonArray part = value.toArray();
        if (part.size() != 2)
            return Written::Other;
        parts.append({qsizetype(part.at(0).toDouble()), part.at(1).toString()});
    }
    const QString subject = kept.at(0).toString();
    if (tagged(mail.subject, subject) && addedToKept(mail, parts))
        return Written::Added;
    if (tagged(subject, mail.subject) && keptAddedTo(parts, mail))
        return Written::Added;
    return Written::Other;
}

bool subject_alike(const QString &kept, const QString &subject)
{
    return tagged(subject, kept, Qt::CaseInsensitive);
}

QVariantList bound_heads(const FetchedMail &mail)
{
    QVariantList heads;
    for (int i = 0; i < kHeads; ++i)
        heads << (i < mail.heads.size() ? mail.heads.at(i) : mail.heads.value(0));
    return heads;
}

QSqlQuery prepare_written(const QSqlDatabase &db, const QString &quotedTable, const QString &condition)
{
    if (!sql::tableExists(db, kIdentityTable) ||
        sql::findColumn(db, kIdentityTable, QStringLiteral("origin")).isEmpty())
        return QSqlQuery();
    // A row's identity counts while its row is there; deletions only without a condition.
    const QString rows =
        QStringLiteral("EXISTS (SELECT 1 FROM %1 AS t WHERE t.message_id = i.row_id AND "
                       "t.lqx_recdate = i.recdate%2)")
            .arg(quotedTable, condition.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(condition));
    return sql::prepare(db, QStringLiteral("SELECT i.row_id, i.text_key, i.sender_text, i.rowid, i.ident "
                                           "FROM lq_mail_identity AS i "
                                           "WHERE i.table_name = ? AND i.origin = ? AND i.head IN "
                                           "(?, ?, ?, ?, ?, ?, ?, ?) AND %1")
                                .arg(condition.isEmpty() ? QStringLiteral("(i.row_id IS NULL OR %1)").arg(rows)
                                                         : QStringLiteral("i.row_id IS NOT NULL AND %1").arg(rows)));
}

WrittenMatch written_match(QSqlQuery &written, const QString &table, const FetchedMail &mail)
{
    WrittenMatch found;
    if (mail.origin.isEmpty() || written.lastQuery().isEmpty())
        return found;
    sql::run(written, QVariantList{table.toLower(), mail.origin} + bound_heads(mail));
    WrittenMatch added;
    while (written.next()) {
        const Written how = compare_written(written.value(2).toString(), written.value(1).toString(), mail);
        if (how == Written::Other || (how == Written::Added && added.row != 0))
            continue;
        WrittenMatch &match = how == Written::Same ? found : added;
        match.row = written.value(0).isNull() ? -1 : written.value(0).toLongLong();
        match.identity = written.value(3).toLongLong();
        match.ident = written.value(4).toString();
        if (how == Written::Same)
            break;
    }
    written.finish();
    if (found.row != 0 || added.row == 0)
        return found;
    // Without a Date or a Message-ID, a longer mail of the sender may be another he wrote.
    if (mail.weakOrigin) {
        found.doubted = true;
        return found;
    }
    return added;
}

QSqlQuery prepare_candidates(const QSqlDatabase &db, const QString &quotedTable, const QString &condition)
{
    const QString also = condition.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(condition);
    // Bound as candidateValues gives: the table, the received time as local clock text (as
    // every release stored it), the table, the moment itself, the clock text again. Columns:
    // the row, its subject and sender; then the identity's ident, sender key, mail key,
    // moment, adoption, rowid and origin, NULL for a row of none.
    if (!sql::tableExists(db, kIdentityTable))
        return sql::prepare(db, QStringLiteral("SELECT t.message_id, t.lqx_subject, t.lqx_Email, NULL, NULL, NULL, "
                                               "NULL, NULL, NULL, NULL FROM %1 AS t WHERE ? IS NOT NULL AND "
                                               "t.lqx_recdate = ? AND coalesce(?, ?, ?) IS NOT NULL%2")
                                    .arg(quotedTable, also));
    // The index on the received time narrows to the mails of that second, and each row's
    // identity is found by its row; one whose time is not the row's belongs to another.
    if (sql::findColumn(db, kIdentityTable, QStringLiteral("mail_key")).isEmpty())
        return sql::prepare(db, QStringLiteral("SELECT t.message_id, t.lqx_subject, t.lqx_Email, i.ident, i.email, "
                                               "NULL, NULL, NULL, i.rowid, NULL "
                                               "FROM %1 AS t LEFT JOIN lq_mail_identity AS i ON i.table_name = ? "
                                               "AND i.row_id = t.message_id AND i.recdate = t.lqx_recdate "
                                               "WHERE t.lqx_recdate = ? AND coalesce(?, ?, ?) IS NOT NULL%2")
                                    .arg(quotedTable, also));
    // Rows known by their moment are found in any time zone, the others by the clock text.
    const QString origin = sql::findColumn(db, kIdentityTable, QStringLiteral("origin")).isEmpty()
                               ? QStringLiteral("NULL")
                               : QStringLiteral("i.origin");
    return sql::prepare(db, QStringLiteral("SELECT t.message_id, t.lqx_subject, t.lqx_Email, i.ident, i.email, "
                                           "i.mail_key, i.received_at, i.adopted, i.rowid, %3 "
                                           "FROM %1 AS t LEFT JOIN lq_mail_identity AS i ON i.table_name = ? "
                                           "AND i.row_id = t.message_id AND i.recdate = t.lqx_recdate "
                                           "WHERE t.lqx_recdate = ?%2 "
                                           "UNION ALL "
                                           "SELECT t.message_id, t.lqx_subject, t.lqx_Email, i.ident, i.email, "
                                           "i.mail_key, i.received_at, i.adopted, i.rowid, %3 "
                                           "FROM lq_mail_identity AS i JOIN %1 AS t ON t.message_id = i.row_id "
                                           "AND t.lqx_recdate = i.recdate "
                                           "WHERE i.table_name = ? AND i.received_at = ? AND i.recdate <> ?%2")
                                .arg(quotedTable, also, origin));
}

namespace {

// What an identity says of a mail.
enum class Verdict {
    Other,   // another mail
    Same,    // this mail
    IfAlike, // this mail when the body of its row (or deletion) reads as the mail's
};

// ident, key: what the identity kept (key "" when kept by the release before). written: it
// knows what its mail's sender wrote, which written_match compared already.
Verdict judge(const QString &ident, const QString &key, const FetchedMail &mail, bool written)
{
    if (written)
        return !key.isEmpty() && key == mail.key ? Verdict::Same : Verdict::Other;
    if (!key.isEmpty() && !mail.key.isEmpty()) {
        if (key == mail.key)
            return Verdict::Same;
        // One Message-ID: another copy of the mail where it reads alike, else another mail.
        return ident.startsWith(QLatin1String("id:")) && ident == mail.ident ? Verdict::IfAlike : Verdict::Other;
    }
    if (!ident.isEmpty() && ident == mail.ident)
        return ident.startsWith(QLatin1String("id:")) && mail.sharedId ? Verdict::IfAlike : Verdict::Same;
    // The digest of a file its mail program has rewritten since (a status line).
    if (ident.startsWith(QLatin1String("sha256:")) && mail.ident.startsWith(QLatin1String("sha256:")))
        return Verdict::IfAlike;
    return Verdict::Other;
}

// A row that is the mail if its body reads as the mail's.
struct Alike {
    qint64 row = 0;
    qint64 identity = 0; // the release before's identity it completes; 0: one is added
};

// What the candidates of one moment say of a mail.
struct Candidates {
    qint64 same = 0;         // the row known as the mail
    qint64 sameIdentity = 0; // its identity, when kept by the release before (to be completed)
    QList<Alike> alike;      // rows the mail is when their body reads as its
    QList<qint64> legacy;    // rows known by no identity, of the mail's sender and subject
};

Candidates scanCandidates(QSqlQuery &candidates, const QString &table, const FetchedMail &mail,
                          const QString &senderKey)
{
    const QString moment = toUtcIso(mail.received);
    const QString clock = toIso(mail.received);
    sql::run(candidates, {table.toLower(), clock, table.toLower(), moment, clock});
    Candidates found;
    QSet<qint64> identified; // rows known by an identity (a row may show once for each it has)
    QList<qint64> bare;      // rows of the mail's sender and subject
    while (found.same == 0 && candidates.next()) {
        const qint64 row = candidates.value(0).toLongLong();
        if (!sameSender(candidates.value(2).toString(), mail.email, senderKey))
            continue;
        const bool sameSubject = subject_alike(candidates.value(1).toString(), mail.subject);
        // An identity whose sender is not the row's was left by another mail in that row.
        const bool known = !candidates.value(3).isNull() && candidates.value(4).toString() == senderKey;
        const bool keyed = !candidates.value(5).isNull() || !candidates.value(6).isNull();
        if (known || (keyed && candidates.value(4).toString() == senderKey)) {
            identified.insert(row);
            // Kept with another moment: a mail of the same clock text in another offset.
            if (!candidates.value(6).isNull() && candidates.value(6).toString() != moment)
                continue;
            const QString key = candidates.value(5).toString();
            const qint64 identity = candidates.value(8).toLongLong();
            switch (judge(candidates.value(3).toString(), key, mail, !candidates.value(9).isNull())) {
            case Verdict::Same:
                found.same = row;
                // Completed where the release before kept it, or where what it knows the mail
                // by (a digest of its file) changed with the file.
                if (key.isEmpty() || candidates.value(6).isNull() ||
                    (!mail.ident.isEmpty() && candidates.value(3).toString() != mail.ident))
                    found.sameIdentity = identity;
                break;
            case Verdict::IfAlike:
                if (sameSubject)
                    found.alike << Alike{row, identity};
                break;
            case Verdict::Other:
                // A row of an earlier release stands for every mail that reads alike.
                if (sameSubject && candidates.value(7).toInt() == 1)
                    found.alike << Alike{row, 0};
                break;
            }
        } else if (sameSubject && !bare.contains(row)) {
            bare << row;
        }
    }
    candidates.finish();
    if (found.same == 0) {
        for (qint64 row : bare) {
            if (!identified.contains(row))
                found.legacy << row;
        }
    }
    return found;
}

} // namespace

qint64 matching_mail(QSqlQuery &candidates, const QString &table, const FetchedMail &mail)
{
    const Candidates found = scanCandidates(candidates, table, mail, core::address_key(mail.email));
    if (found.same != 0)
        return found.same;
    return found.legacy.isEmpty() ? 0 : found.legacy.first();
}

MailTableWriter::MailTableWriter(const QString &quotedTable) : m_table(unquoted(quotedTable)), m_quoted(quotedTable)
{
    const QSqlDatabase db = core::db_conn();
    core::ensure_mail_identity_table(db);
    m_candidates = prepare_candidates(db, quotedTable);
    m_insert = sql::prepare(db, QStringLiteral("INSERT INTO %1 (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, "
                                               "lqx_body) VALUES (?, ?, ?, 'new', ?)")
                                    .arg(quotedTable));
    if (const QString column = sql::findColumn(db, m_table, QString::fromLatin1(core::kReplyToColumn));
        !column.isEmpty()) {
        // Written where it is missing: a row of a release that did not keep it.
        m_replyTo = sql::prepare(db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE message_id = ? AND "
                                                    "coalesce(%2, '') = ''")
                                         .arg(quotedTable, sql::quoteIdent(column)));
        m_replyToReady = true;
    }
    m_deletedIds = sql::prepare(db, QStringLiteral("SELECT email, subject, ident, mail_key, received_at, adopted, "
                                                   "rowid, origin FROM lq_mail_identity WHERE table_name = ? AND "
                                                   "row_id IS NULL AND (received_at = ? OR (received_at IS NULL "
                                                   "AND recdate = ?))"));
    m_anyDeletedIds = sql::count(db,
                                 QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM lq_mail_identity WHERE "
                                                "table_name = ? AND row_id IS NULL LIMIT 1)"),
                                 {m_table.toLower()}) > 0;
    m_identify =
        sql::prepare(db, QStringLiteral("INSERT INTO lq_mail_identity (table_name, row_id, recdate, email, "
                                        "subject, ident, mail_key, received_at, adopted, origin, head, "
                                        "text_key, sender_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    m_complete = sql::prepare(db, QStringLiteral("UPDATE lq_mail_identity SET ident = coalesce(?, ident), "
                                                 "mail_key = ?, received_at = ?, origin = coalesce(?, origin), "
                                                 "head = coalesce(?, head), text_key = coalesce(?, text_key), "
                                                 "sender_text = coalesce(?, sender_text) WHERE rowid = ?"));
    m_written = prepare_written(db, quotedTable);
    m_reident = sql::prepare(db, QStringLiteral("UPDATE lq_mail_identity SET ident = ? WHERE rowid = ?"));
    m_unidentify = sql::prepare(db, QStringLiteral("DELETE FROM lq_mail_identity WHERE table_name = ? AND row_id = ?"));
    m_deleted = QSqlQuery(db);
    m_deleted.setForwardOnly(true);
    m_deletedReady = m_deleted.prepare(QStringLiteral("SELECT subject, email, body_key FROM lq_deleted_mail "
                                                      "WHERE table_name = ? AND recdate = ?"));
}

qint64 MailTableWriter::duplicateOf(const FetchedMail &mail)
{
    return find(mail, true);
}

qint64 MailTableWriter::takenBefore(const FetchedMail &mail)
{
    return find(mail, false);
}

qint64 MailTableWriter::duplicateByIdentity(const FetchedMail &mail)
{
    return find(mail, true, true);
}

namespace {
QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// What an identity keeps of what the mail's sender wrote: origin, head, text_key, sender_text.
QVariantList writtenValues(const FetchedMail &mail)
{
    if (mail.origin.isEmpty())
        return {QVariant(), QVariant(), QVariant(), QVariant()};
    return {mail.origin, mail.heads.value(0), mail.writtenKey, mail.written};
}
} // namespace

void MailTableWriter::identify(qint64 row, const FetchedMail &mail, const QString &senderKey, bool adopted)
{
    if (mail.ident.isEmpty() && mail.key.isEmpty() && mail.origin.isEmpty())
        return;
    sql::run(m_identify, QVariantList{m_table.toLower(), row == 0 ? QVariant() : QVariant(row), toIso(mail.received),
                                      senderKey, mail.subject, orNull(mail.ident), orNull(mail.key),
                                      toUtcIso(mail.received), adopted ? QVariant(1) : QVariant()} +
                             writtenValues(mail));
    m_identify.finish();
    m_anyDeletedIds = m_anyDeletedIds || row == 0;
}

void MailTableWriter::complete(qint64 identity, const FetchedMail &mail)
{
    if (identity == 0 || mail.key.isEmpty())
        return;
    sql::run(m_complete, QVariantList{orNull(mail.ident), mail.key, toUtcIso(mail.received)} + writtenValues(mail) +
                             QVariantList{identity});
    m_complete.finish();
}

void MailTableWriter::keepReplyTo(qint64 row, const FetchedMail &mail)
{
    if (!m_replyToReady || row <= 0 || mail.replyTo.isEmpty())
        return;
    sql::run(m_replyTo, {mail.replyTo, row});
    m_replyTo.finish();
}

namespace {
// A footer's whole lines after a text are no part of it.
bool withLinesAfter(const QString &longer, const QString &shorter)
{
    QString start = shorter;
    while (start.endsWith(QLatin1Char('\n')) || start.endsWith(QLatin1Char('\r')))
        start.chop(1);
    return longer.size() > start.size() + 2 && longer.startsWith(start, Qt::CaseInsensitive) &&
           QStringView(longer).mid(start.size()).startsWith(QLatin1String("\r\n")) &&
           !QStringView(longer).mid(start.size()).trimmed().isEmpty();
}

// What of a mail an earlier release may have kept as its body, line ends as CR LF: its body
// as read today, else one of its text parts (the sender's own under a filter's report).
QStringList bodiesOf(const FetchedMail &mail)
{
    QStringList bodies{normalize_line_ends(mail.body)};
    for (const QString &part : mail.parts) {
        // A part is kept without the line end after its last line; a body was stored with it.
        if (!part.startsWith(QLatin1Char('\x01')))
            bodies << normalize_line_ends(part) + QLatin1String("\r\n");
    }
    return bodies;
}

// The body keys (body_key) the mail's deletion may have kept: of each of its bodies, whole or
// without the last of its lines (a footer added since).
QSet<QString> bodyKeysOf(const FetchedMail &mail)
{
    constexpr int kLinesCut = 16;
    QSet<QString> keys;
    for (const QString &body : bodiesOf(mail)) {
        keys << bodyKey(body) << bodyKey(body + QLatin1String("\r\n"));
        qsizetype at = body.size();
        for (int cut = 0; cut < kLinesCut && (at = body.lastIndexOf(QLatin1String("\r\n"), at - 1)) > 0; ++cut)
            keys << bodyKey(body.left(at)) << bodyKey(body.left(at + 2));
    }
    return keys;
}
} // namespace

QSet<QString> body_keys_of(const FetchedMail &mail)
{
    return bodyKeysOf(mail);
}

QList<QDateTime> other_clocks(const QDateTime &moment, const QSet<QString> &kept)
{
    // UTC-12:00 to UTC+14:00, by quarter hours.
    QList<QDateTime> clocks;
    if (kept.isEmpty() || !moment.isValid())
        return clocks;
    const QString here = toIso(moment);
    const QDateTime utc = moment.toUTC();
    for (int quarters = -48; quarters <= 56; ++quarters) {
        const QDateTime there = utc.addSecs(qint64(quarters) * 900);
        const QString text = there.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (text != here && kept.contains(text))
            clocks << QDateTime(there.date(), there.time());
    }
    return clocks;
}

bool MailTableWriter::readsAlike(qint64 row, const QStringList &bodies)
{
    const QVariant text = sql::scalar(
        core::db_conn(), QStringLiteral("SELECT lqx_body FROM %1 WHERE message_id = ?").arg(m_quoted), {row});
    // As an earlier release kept it, letter case aside.
    const QString kept = normalize_line_ends(text.toString());
    return std::any_of(bodies.cbegin(), bodies.cend(), [&kept](const QString &body) {
        return kept.compare(body, Qt::CaseInsensitive) == 0 || withLinesAfter(body, kept) || withLinesAfter(kept, body);
    });
}

qint64 MailTableWriter::find(const FetchedMail &mail, bool adopt, bool identityOnly)
{
    m_doubted = false;
    if (!identityOnly) {
        const WrittenMatch written = written_match(m_written, m_table, mail);
        m_doubted = written.doubted;
        if (written.row != 0) {
            if (adopt) {
                keepReplyTo(written.row, mail);
                // The release before knows a mail without a Message-ID by its file as it is now.
                if (!mail.ident.isEmpty() && written.ident != mail.ident) {
                    sql::run(m_reident, {mail.ident, written.identity});
                    m_reident.finish();
                }
            }
            return written.row;
        }
    }
    qint64 row = findByMoment(mail, adopt, identityOnly);
    // A mail an earlier release took, delivered again since: that release knew it by the
    // moment the server before came to.
    for (qsizetype i = 0; row == 0 && !identityOnly && i < mail.receivedEarlier.size() && takenByMoment(); ++i) {
        FetchedMail then = mail;
        then.received = mail.receivedEarlier.at(i);
        row = findByMoment(then, adopt, false);
    }
    // Taken by an earlier release in another time zone: it kept the moment as that zone's clock.
    if (row == 0 && !identityOnly && takenByMoment()) {
        for (const QDateTime &moment : QList<QDateTime>{mail.received} + mail.receivedEarlier) {
            for (const QDateTime &clock : other_clocks(moment, m_momentTexts)) {
                FetchedMail then = mail;
                then.received = clock;
                if ((row = findByMoment(then, adopt, false, true)) != 0)
                    return row;
            }
        }
    }
    return row;
}

bool MailTableWriter::takenByMoment()
{
    if (!m_byMoment) {
        // Rows and deletions that nothing but their moment finds: of earlier releases, or
        // deleted (a deletion's body key is kept by the moment).
        const QSqlDatabase db = core::db_conn();
        QSqlQuery q = sql::exec(
            db,
            QStringLiteral("SELECT t.lqx_recdate FROM %1 AS t WHERE NOT EXISTS (SELECT 1 FROM lq_mail_identity AS i "
                           "WHERE i.table_name = ? AND i.row_id = t.message_id AND i.received_at IS NOT NULL) "
                           "UNION SELECT recdate FROM lq_mail_identity WHERE table_name = ? AND row_id IS NULL AND "
                           "received_at IS NULL")
                .arg(m_quoted),
            {m_table.toLower(), m_table.toLower()});
        while (q.next())
            m_momentTexts.insert(q.value(0).toString());
        if (m_deletedReady) {
            q = sql::exec(db, QStringLiteral("SELECT recdate FROM lq_deleted_mail WHERE table_name = ?"),
                          {m_table.toLower()});
            while (q.next())
                m_momentTexts.insert(q.value(0).toString());
        }
        m_byMoment = sql::count(db,
                                QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM lq_mail_identity WHERE "
                                               "table_name = ? AND origin IS NULL LIMIT 1)"),
                                {m_table.toLower()}) > 0 ||
                     (m_deletedReady && sql::count(db,
                                                   QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM "
                                                                  "lq_deleted_mail WHERE table_name = ? LIMIT 1)"),
                                                   {m_table.toLower()}) > 0) ||
                     sql::count(db,
                                QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 AS t WHERE NOT EXISTS "
                                               "(SELECT 1 FROM lq_mail_identity AS i WHERE i.table_name = ? AND "
                                               "i.row_id = t.message_id) LIMIT 1)")
                                    .arg(m_quoted),
                                {m_table.toLower()}) > 0;
    }
    return *m_byMoment;
}

qint64 MailTableWriter::findByMoment(const FetchedMail &mail, bool adopt, bool identityOnly, bool bodyMustTell)
{
    const QString received = toIso(mail.received);
    const QString moment = toUtcIso(mail.received);
    const QString sender = core::address_key(mail.email);
    const Candidates found = scanCandidates(m_candidates, m_table, mail, sender);
    if (found.same != 0) {
        if (adopt && found.sameIdentity != 0) {
            complete(found.sameIdentity, mail);
            keepReplyTo(found.same, mail);
        }
        return found.same;
    }

    // Mails the user deleted in the inbox: known by their identity, or, deleted under an
    // earlier release, counted: each such deletion is one mail of that sender and subject.
    int deletedKnown = 0;
    QList<qint64> deletedIfAlike; // identities of deletions that are the mail if it reads alike
    bool deletedAdopted = false;  // a deletion of an earlier release, met before
    if (m_anyDeletedIds)
        sql::run(m_deletedIds, {m_table.toLower(), moment, received});
    while (m_anyDeletedIds && m_deletedIds.next()) {
        if (m_deletedIds.value(0).toString() != sender)
            continue;
        const bool sameSubject = subject_alike(m_deletedIds.value(1).toString(), mail.subject);
        const QString key = m_deletedIds.value(3).toString();
        const Verdict verdict = judge(m_deletedIds.value(2).toString(), key, mail, !m_deletedIds.value(7).isNull());
        if (verdict == Verdict::Same) {
            const qint64 identity = m_deletedIds.value(6).toLongLong();
            const bool incomplete = key.isEmpty() || m_deletedIds.value(4).isNull() ||
                                    (!mail.ident.isEmpty() && m_deletedIds.value(2).toString() != mail.ident);
            m_deletedIds.finish();
            if (adopt && incomplete)
                complete(identity, mail);
            return -1;
        }
        if (verdict == Verdict::IfAlike && sameSubject)
            deletedIfAlike << m_deletedIds.value(6).toLongLong();
        if (sameSubject && m_deletedIds.value(5).toInt() == 1)
            deletedAdopted = true;
        if (sameSubject)
            ++deletedKnown;
    }
    if (m_anyDeletedIds)
        m_deletedIds.finish();
    if (identityOnly)
        return 0;
    QStringList deletedKeys; // body keys of the deletions of that sender and subject
    if (m_deletedReady) {
        m_deleted.bindValue(0, m_table.toLower());
        m_deleted.bindValue(1, received);
        if (m_deleted.exec()) {
            while (m_deleted.next()) {
                if (subject_alike(m_deleted.value(0).toString(), mail.subject) &&
                    sameSender(m_deleted.value(1).toString(), mail.email, sender))
                    deletedKeys << m_deleted.value(2).toString();
            }
            m_deleted.finish();
        }
    }
    const QStringList bodies = bodiesOf(mail);
    bool deletedAlike = false;
    if (!deletedKeys.isEmpty()) {
        const QSet<QString> keys = bodyKeysOf(mail);
        deletedAlike = std::any_of(deletedKeys.cbegin(), deletedKeys.cend(),
                                   [&keys](const QString &key) { return keys.contains(key); });
    }

    // A row or deletion that is the mail where its body reads as the mail's.
    for (const Alike &candidate : found.alike) {
        if (readsAlike(candidate.row, bodies)) {
            if (adopt) {
                if (candidate.identity != 0)
                    complete(candidate.identity, mail);
                else
                    identify(candidate.row, mail, sender, true);
                keepReplyTo(candidate.row, mail);
            }
            return candidate.row;
        }
    }
    if (deletedAlike && (!deletedIfAlike.isEmpty() || deletedAdopted)) {
        if (adopt) {
            if (!deletedIfAlike.isEmpty())
                complete(deletedIfAlike.first(), mail);
            else
                identify(0, mail, sender, true);
        }
        return -1;
    }

    const bool deletedLeft = deletedKeys.size() > deletedKnown;
    if (found.legacy.isEmpty() && !deletedLeft)
        return 0;

    // A row or deletion of an earlier release is this mail: which of several it is, the
    // body as read today may tell where it still reads alike; it never makes a mail new.
    // A row that reads alike is every mail that does: that release took them as one.
    qint64 row = 0;
    bool deleted = false;
    for (qint64 candidate : found.legacy) {
        if (readsAlike(candidate, bodies)) {
            row = candidate;
            break;
        }
    }
    deleted = row == 0 && deletedLeft && deletedAlike;
    // Met at another clock, only a body that reads alike tells it is that mail.
    if (row == 0 && !deleted && bodyMustTell)
        return 0;
    if (row == 0 && !deleted) {
        if (!found.legacy.isEmpty())
            row = found.legacy.first();
        else
            deleted = true;
    }
    if (adopt) {
        identify(deleted ? 0 : row, mail, sender, true);
        if (!deleted)
            keepReplyTo(row, mail);
    }
    return deleted ? -1 : row;
}

qint64 MailTableWriter::insert(const FetchedMail &mail)
{
    sql::run(m_insert, {mail.subject, toIso(mail.received), mail.email, normalize_line_ends(mail.body)});
    const qint64 id = m_insert.lastInsertId().toLongLong();
    m_insert.finish();
    if (m_replyToReady && !mail.replyTo.isEmpty()) {
        sql::run(m_replyTo, {mail.replyTo, id});
        m_replyTo.finish();
    }
    if (!mail.ident.isEmpty() || !mail.key.isEmpty() || !mail.origin.isEmpty()) {
        // An identity left for a row of that number by a file a restore replaced is another mail's.
        sql::run(m_unidentify, {m_table.toLower(), id});
        m_unidentify.finish();
        identify(id, mail, core::address_key(mail.email));
    }
    return id;
}

bool is_duplicate(const QString &quotedTable, const FetchedMail &mail)
{
    return MailTableWriter(quotedTable).duplicateOf(mail) != 0;
}

void remember_deleted(const QString &table, qint64 messageId)
{
    const QString quoted = quoted_mail_table(table);
    ensureDeletedTable();
    QSqlQuery q = sql::exec(
        core::db_conn(),
        QStringLiteral("SELECT lqx_subject, lqx_recdate, lqx_Email, lqx_body FROM %1 WHERE message_id = ?").arg(quoted),
        {messageId});
    if (!q.next())
        return;
    const QVariantList row{unquoted(quoted).toLower(), q.value(1), q.value(2), q.value(0),
                           bodyKey(q.value(3).toString())};
    q.finish();
    sql::exec(core::db_conn(),
              QStringLiteral("INSERT INTO lq_deleted_mail (table_name, recdate, email, subject, body_key) "
                             "VALUES (?, ?, ?, ?, ?)"),
              row);
    // The mail's identity, where it has one, now knows it as deleted.
    core::ensure_mail_identity_table(core::db_conn());
    sql::exec(core::db_conn(),
              QStringLiteral("UPDATE lq_mail_identity SET row_id = NULL WHERE table_name = ? AND row_id = ? AND "
                             "recdate = ? AND email = ?"),
              {row.at(0), messageId, row.at(1), core::address_key(row.at(2).toString())});
}

qint64 insert_mail(const QString &quotedTable, const FetchedMail &mail)
{
    return MailTableWriter(quotedTable).insert(mail);
}

QString body_key(const QString &body)
{
    return bodyKey(body);
}

QString bare_recipient(const QString &address)
{
    QString a = address;
    a.remove(QStringLiteral("smtp:"), Qt::CaseInsensitive);
    return a.trimmed();
}

const MailId *find_account(const QList<MailId> &accounts, const QString &recipient)
{
    for (const MailId &account : accounts) {
        if (account.email.trimmed().compare(recipient, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

} // namespace intake
