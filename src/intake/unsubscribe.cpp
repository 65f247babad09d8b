#include "intake/unsubscribe.h"

#include "core/database.h"
#include "core/settings.h"
#include "intake/automail.h"
#include "intake/fetch.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/sqldb.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>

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
    return s;
}

bool subject_has_keyword(const QString &subject, const QString &keyword)
{
    return !keyword.trimmed().isEmpty() && subject.contains(keyword, Qt::CaseInsensitive);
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
    if (!settings.enabled || !settings.enabledSince.isValid() || mail.received < settings.enabledSince ||
        !subject_has_keyword(mail.subject, settings.keyword))
        return false;
    const QString number = entry_number(mail.subject, settings.keyword);
    if (number.isEmpty())
        return false;

    QSqlDatabase db = core::db_conn();
    QString address;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT email FROM unsub_entryno WHERE entryno = ?"), {number});
        if (!q.next())
            return false;
        address = q.value(0).toString();
    }
    // Entry numbers run in sequence, so anyone could name another's: only the
    // address the number was given to may take itself off, in a mail of its own.
    if (address.trimmed().compare(mail.senderAddress.trimmed(), Qt::CaseInsensitive) != 0 || speaksForAnother(db, mail))
        return false;

    {
        sql::Transaction tx(db);
        if (sql::count(db, QStringLiteral("SELECT count(*) FROM unsubscribe_tbl WHERE email = ?"), {address}) > 0)
            return false;
        sql::exec(db, QStringLiteral("INSERT INTO unsubscribe_tbl (email) VALUES (?)"), {address});
        // Rows that hold this sender under a display name become the address.
        if (transport == Transport::Automation && !mail.senderName.trimmed().isEmpty() &&
            mail.senderName.trimmed().compare(address, Qt::CaseInsensitive) != 0)
            sql::exec(db, QStringLiteral("DELETE FROM unsubscribe_tbl WHERE email = ?"), {mail.senderName});
        tx.commit();
    }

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
