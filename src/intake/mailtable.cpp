#include "intake/mailtable.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/programtables.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSqlQuery>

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

FetchedMail fetched_mail(const MailItem &mail)
{
    return {mail.subject,        mail.received, mail.senderAddress, normalize_line_ends(mail.body),
            mail_identity(mail), mail.replyTo};
}

QSqlQuery prepare_candidates(const QSqlDatabase &db, const QString &quotedTable, const QString &condition)
{
    const QString also = condition.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(condition);
    // The index on the received time narrows to the mails of that second, and each row's
    // identity is found by its row; one whose time is not the row's belongs to another.
    if (sql::tableExists(db, kIdentityTable))
        return sql::prepare(db, QStringLiteral("SELECT t.message_id, t.lqx_subject, t.lqx_Email, i.ident, i.email "
                                               "FROM %1 AS t LEFT JOIN lq_mail_identity AS i ON i.table_name = ?1 "
                                               "AND i.row_id = t.message_id AND i.recdate = t.lqx_recdate "
                                               "WHERE t.lqx_recdate = ?2%2")
                                    .arg(quotedTable, also));
    return sql::prepare(db, QStringLiteral("SELECT t.message_id, t.lqx_subject, t.lqx_Email, NULL, NULL FROM %1 AS t "
                                           "WHERE ?1 IS NOT NULL AND t.lqx_recdate = ?2%2")
                                .arg(quotedTable, also));
}

namespace {

// What the candidates of one second say of a mail.
struct Candidates {
    qint64 same = 0;      // the row known as the mail
    QList<qint64> legacy; // rows known by no identity, of the mail's sender and subject
};

Candidates scanCandidates(QSqlQuery &candidates, const QString &table, const FetchedMail &mail,
                          const QString &senderKey)
{
    sql::run(candidates, {table.toLower(), toIso(mail.received)});
    Candidates found;
    QSet<qint64> identified; // rows known by an identity (a row may show once for each it has)
    QList<qint64> alike;     // rows of the mail's sender and subject
    while (found.same == 0 && candidates.next()) {
        const qint64 row = candidates.value(0).toLongLong();
        if (!sameSender(candidates.value(2).toString(), mail.email, senderKey))
            continue;
        const bool sameSubject = candidates.value(1).toString().compare(mail.subject, Qt::CaseInsensitive) == 0;
        // An identity whose sender is not the row's was left by another mail in that row.
        const bool known = !candidates.value(3).isNull() && candidates.value(4).toString() == senderKey;
        if (known) {
            identified.insert(row);
            if (mail.ident.isEmpty() ? sameSubject : candidates.value(3).toString() == mail.ident)
                found.same = row;
        } else if (sameSubject && !alike.contains(row)) {
            alike << row;
        }
    }
    candidates.finish();
    if (found.same == 0) {
        for (qint64 row : alike) {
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
        m_replyTo = sql::prepare(
            db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE message_id = ?").arg(quotedTable, sql::quoteIdent(column)));
        m_replyToReady = true;
    }
    m_deletedIds = sql::prepare(db, QStringLiteral("SELECT email, subject, ident FROM lq_mail_identity WHERE "
                                                   "table_name = ? AND row_id IS NULL AND recdate = ?"));
    m_anyDeletedIds = sql::count(db,
                                 QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM lq_mail_identity WHERE "
                                                "table_name = ? AND row_id IS NULL LIMIT 1)"),
                                 {m_table.toLower()}) > 0;
    m_identify = sql::prepare(db, QStringLiteral("INSERT INTO lq_mail_identity (table_name, row_id, recdate, email, "
                                                 "subject, ident) VALUES (?, ?, ?, ?, ?, ?)"));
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

void MailTableWriter::identify(qint64 row, const FetchedMail &mail, const QString &senderKey)
{
    if (mail.ident.isEmpty())
        return;
    sql::run(m_identify, {m_table.toLower(), row == 0 ? QVariant() : QVariant(row), toIso(mail.received), senderKey,
                          mail.subject, mail.ident});
    m_identify.finish();
    m_anyDeletedIds = m_anyDeletedIds || row == 0;
}

qint64 MailTableWriter::find(const FetchedMail &mail, bool adopt)
{
    const QString received = toIso(mail.received);
    const QString sender = core::address_key(mail.email);
    const Candidates found = scanCandidates(m_candidates, m_table, mail, sender);
    if (found.same != 0)
        return found.same;

    // Mails the user deleted in the inbox: known by their identity, or, deleted under an
    // earlier release, counted: each such deletion is one mail of that sender and subject.
    int deletedKnown = 0;
    if (m_anyDeletedIds)
        sql::run(m_deletedIds, {m_table.toLower(), received});
    while (m_anyDeletedIds && m_deletedIds.next()) {
        if (m_deletedIds.value(0).toString() != sender)
            continue;
        const bool sameSubject = m_deletedIds.value(1).toString().compare(mail.subject, Qt::CaseInsensitive) == 0;
        if (mail.ident.isEmpty() ? sameSubject : m_deletedIds.value(2).toString() == mail.ident) {
            m_deletedIds.finish();
            return -1;
        }
        if (sameSubject)
            ++deletedKnown;
    }
    if (m_anyDeletedIds)
        m_deletedIds.finish();
    QStringList deletedKeys; // body keys of the deletions of that sender and subject
    if (m_deletedReady) {
        m_deleted.bindValue(0, m_table.toLower());
        m_deleted.bindValue(1, received);
        if (m_deleted.exec()) {
            while (m_deleted.next()) {
                if (m_deleted.value(0).toString().compare(mail.subject, Qt::CaseInsensitive) == 0 &&
                    sameSender(m_deleted.value(1).toString(), mail.email, sender))
                    deletedKeys << m_deleted.value(2).toString();
            }
            m_deleted.finish();
        }
    }
    const bool deletedLeft = deletedKeys.size() > deletedKnown;
    if (found.legacy.isEmpty() && !deletedLeft)
        return 0;

    // A row or deletion of an earlier release is this mail: which of several it is, the
    // body as read today may tell where it still reads alike; it never makes a mail new.
    qint64 row = 0;
    bool deleted = false;
    if (found.legacy.size() + (deletedLeft ? 1 : 0) > 1) {
        const QString body = normalize_line_ends(mail.body);
        for (qint64 candidate : found.legacy) {
            const QVariant text =
                sql::scalar(core::db_conn(),
                            QStringLiteral("SELECT lqx_body FROM %1 WHERE message_id = ?").arg(m_quoted), {candidate});
            if (normalize_line_ends(text.toString()).compare(body, Qt::CaseInsensitive) == 0) {
                row = candidate;
                break;
            }
        }
        deleted = row == 0 && deletedLeft && deletedKeys.contains(bodyKey(mail.body));
    }
    if (row == 0 && !deleted) {
        if (!found.legacy.isEmpty())
            row = found.legacy.first();
        else
            deleted = true;
    }
    if (adopt)
        identify(deleted ? 0 : row, mail, sender);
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
    if (!mail.ident.isEmpty()) {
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
