#include "sending/sendqueue.h"

#include "composer/composedbody.h"
#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "recipients/currentmailing.h"
#include "sending/merge.h"
#include "sending/unsubdata.h"

#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace sending {

using namespace platform;

namespace {

const QString kPending = QStringLiteral("pending");
const QString kAttempting = QStringLiteral("attempting");
const QString kSent = QStringLiteral("sent");
const QString kRefused = QStringLiteral("refused");
const QString kSkipped = QStringLiteral("skipped");
const QString kDropped = QStringLiteral("dropped");

// A single mail's typed text: its addresses, separated by ";".
QStringList addresses_of(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString a = part.trimmed();
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

void close_if_done(const QSqlDatabase &db, qint64 mailingid)
{
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE mailingid = ? AND state IN (?, ?)"),
                   {mailingid, kPending, kAttempting}) == 0)
        sql::exec(db, QStringLiteral("UPDATE send_mailing_tbl SET state = 'done' WHERE mailingid = ?"), {mailingid});
}

} // namespace

QVector<int> rows_needing_correction(const MailingSpec &spec)
{
    QVector<int> out;
    if (!spec.list)
        return out;
    for (int i = 0; i < spec.rows.size(); ++i) {
        if (!strict_address(spec.rows[i].address.trimmed()))
            out << i;
    }
    return out;
}

qint64 prepare_mailing(const QSqlDatabase &db, const MailingSpec &spec, const QString &fromAddress)
{
    ensure_sending_schema(db);
    const std::optional<UnsubDetail> detail = read_unsub_detail(db);
    const bool honoured = unsubscribe_requests_honoured(detail, core::setting(QStringLiteral("enabledUnsubDate")));
    // The header names the address alone: "News <news@acme.com>" would not make a mailto URI.
    QString replyAddress;
    try {
        replyAddress = resolveAddress(fromAddress);
    } catch (const LqError &) {
    }
    QString sendingAddress;
    {
        QSqlQuery q = sql::exec(db, QStringLiteral("SELECT email FROM email_tbl WHERE query = ?"),
                                {core::sql_value(spec.account)});
        if (q.next())
            sendingAddress = q.value(0).toString();
    }

    sql::Transaction tx(db);
    qint64 matchid = 0;
    if (spec.list) {
        recipients::CurrentMailing match;
        match.match_values = spec.matchValues;
        matchid = match.insertMatch(db, spec.account);
    }
    QSqlQuery m = sql::exec(db,
                            QStringLiteral("INSERT INTO send_mailing_tbl (created, state, list_mailing, matchid, html, "
                                           "body, account, sending_address, subject_field) "
                                           "VALUES (?, 'open', ?, ?, ?, ?, ?, ?, ?)"),
                            {toIso(Clock::now()), spec.list ? 1 : 0, matchid, spec.html ? 1 : 0, spec.body,
                             spec.account, sendingAddress, spec.subject_field});
    const qint64 mailingid = m.lastInsertId().toLongLong();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO send_queue_tbl (mailingid, pos, address, subject, first_line, token, "
                                  "list_unsubscribe, state) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending')"));
    for (int i = 0; i < spec.rows.size(); ++i) {
        const MailingRow &row = spec.rows[i];
        const QString address = row.address.trimmed();
        const QString number = entry_number_of(db, address);
        const QString token = detail ? detail->unsub_keyword + QLatin1Char(' ') + number : QStringLiteral(" ");
        QString listUnsubscribe;
        if (honoured && !number.isEmpty() && addresses_of(address).size() == 1 && !replyAddress.isEmpty())
            listUnsubscribe = list_unsubscribe_header(replyAddress, detail->unsub_keyword, number);
        insert.addBindValue(mailingid);
        insert.addBindValue(i);
        insert.addBindValue(address);
        insert.addBindValue(header_text(row.subject));
        insert.addBindValue(row.firstLine);
        insert.addBindValue(token);
        insert.addBindValue(listUnsubscribe);
        if (!insert.exec())
            throw LqError(errnum::Database, insert.lastError().text(), QStringLiteral("NewMail"),
                          QStringLiteral("Command1"));
    }
    tx.commit();
    return mailingid;
}

QueueState queue_state(const QSqlDatabase &db, qint64 mailingid)
{
    QueueState s;
    s.mailingid = mailingid;
    QSqlQuery m = sql::exec(
        db, QStringLiteral("SELECT list_mailing, matchid FROM send_mailing_tbl WHERE mailingid = ?"), {mailingid});
    if (m.next()) {
        s.list = m.value(0).toInt() != 0;
        s.matchid = m.value(1).toLongLong();
    }
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT state, count(*) FROM send_queue_tbl WHERE mailingid = ? GROUP BY state"),
                  {mailingid});
    while (q.next()) {
        const QString state = q.value(0).toString();
        const int n = q.value(1).toInt();
        s.total += n;
        if (state == kSent)
            s.sent = n;
        else if (state == kRefused)
            s.refused = n;
        else if (state == kSkipped || state == kDropped)
            s.skipped += n;
        else if (state == kAttempting)
            s.attempting = n;
        else if (state == kPending)
            s.pending = n;
    }
    return s;
}

QVector<QueueState> unfinished_mailings(const QSqlDatabase &db)
{
    ensure_sending_schema(db);
    QVector<QueueState> out;
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT mailingid FROM send_mailing_tbl WHERE state = 'open' ORDER BY mailingid"));
    QVector<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    for (qint64 id : ids)
        out << queue_state(db, id);
    return out;
}

int skip_unsubscribed(const QSqlDatabase &db, qint64 mailingid)
{
    if (!queue_state(db, mailingid).list)
        return 0;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("UPDATE send_queue_tbl SET state = 'skipped' WHERE mailingid = ? AND "
                                           "state = 'pending' AND EXISTS (SELECT 1 FROM unsubscribe_tbl u WHERE "
                                           "lower(trim(u.email)) = lower(send_queue_tbl.address))"),
                            {mailingid});
    const int n = q.numRowsAffected();
    close_if_done(db, mailingid);
    return n;
}

QStringList mails_in_doubt(const QSqlDatabase &db, qint64 mailingid)
{
    QStringList out;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT address FROM send_queue_tbl WHERE mailingid = ? AND state = ? ORDER BY pos"),
        {mailingid, kAttempting});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void resolve_doubt(const QSqlDatabase &db, qint64 mailingid, bool sendAgain)
{
    sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE mailingid = ? AND state = ?"),
              {sendAgain ? kPending : kDropped, mailingid, kAttempting});
    close_if_done(db, mailingid);
}

void drop_mailing(const QSqlDatabase &db, qint64 mailingid)
{
    sql::Transaction tx(db);
    sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE mailingid = ? AND state IN (?, ?)"),
              {kDropped, mailingid, kPending, kAttempting});
    sql::exec(db, QStringLiteral("UPDATE send_mailing_tbl SET state = 'dropped' WHERE mailingid = ?"), {mailingid});
    tx.commit();
}

RunReport run_mailing(const QSqlDatabase &db, qint64 mailingid, MailSender &sender, const Progress &progress,
                      const std::atomic_bool *stop)
{
    RunReport report;
    bool list = true;
    bool html = false;
    qint64 matchid = 0;
    QString body;
    QString account;
    QString sendingAddress;
    QString subjectField;
    bool firstLineOn = false;
    {
        QSqlQuery m = sql::exec(db,
                                QStringLiteral("SELECT list_mailing, matchid, html, body, account, sending_address, "
                                               "subject_field FROM send_mailing_tbl WHERE mailingid = ?"),
                                {mailingid});
        if (!m.next())
            return report;
        list = m.value(0).toInt() != 0;
        matchid = m.value(1).toLongLong();
        html = m.value(2).toInt() != 0;
        body = m.value(3).toString();
        account = m.value(4).toString();
        sendingAddress = m.value(5).toString();
        subjectField = m.value(6).toString();
        firstLineOn = list;
    }
    const QueueState at = queue_state(db, mailingid);
    const int total = at.total;
    int done = at.sent + at.refused + at.skipped;

    struct Row {
        qint64 id;
        QString address, subject, firstLine, token, listUnsubscribe;
    };
    QVector<Row> rows;
    {
        QSqlQuery q = sql::exec(db,
                                QStringLiteral("SELECT queueid, address, subject, first_line, token, list_unsubscribe "
                                               "FROM send_queue_tbl WHERE mailingid = ? AND state = ? ORDER BY pos"),
                                {mailingid, kPending});
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(5).toString()});
    }

    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE send_queue_tbl SET state = ?, detail = ? WHERE queueid = ?"));
    auto setState = [&](qint64 id, const QString &state, const QString &detail) {
        mark.addBindValue(state);
        mark.addBindValue(detail);
        mark.addBindValue(id);
        if (!mark.exec())
            throw LqError(errnum::Database, mark.lastError().text(), QStringLiteral("NewMail"),
                          QStringLiteral("Command1"));
    };
    QSqlQuery log(db);
    log.prepare(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                               "lqx_sentaccount, lqx_sentmailid, lqx_sentformat, matchid) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));

    // The mails go out on a thread of their own while this thread commits: the
    // outcomes gathered during one commit and the "attempting" of the mails just
    // ahead share the next commit. A mail is sent only once its "attempting" is
    // committed; a crash leaves at most the mails marked ahead in doubt.
    struct Outcome {
        qsizetype index;
        SendOutcome out;
        QString body;
        QString date;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Outcome> outcomes;
    qsizetype marked = 0;  // rows [0, marked) are committed attempting (or done)
    qsizetype started = 0; // rows [0, started) were handed to the server
    bool senderDone = false;
    bool abort = false;
    constexpr qsizetype kLead = 2;

    auto build = [&](const Row &row, QString &sentBody) {
        OutgoingMail mail;
        mail.to = list ? QStringList{row.address} : addresses_of(row.address);
        mail.subject = row.subject;
        mail.listUnsubscribe = row.listUnsubscribe;
        if (html) {
            sentBody = merge_html_body(body, firstLineOn, html_text(row.firstLine), html_text(row.token));
            mail.htmlBody = sentBody;
            mail.textBody = composer::plain_alternative(sentBody);
        } else {
            sentBody = list ? merge_plain_list_body(body, row.firstLine, row.token) : body;
            mail.textBody = sentBody;
        }
        return mail;
    };

    std::thread sending([&] {
        int dealt = done;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            {
                std::unique_lock lock(mutex);
                // The stop flag is set without a notification: look again now and then.
                while (!(i < marked || abort || (stop && stop->load())))
                    changed.wait_for(lock, std::chrono::milliseconds(50));
                if (abort || (stop && stop->load()) || i >= marked) {
                    report.end = RunReport::Stopped;
                    break;
                }
                started = i + 1;
            }
            if (progress)
                progress(dealt + 1, total);
            QString sentBody;
            const OutgoingMail mail = build(rows[i], sentBody);
            const SendOutcome out = sender.deliver(mail);
            const QString date = core::sent_date_text(Clock::now());
            {
                std::lock_guard lock(mutex);
                outcomes.push_back({i, out, sentBody, date});
            }
            changed.notify_all();
            if (out.kind == SendOutcome::Accepted || out.kind == SendOutcome::Refused) {
                ++dealt;
                continue;
            }
            report.end = out.kind == SendOutcome::Unknown ? RunReport::InDoubt : RunReport::Failed;
            report.failedAddress = rows[i].address;
            report.outcome = out;
            break;
        }
        {
            std::lock_guard lock(mutex);
            senderDone = true;
        }
        changed.notify_all();
    });

    auto markAhead = [&](qsizetype upTo) {
        for (qsizetype k = marked; k < upTo; ++k)
            setState(rows[k].id, kAttempting, QString());
    };
    try {
        if (!(stop && stop->load())) {
            const qsizetype first = std::min(rows.size(), kLead);
            sql::Transaction tx(db);
            markAhead(first);
            tx.commit();
            std::lock_guard lock(mutex);
            marked = first;
        }
        changed.notify_all();
        for (;;) {
            std::deque<Outcome> taken;
            qsizetype startedNow = 0;
            bool finished = false;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !outcomes.empty() || senderDone; });
                taken.swap(outcomes);
                startedNow = started;
                finished = senderDone;
            }
            sql::Transaction tx(db);
            for (const Outcome &o : taken) {
                const Row &row = rows[o.index];
                switch (o.out.kind) {
                case SendOutcome::Accepted:
                    setState(row.id, kSent, QString());
                    for (const QVariant &v : QVariantList{core::sql_value(row.address), core::sql_value(row.subject),
                                                          o.date, core::sql_value(o.body), core::sql_value(account),
                                                          core::sql_value(sendingAddress),
                                                          core::sql_value(subjectField), list ? matchid : 0})
                        log.addBindValue(v);
                    if (!log.exec())
                        throw LqError(errnum::Database, log.lastError().text(), QStringLiteral("NewMail"),
                                      QStringLiteral("Command1"));
                    ++report.sentNow;
                    break;
                case SendOutcome::Refused:
                    setState(row.id, kRefused, o.out.text);
                    report.refused << row.address;
                    break;
                case SendOutcome::Deferred:
                case SendOutcome::Failed:
                    setState(row.id, kPending, o.out.text);
                    break;
                case SendOutcome::Unknown:
                    break; // stays attempting: in doubt
                }
            }
            qsizetype newMarked = marked;
            if (!finished && !(stop && stop->load())) {
                newMarked = std::max(marked, std::min(rows.size(), startedNow + 2 * qsizetype(taken.size()) + kLead));
                markAhead(newMarked);
            }
            tx.commit();
            {
                std::lock_guard lock(mutex);
                marked = newMarked;
            }
            changed.notify_all();
            if (finished) {
                std::lock_guard lock(mutex);
                if (outcomes.empty())
                    break;
            }
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            abort = true;
        }
        changed.notify_all();
        sending.join();
        throw;
    }
    sending.join();
    // Marked ahead but never handed to the server: back to pending.
    {
        sql::Transaction tx(db);
        for (qsizetype k = started; k < marked; ++k)
            setState(rows[k].id, kPending, QString());
        tx.commit();
    }
    close_if_done(db, mailingid);
    return report;
}

} // namespace sending
