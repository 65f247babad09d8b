/*
 * Reads stored mails from the per-account mail tables into ListedMail rows for the wizard's lists,
 * and answers single questions about them: one mail's body, the account that owns a table, and how
 * a stored time is shown and sorted. all_account_mails walks email_tbl in id order and has
 * readMails prepend every row, so the last account comes first and, within it, the highest
 * message_id. mail_body_aside runs mail_body on a connection of its own, named per call, for work
 * off the screen thread.
 */
#include "mapping/typicalmail.h"

#include "core/settings.h"
#include "intake/mailtable.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlQuery>

#include <atomic>
#include <exception>

namespace mapping {

using namespace platform;

namespace {

// Reads a mail table in key order; each row goes in front of the ones read before.
void readMails(const QSqlDatabase &db, const QString &table, QList<ListedMail> &into, const QString &to, int accountId)
{
    const QString quoted = intake::quoted_mail_table(table);
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT message_id, lqx_subject, lqx_recdate, lqx_Email, lqx_body "
                                               "FROM %1 ORDER BY message_id")
                                    .arg(quoted));
    while (q.next()) {
        ListedMail m;
        m.to = to;
        m.message_id = q.value(0).toLongLong();
        m.subject = q.value(1).toString();
        const QString stored = q.value(2).toString();
        m.received = received_text(stored);
        m.dateKey = date_sort_key(stored);
        m.from = q.value(3).toString();
        // A NULL body becomes an empty, non-null string, so every reader gets "" and never a null
        // QString.
        m.body = q.value(4).isNull() ? QString(QLatin1String("")) : q.value(4).toString();
        m.table_name = table;
        m.account_id = accountId;
        // Prepending reverses both orders: account 1 with mails 1 and 2, then account 2 with mail
        // 5, gives 5, 2, 1.
        into.prepend(m);
    }
}

} // namespace

QList<ListedMail> all_account_mails(const QSqlDatabase &db)
{
    QList<ListedMail> mails;
    QSqlQuery accounts = sql::exec(db, QStringLiteral("SELECT id, email, table_name FROM email_tbl ORDER BY id"));
    while (accounts.next())
        readMails(db, accounts.value(2).toString(), mails, accounts.value(1).toString(), accounts.value(0).toInt());
    return mails;
}

QList<ListedMail> account_mails(const QSqlDatabase &db, const QString &table)
{
    QList<ListedMail> mails;
    // The to field stays empty here, and account_id is 0 when no row of email_tbl names this
    // table.
    readMails(db, table, mails, QString(), account_of_table(db, table).value_or(0));
    return mails;
}

QString mail_body(const QSqlDatabase &db, const QString &table, const QString &messageId)
{
    bool ok = false;
    // Surrounding blanks are dropped: " 42 " reads as 42, while "" or "abc" fail the parse and
    // raise Invalid.
    const qint64 id = messageId.trimmed().toLongLong(&ok);
    if (!ok)
        throw LqError(errnum::Invalid, QStringLiteral("No mail is chosen."));
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT lqx_body FROM %1 WHERE message_id = ?").arg(intake::quoted_mail_table(db, table)),
        {id});
    if (!q.next())
        throw LqError(errnum::Database, QStringLiteral("The chosen mail is no longer stored."));
    return q.value(0).isNull() ? QString(QLatin1String("")) : q.value(0).toString();
}

QString mail_body_aside(const QString &databaseFile, const QString &table, const QString &messageId,
                        std::stop_token stop)
{
    static std::atomic<quint64> reads{0};
    // Each call gets its own connection name, "mailbody-1", "mailbody-2" and so on, so reads on
    // different threads never share one; the atomic counter keeps two threads from taking the same
    // number.
    const QString name = QStringLiteral("mailbody-%1").arg(++reads);
    QString body;
    std::exception_ptr failed;
    try {
        // The handle lives only inside the try, so it no longer exists when removeDatabase runs;
        // Qt warns when a connection is removed while a handle to it is still alive.
        QSqlDatabase db = sql::openSqlite(databaseFile, name);
        sql::setBreakableBusyWait(db, &stop);
        body = mail_body(db, table, messageId);
        db.close();
    } catch (...) {
        failed = std::current_exception();
    }
    // The connection goes with its thread's work, also when the read failed.
    QSqlDatabase::removeDatabase(name);
    // The failure reaches the caller unchanged, but only after the connection has been removed.
    if (failed)
        std::rethrow_exception(failed);
    return body;
}

std::optional<int> account_of_table(const QSqlDatabase &db, const QString &table)
{
    // When several accounts name the same table the lowest id wins; the name is trimmed before the
    // lookup.
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT id FROM email_tbl WHERE table_name = ? ORDER BY id"), {table.trimmed()});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

QString account_email_of_table(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT email FROM email_tbl WHERE table_name = ? ORDER BY id"),
                            {table.trimmed()});
    return q.next() ? q.value(0).toString() : QString();
}

QString date_sort_key(const QString &stored)
{
    const QDateTime moment = parseDateText(stored);
    // Fourteen zero-padded digits, so plain string order is the same as time order.
    return moment.isValid() ? moment.toString(QStringLiteral("yyyyMMddHHmmss")) : QString();
}

QString received_text(const QString &stored)
{
    const QDateTime moment = parseDateText(stored);
    // Text that does not parse as a date is shown as it was stored, not dropped.
    return moment.isValid() ? core::general_date_text(moment) : stored;
}

QString select_mail_text()
{
    return QStringLiteral("Please select a mail");
}

} // namespace mapping
