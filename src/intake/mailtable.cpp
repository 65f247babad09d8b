#include "intake/mailtable.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/programtables.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QCryptographicHash>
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

const QString kDeletedTable = QStringLiteral("lq_deleted_mail");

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
    const QString stored = sql::findTable(core::db_conn(), table.trimmed());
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
    sql::exec(core::db_conn(),
              QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (lqx_recdate)")
                  .arg(sql::quoteIdent(stored + QStringLiteral("_lqx_recdate")), sql::quoteIdent(stored)));
}

qint64 matching_mail(QSqlQuery &candidates, const FetchedMail &mail)
{
    sql::run(candidates, {toIso(mail.received)});
    const QString body = normalize_line_ends(mail.body);
    const QString sender = core::address_key(mail.email);
    qint64 row = 0;
    while (row == 0 && candidates.next()) {
        if (candidates.value(0).toString().compare(mail.subject, Qt::CaseInsensitive) == 0 &&
            sameSender(candidates.value(1).toString(), mail.email, sender) &&
            normalize_line_ends(candidates.value(2).toString()).compare(body, Qt::CaseInsensitive) == 0)
            row = candidates.value(3).toLongLong();
    }
    candidates.finish();
    return row;
}

MailTableWriter::MailTableWriter(const QString &quotedTable) : m_table(unquoted(quotedTable))
{
    const QSqlDatabase db = core::db_conn();
    // The index narrows to the mails of that second; the texts are compared here,
    // where letter case folds beyond ASCII and line ends can be normalised.
    m_candidates = sql::prepare(
        db, QStringLiteral("SELECT lqx_subject, lqx_Email, lqx_body, message_id FROM %1 WHERE lqx_recdate = ?")
                .arg(quotedTable));
    m_insert = sql::prepare(db, QStringLiteral("INSERT INTO %1 (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, "
                                               "lqx_body) VALUES (?, ?, ?, 'new', ?)")
                                    .arg(quotedTable));
    if (const QString column = sql::findColumn(db, m_table, QString::fromLatin1(core::kReplyToColumn));
        !column.isEmpty()) {
        m_replyTo = sql::prepare(
            db, QStringLiteral("UPDATE %1 SET %2 = ? WHERE message_id = ?").arg(quotedTable, sql::quoteIdent(column)));
        m_replyToReady = true;
    }
    m_deleted = QSqlQuery(db);
    m_deleted.setForwardOnly(true);
    m_deletedReady = m_deleted.prepare(QStringLiteral("SELECT subject, email, body_key FROM lq_deleted_mail "
                                                      "WHERE table_name = ? AND recdate = ?"));
}

qint64 MailTableWriter::duplicateOf(const FetchedMail &mail)
{
    const QString received = toIso(mail.received);
    qint64 row = matching_mail(m_candidates, mail);
    if (row != 0 || !m_deletedReady)
        return row;
    m_deleted.bindValue(0, m_table.toLower());
    m_deleted.bindValue(1, received);
    if (!m_deleted.exec())
        return 0;
    QString key;
    QString sender;
    while (row == 0 && m_deleted.next()) {
        if (key.isEmpty()) {
            key = bodyKey(mail.body);
            sender = core::address_key(mail.email);
        }
        if (m_deleted.value(0).toString().compare(mail.subject, Qt::CaseInsensitive) == 0 &&
            sameSender(m_deleted.value(1).toString(), mail.email, sender) && m_deleted.value(2).toString() == key)
            row = -1;
    }
    m_deleted.finish();
    return row;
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
