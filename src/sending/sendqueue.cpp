#include "sending/sendqueue.h"

#include "core/addresskey.h"
#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "recipients/currentmailing.h"
#include "sending/mailingrun.h"
#include "sending/merge.h"
#include "sending/queuestore.h"
#include "sending/sendjournal.h"
#include "sending/unsubdata.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace sending {

using namespace platform;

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

qint64 prepare_mailing(const QSqlDatabase &db, const MailingSpec &spec, const QString &fromAddress,
                       const QString &fromName)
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
    // The account is the one the mailing's contact table belongs to, as it is named now: one
    // renamed since the list was made logs its own address and name. A mailing without a
    // table goes by the name it was given.
    QString account = spec.account;
    QString sendingAddress;
    if (!spec.table.isEmpty()) {
        QSqlQuery q = sql::exec(db,
                                QStringLiteral("SELECT query, email FROM email_tbl WHERE id = (SELECT query_id FROM "
                                               "table_list_tbl WHERE table_name = ? ORDER BY table_id LIMIT 1)"),
                                {core::sql_value(spec.table)});
        if (q.next()) {
            account = q.value(0).toString();
            sendingAddress = q.value(1).toString();
        }
    }
    if (sendingAddress.isEmpty()) {
        QSqlQuery q =
            sql::exec(db, QStringLiteral("SELECT email FROM email_tbl WHERE query = ?"), {core::sql_value(account)});
        if (q.next())
            sendingAddress = q.value(0).toString();
    }

    sql::Transaction tx(db);
    qint64 matchid = 0;
    if (spec.list) {
        recipients::CurrentMailing match;
        match.match_values = spec.matchValues;
        matchid = match.insertMatch(db, account);
    }
    // The journal's token: no other mailing, in this database or one restored in its
    // place under the same number, has it.
    QSqlQuery m =
        sql::exec(db,
                  QStringLiteral("INSERT INTO send_mailing_tbl (created, state, list_mailing, matchid, html, "
                                 "body, account, sending_address, subject_field, journal_token, from_address, "
                                 "from_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {toIso(Clock::now()), kMailingOpen, spec.list ? 1 : 0, matchid, spec.html ? 1 : 0, spec.body, account,
                   sendingAddress, spec.subject_field, QUuid::createUuid().toString(QUuid::Id128),
                   fromAddress.trimmed(), fromName.trimmed()});
    const qint64 mailingid = m.lastInsertId().toLongLong();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO send_queue_tbl (mailingid, pos, address, subject, first_line, token, "
                                  "list_unsubscribe, state) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    EntryNumbers numbers(db);
    for (int i = 0; i < spec.rows.size(); ++i) {
        const MailingRow &row = spec.rows[i];
        const QString address = row.address.trimmed();
        const QString number = numbers.of(address);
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
        insert.addBindValue(kPending);
        if (!insert.exec())
            throw sql::engineError(insert.lastError(), QStringLiteral("NewMail"), QStringLiteral("Command1"));
    }
    tx.commit();
    return mailingid;
}

namespace {
// A mailing begun by an earlier release keeps no From of its own: its mails' unsubscribe
// header names the address it was sent from.
QString fromOfItsMails(const QSqlDatabase &db, qint64 mailingid)
{
    QSqlQuery u = sql::exec(db,
                            QStringLiteral("SELECT list_unsubscribe FROM send_queue_tbl WHERE mailingid = ? AND "
                                           "ifnull(list_unsubscribe, '') <> '' ORDER BY pos LIMIT 1"),
                            {mailingid});
    return u.next() ? list_unsubscribe_address(u.value(0).toString()) : QString();
}
} // namespace

MailingFrom mailing_from(const QSqlDatabase &db, qint64 mailingid)
{
    ensure_sending_schema(db);
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT from_address, from_name FROM send_mailing_tbl WHERE mailingid = ?"), {mailingid});
    MailingFrom from;
    if (q.next()) {
        from.address = q.value(0).toString().trimmed();
        from.name = q.value(1).toString().trimmed();
    }
    if (from.address.isEmpty()) {
        from.address = fromOfItsMails(db, mailingid);
        from.nameKept = false;
    }
    return from;
}

MailClientConfig config_for_mailing(const QSqlDatabase &db, qint64 mailingid, MailClientConfig config)
{
    const MailingFrom from = mailing_from(db, mailingid);
    if (from.address.isEmpty())
        return config;
    // An earlier release's mails went with the settings' name of their time: while the
    // settings name the same address, that name goes on.
    if (from.nameKept || !core::same_address(config.fromAddress, from.address))
        config.fromName = from.name;
    config.fromAddress = from.address;
    return config;
}

namespace {
// The mailing's rows in any of the states (the one at pos, or all when pos < 0), in
// list order; states, when given, receives the state of each.
QVector<QueueRow> rows_in_states(const QSqlDatabase &db, qint64 mailingid, const QStringList &wanted, int pos = -1,
                                 QVector<QString> *states = nullptr)
{
    QVariantList binds{mailingid, pos, pos};
    for (const QString &w : wanted)
        binds << w;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT ") + kRowColumns +
                                QStringLiteral(", state FROM send_queue_tbl WHERE mailingid = ? AND (? < 0 OR pos = ?) "
                                               "AND state IN (%1) ORDER BY pos")
                                    .arg(QStringList(wanted.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                            binds);
    QVector<QueueRow> rows;
    while (q.next()) {
        rows.append(queue_row(q));
        if (states)
            states->append(q.value(6).toString());
    }
    return rows;
}
} // namespace

namespace {
// Puts what a journal of the mailing knows into its rows still to go or in doubt:
// outcomes not yet committed, the one mail handed over without a reply (in doubt),
// rows reserved but never handed over (pending).
void playJournal(const QSqlDatabase &db, qint64 mailingid, const SendJournal::Contents &c,
                 const std::function<bool()> &giveUp = {})
{
    const MailingData m = read_mailing(db, mailingid);
    QVector<QString> states;
    const QVector<QueueRow> rows = rows_in_states(db, mailingid, {kPending, kReserved, kAttempting}, -1, &states);
    commit_with_retry(
        db,
        [&] {
            QueueWriter w(db);
            for (int i = 0; i < rows.size(); ++i) {
                const QueueRow &row = rows[i];
                const auto it = c.rows.constFind(row.id);
                if (it != c.rows.constEnd() && it->handedOver) {
                    w.setState(row.id, kAttempting, QString()); // the one mail the server may have
                } else if (it != c.rows.constEnd() && it->state == kSent) {
                    QString body;
                    build_mail(m, row, body);
                    w.logSent(m, row, body, it->date);
                } else if (it != c.rows.constEnd() && !it->state.isEmpty()) {
                    w.setState(row.id, it->state, it->detail);
                } else if (states[i] == kReserved) {
                    // Never handed over, as the journal of this boot knows; after a
                    // restart of the machine its last lines may be lost: ask.
                    w.setState(row.id, c.sameBoot ? kPending : kAttempting, QString());
                }
            }
            close_if_done(db, mailingid);
        },
        // The screen that asked waits for the database, but not for ever: the
        // journal stays for the next reading.
        [giveUp, waited = QElapsedTimer()]() mutable {
            if (!waited.isValid())
                waited.start();
            return waited.hasExpired(30000) || (giveUp && giveUp());
        });
}
} // namespace

void recover_interrupted_run(const QSqlDatabase &db, qint64 mailingid, const std::function<bool()> &giveUp)
{
    if (runActive(db, mailingid))
        return;
    SendJournal journal(db, mailingid);
    const SendJournal::Contents c = journal.read();
    if (c.foreign) // another mailing's, under the same number: never read into this one
        journal.setAside();
    const bool reserved =
        sql::count(db, QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE mailingid = ? AND state = ?"),
                   {mailingid, kReserved}) > 0;
    if (!c.exists && !reserved)
        return;
    playJournal(db, mailingid, c, giveUp);
    journal.remove();
}

bool play_journal_into(const QSqlDatabase &db, qint64 mailingid, const QString &journalFile)
{
    const SendJournal::Contents c = SendJournal(db, mailingid, journalFile).read();
    if (!c.exists)
        return false;
    playJournal(db, mailingid, c);
    return true;
}

QueueState queue_state(const QSqlDatabase &db, qint64 mailingid)
{
    recover_interrupted_run(db, mailingid);
    QueueState s;
    s.mailingid = mailingid;
    // A mailing of an earlier release may stand in a table without the From columns.
    QSqlQuery m = sql::exec(db, QStringLiteral("SELECT * FROM send_mailing_tbl WHERE mailingid = ?"), {mailingid});
    if (m.next()) {
        const QSqlRecord r = m.record();
        s.list = r.value(QStringLiteral("list_mailing")).toInt() != 0;
        s.matchid = r.value(QStringLiteral("matchid")).toLongLong();
        s.fromAddress = r.value(QStringLiteral("from_address")).toString().trimmed();
        if (s.fromAddress.isEmpty())
            s.fromAddress = fromOfItsMails(db, mailingid);
    }
    // Of the mails still to go, only the server's deferrals keep a detail (its reply).
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT state, count(*), sum(ifnull(detail, '') <> '') FROM send_queue_tbl "
                                           "WHERE mailingid = ? GROUP BY state"),
                            {mailingid});
    while (q.next()) {
        const QString state = q.value(0).toString();
        const int n = q.value(1).toInt();
        if (state == kPending)
            s.deferred = q.value(2).toInt();
        s.total += n;
        if (state == kSent)
            s.sent = n;
        else if (state == kRefused)
            s.refused = n;
        else if (state == kSkipped || state == kDropped || state == kUnconfirmed)
            s.skipped += n;
        else if (state == kAttempting)
            s.attempting = n;
        else if (state == kPending || state == kReserved)
            s.pending += n;
    }
    return s;
}

QVector<QueueState> unfinished_mailings(const QSqlDatabase &db)
{
    ensure_sending_schema(db);
    QVector<QueueState> out;
    QSqlQuery q =
        sql::exec(db, QStringLiteral("SELECT mailingid FROM send_mailing_tbl WHERE state = ? ORDER BY mailingid"),
                  {kMailingOpen});
    QVector<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    for (qint64 id : ids)
        out << queue_state(db, id);
    return out;
}

namespace {
struct RowAt {
    qint64 id;
    int pos;
};
// The rows of the mailing in state whose addresses are blocked now.
QVector<RowAt> blocked_rows(const QSqlDatabase &db, qint64 mailingid, const QString &state)
{
    const core::BlockedAddresses blocked(db);
    QVector<RowAt> rows;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT queueid, pos, address FROM send_queue_tbl WHERE mailingid = ? AND state = ?"),
        {mailingid, state});
    while (q.next()) {
        if (blocked.contains(q.value(2).toString()))
            rows.append({q.value(0).toLongLong(), q.value(1).toInt()});
    }
    return rows;
}
} // namespace

int skip_unsubscribed(const QSqlDatabase &db, qint64 mailingid)
{
    if (!queue_state(db, mailingid).list)
        return 0;
    const QVector<RowAt> rows = blocked_rows(db, mailingid, kPending);
    std::optional<sql::Transaction> tx;
    if (!rows.isEmpty() && !sql::inTransaction(db))
        tx.emplace(db);
    int n = 0;
    for (const RowAt &row : rows)
        n += sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE queueid = ? AND state = ?"),
                       {kSkipped, row.id, kPending})
                 .numRowsAffected();
    close_if_done(db, mailingid);
    if (tx)
        tx->commit();
    return n;
}

namespace {
QStringList addresses_in_state(const QSqlDatabase &db, qint64 mailingid, const QString &state)
{
    recover_interrupted_run(db, mailingid);
    QStringList out;
    QSqlQuery q = sql::exec(
        db, QStringLiteral("SELECT address FROM send_queue_tbl WHERE mailingid = ? AND state = ? ORDER BY pos"),
        {mailingid, state});
    while (q.next())
        out << q.value(0).toString();
    return out;
}
} // namespace

QStringList mails_in_doubt(const QSqlDatabase &db, qint64 mailingid)
{
    return addresses_in_state(db, mailingid, kAttempting);
}

QStringList refused_mails(const QSqlDatabase &db, qint64 mailingid)
{
    return addresses_in_state(db, mailingid, kRefused);
}

int give_up_doubt(const QSqlDatabase &db, qint64 mailingid, int pos)
{
    const MailingData m = read_mailing(db, mailingid);
    const QVector<QueueRow> rows = rows_in_states(db, mailingid, {kAttempting}, pos);
    // Logged when given up on: the time of the hand-over is not kept.
    const QString date = core::sent_date_text(Clock::now());
    QueueWriter w(db);
    for (const QueueRow &row : rows) {
        QString body;
        build_mail(m, row, body);
        w.logSent(m, row, body, date);
        sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE queueid = ?"), {kUnconfirmed, row.id});
    }
    return int(rows.size());
}

void resolve_doubt(const QSqlDatabase &db, qint64 mailingid, bool sendAgain)
{
    recover_interrupted_run(db, mailingid);
    sql::Transaction tx(db);
    if (sendAgain) {
        // Who unsubscribed meanwhile gets no second mail; the first may have arrived, so
        // it is given up on as any mail in doubt.
        if (read_mailing(db, mailingid).list) {
            for (const RowAt &row : blocked_rows(db, mailingid, kAttempting))
                give_up_doubt(db, mailingid, row.pos);
        }
        sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE mailingid = ? AND state = ?"),
                  {kPending, mailingid, kAttempting});
    } else {
        give_up_doubt(db, mailingid);
    }
    close_if_done(db, mailingid);
    tx.commit();
    // Sent again, a mail still goes to nobody who unsubscribed meanwhile.
    if (sendAgain)
        skip_unsubscribed(db, mailingid);
}

void drop_mailing(const QSqlDatabase &db, qint64 mailingid)
{
    recover_interrupted_run(db, mailingid);
    sql::Transaction tx(db);
    give_up_doubt(db, mailingid);
    sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE mailingid = ? AND state IN (?, ?)"),
              {kDropped, mailingid, kPending, kReserved});
    sql::exec(db, QStringLiteral("UPDATE send_mailing_tbl SET state = ? WHERE mailingid = ?"),
              {kMailingDropped, mailingid});
    tx.commit();
}

void recover_interrupted_runs(const QString &databaseFile)
{
    const QList<qint64> ids = SendJournal::filesBeside(databaseFile).keys();
    if (ids.isEmpty())
        return;
    const QString connection = QStringLiteral("journals_") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        {
            QSqlDatabase db = sql::openSqlite(databaseFile, connection);
            for (qint64 id : ids)
                recover_interrupted_run(db, id);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    } catch (const LqError &e) {
        QSqlDatabase::removeDatabase(connection);
        throw LqError(e.number(),
                      QStringLiteral("The record of an interrupted mailing could not be read into its database (%1).")
                          .arg(e.description()));
    }
}

RunReport run_mailing(const QSqlDatabase &db, qint64 mailingid, SmtpSender &sender, const Progress &progress,
                      std::stop_token stop)
{
    return MailingRun(db, mailingid, sender, progress, std::move(stop)).run();
}

} // namespace sending
