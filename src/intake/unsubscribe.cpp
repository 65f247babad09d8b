#include "intake/unsubscribe.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/programtables.h"
#include "core/settings.h"
#include "intake/automail.h"
#include "intake/fetch.h"
#include "intake/mailtable.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace intake {

using namespace platform;

namespace {

QDateTime readSettingDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    QDateTime moment = parseDateText(text);
    if (moment.isValid())
        return moment;
    // Written by the Subscription Manager in the locale's short date (or general date) form.
    const QLocale locale;
    for (const QString &format :
         {locale.dateTimeFormat(QLocale::ShortFormat), locale.dateTimeFormat(QLocale::LongFormat)}) {
        moment = locale.toDateTime(text.trimmed(), format);
        if (moment.isValid())
            return moment;
    }
    const QDate day = locale.toDate(text.trimmed(), QLocale::ShortFormat);
    return day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
}

QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// A trace in the error log, without message boxes: the fetch goes on.
void logOnly(const QString &description)
{
    log_quietly(errnum::Invalid, description, QStringLiteral("Mailfrm"), QStringLiteral("write_data"));
}

struct Confirmation {
    QString subject;
    QString content;
    bool addquery = false;
    QString signature;
};

std::optional<Confirmation> readConfirmation(const QSqlDatabase &db)
{
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT mailsubject, mailcontent, addquery, signature FROM unsubconfirm_tbl"));
    if (!q.next())
        return std::nullopt;
    Confirmation c;
    c.subject = q.value(0).toString();
    c.content = q.value(1).toString();
    c.addquery = sql::isYes(q.value(2));
    const QString title = q.value(3).toString();
    if (title.trimmed() == QLatin1String("-1")) {
        c.signature = QStringLiteral(" ");
    } else {
        QSqlQuery s = sql::exec(db, QStringLiteral("SELECT signtext FROM sign WHERE signtitle = ?"), {title});
        c.signature = s.next() ? s.value(0).toString() : QString();
    }
    return c;
}

// Written for its From address by someone else: a mail of our forms' processing
// scripts (the visitor typed its From), or one whose envelope or Sender is an
// account's own address, as the scripts of earlier releases sent them.
bool speaksForAnother(const QSqlDatabase &db, const MailItem &mail)
{
    if (mail.formMail)
        return true;
    for (const QString &origin : {mail.returnPath, mail.senderField}) {
        if (origin.trimmed().isEmpty() ||
            origin.trimmed().compare(mail.senderAddress.trimmed(), Qt::CaseInsensitive) == 0)
            continue;
        if (sql::count(db, QStringLiteral("SELECT count(*) FROM email_tbl WHERE lower(trim(email)) = lower(?)"),
                       {origin.trimmed()}) > 0)
            return true;
    }
    return false;
}

// The keywords of the tokens mails went out with ("KEYWORD NUMBER"), other than the
// current one. A mail's token is kept with it in the send queue.
QStringList earlierKeywords(const QSqlDatabase &db, const QString &current)
{
    QStringList out;
    if (!sql::tableExists(db, QStringLiteral("send_queue_tbl")))
        return out;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT DISTINCT rtrim(token, '0123456789') FROM send_queue_tbl "
                                               "WHERE state IN ('sent', 'unconfirmed', 'attempting')"));
    while (q.next()) {
        QString keyword = q.value(0).toString();
        if (keyword.endsWith(QLatin1Char(' ')))
            keyword.chop(1);
        if (keyword.trimmed().isEmpty() || keyword.compare(current, Qt::CaseInsensitive) == 0 ||
            out.contains(keyword, Qt::CaseInsensitive))
            continue;
        out << keyword;
    }
    return out;
}

// A request mail is known by what its sender wrote (compare_written), found by what no
// delivery changes, so that a tag, a footer or another delivery asks for nothing more. One
// an earlier release kept, by its received moment (as local clock text alone), sender and
// subject, is found so and given what this release knows it by.
bool metBefore(const QSqlDatabase &db, const MailItem &mail, const QString &senderKey, const FetchedMail &written)
{
    if (!written.origin.isEmpty()) {
        QSqlQuery q = sql::exec(db,
                                QStringLiteral("SELECT text_key, sender_text FROM lq_unsub_request WHERE origin = ? "
                                               "AND head IN (?, ?, ?, ?, ?, ?, ?, ?)"),
                                QVariantList{written.origin} + bound_heads(written));
        while (q.next()) {
            // Asked once, a request asks for nothing more: one that may be it is it.
            if (compare_written(q.value(1).toString(), q.value(0).toString(), written) != Written::Other)
                return true;
        }
    }
    // Kept by the moment it came, or, delivered again since, the moment the server before came to.
    for (const QDateTime &moment : QList<QDateTime>{mail.received} + mail.receivedEarlier) {
        QSqlQuery q = sql::exec(db,
                                QStringLiteral("SELECT subject, rowid FROM lq_unsub_request WHERE email = ? AND "
                                               "(received_at = ? OR (received_at IS NULL AND recdate = ?)) AND "
                                               "origin IS NULL"),
                                {senderKey, toUtcIso(moment), toIso(moment)});
        while (q.next()) {
            if (!subject_alike(q.value(0).toString(), mail.subject))
                continue;
            const qint64 record = q.value(1).toLongLong();
            q.finish();
            sql::exec(db,
                      QStringLiteral("UPDATE lq_unsub_request SET received_at = ?, origin = ?, head = ?, "
                                     "text_key = ?, sender_text = ? WHERE rowid = ?"),
                      {toUtcIso(moment), orNull(written.origin), orNull(written.heads.value(0)),
                       orNull(written.writtenKey), orNull(written.written), record});
            return true;
        }
    }
    // Kept in another time zone, as that zone's clock: the same sender, subject and body.
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT subject, rowid, recdate, body_key FROM lq_unsub_request WHERE "
                                           "email = ? AND received_at IS NULL AND origin IS NULL"),
                            {senderKey});
    QSet<QString> bodies;
    while (q.next()) {
        if (!subject_alike(q.value(0).toString(), mail.subject))
            continue;
        const QSet<QString> clock{q.value(2).toString()};
        for (const QDateTime &moment : QList<QDateTime>{mail.received} + mail.receivedEarlier) {
            if (other_clocks(moment, clock).isEmpty())
                continue;
            if (bodies.isEmpty())
                bodies = body_keys_of(written);
            if (bodies.contains(q.value(3).toString()))
                return true;
        }
    }
    return false;
}

} // namespace

UnsubSettings read_unsub_settings()
{
    UnsubSettings s;
    QSqlQuery q = sql::exec(core::db_conn(), QStringLiteral("SELECT unsub_keyword, enable_unsub FROM unsub_detail"));
    if (q.next()) {
        s.keyword = q.value(0).toString();
        s.enabled = sql::isYes(q.value(1));
    }
    s.enabledSince = readSettingDate(core::setting(QStringLiteral("enabledUnsubDate")));
    s.earlierKeywords = earlierKeywords(core::db_conn(), s.keyword);
    return s;
}

bool subject_has_keyword(const QString &subject, const QString &keyword)
{
    return !keyword.trimmed().isEmpty() && subject.contains(keyword, Qt::CaseInsensitive);
}

bool subject_has_keyword(const QString &subject, const UnsubSettings &settings)
{
    if (subject_has_keyword(subject, settings.keyword))
        return true;
    return std::any_of(settings.earlierKeywords.cbegin(), settings.earlierKeywords.cend(),
                       [&subject](const QString &keyword) { return subject_has_keyword(subject, keyword); });
}

QString entry_number(const QString &subject, const QString &keyword)
{
    // The number is what follows the keyword: whatever stands before it (Re:, AW:, Fwd:
    // and the like, added by the sender's mail program) does not count.
    const QString key = keyword.trimmed();
    if (key.isEmpty())
        return {};
    const qsizetype at = subject.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString rest = subject.mid(at + key.size());
    rest.remove(key, Qt::CaseInsensitive);
    rest.replace(QLatin1Char(':'), QLatin1Char(' '));
    const QStringList words = rest.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // One number and nothing else: "10303 10304" names no one entry.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (words.size() != 1 || !digits.match(words.first()).hasMatch())
        return {};
    return words.first();
}

bool handle_unsubscribe_request(const MailItem &mail, const MailId *account, Transport transport,
                                const UnsubSettings &settings)
{
    if (!settings.enabled || !settings.enabledSince.isValid() || mail.received < settings.enabledSince)
        return false;

    QSqlDatabase db = core::db_conn();
    // The number follows the keyword the subject holds: the current one, or one an
    // earlier mail asked for.
    QString address;
    for (const QString &keyword : QStringList{settings.keyword} + settings.earlierKeywords) {
        if (!subject_has_keyword(mail.subject, keyword))
            continue;
        const QString number = entry_number(mail.subject, keyword);
        if (number.isEmpty())
            continue;
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT email FROM unsub_entryno WHERE entryno = ?"), {number});
        if (q.next()) {
            // Given to the address, or by earlier releases to a contact's whole text.
            address = core::bare_address(q.value(0).toString());
            break;
        }
    }
    if (address.isEmpty())
        return false;
    // Entry numbers run in sequence, so anyone could name another's: only the
    // address the number was given to may take itself off, in a mail of its own.
    if (!core::same_address(address, mail.senderAddress) || speaksForAnother(db, mail))
        return false;

    {
        // Where the store is only read the request is met again by every fetch: it is
        // honoured once, and a later unblock in the Subscription Manager stands.
        core::ensure_unsub_request_table(db);
        const QString senderKey = core::address_key(mail.senderAddress);
        const QString bodyKey = body_key(mail.body);
        const FetchedMail written = fetched_mail(mail);
        sql::Transaction tx(db);
        if (metBefore(db, mail, senderKey, written)) {
            tx.commit(); // what it may have been given
            return false;
        }
        sql::exec(db,
                  QStringLiteral("INSERT INTO lq_unsub_request (recdate, email, subject, body_key, met, "
                                 "received_at, origin, head, text_key, sender_text) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {toIso(mail.received), senderKey, mail.subject, bodyKey, nowIso(), toUtcIso(mail.received),
                   orNull(written.origin), orNull(written.heads.value(0)), orNull(written.writtenKey),
                   orNull(written.written)});
        // Met while the address is blocked, it asks for nothing more, now or after an unblock.
        const bool blockedBefore = core::BlockedAddresses(db).contains(address);
        if (!blockedBefore) {
            // The count's triggers refuse the row while their table is gone.
            core::BlockedAddresses::ensureChangeCount(db);
            sql::exec(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"), {address});
        }
        tx.commit();
        if (blockedBefore)
            return false;
    }

    // RFC 3834 2: an automatic mail is never answered automatically.
    if (mail.automatic)
        return true;

    const std::optional<Confirmation> confirmation = readConfirmation(db);
    if (!confirmation) {
        logOnly(QStringLiteral("No confirmation mail is set up (unsubconfirm_tbl is empty): %1 was unsubscribed "
                               "without one.")
                    .arg(address));
        return true;
    }

    QString accountLine;
    if (account)
        accountLine = transport == Transport::Mapi ? account->email : account->table_name;
    const QString crlf = QStringLiteral("\r\n");
    QString body = confirmation->content + crlf;
    if (confirmation->addquery)
        body += accountLine + crlf;
    body += crlf + confirmation->signature;

    OutgoingMail reply = replyTo(mail);
    reply.subject = confirmation->subject;
    reply.textBody = body;
    send_automatic_mail(reply);
    return true;
}

} // namespace intake
