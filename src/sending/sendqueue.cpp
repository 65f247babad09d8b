#include "sending/sendqueue.h"

#include "composer/composedbody.h"
#include "core/database.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "recipients/currentmailing.h"
#include "sending/merge.h"
#include "sending/sendjournal.h"
#include "sending/unsubdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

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
const QString kReserved = QStringLiteral("reserved");
// In doubt and given up on: handed over whole, the reply lost; the server may have it.
const QString kUnconfirmed = QStringLiteral("unconfirmed");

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
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE mailingid = ? AND state IN (?, ?, ?)"),
                   {mailingid, kPending, kAttempting, kReserved}) == 0)
        sql::exec(db, QStringLiteral("UPDATE send_mailing_tbl SET state = 'done' WHERE mailingid = ?"), {mailingid});
}

// Mailings being sent in this process: their journal belongs to the run.
std::mutex activeMutex;
QSet<QString> &activeRuns()
{
    static QSet<QString> runs;
    return runs;
}

QString runKey(const QSqlDatabase &db, qint64 mailingid)
{
    return QFileInfo(db.databaseName()).absoluteFilePath() + QLatin1Char('#') + QString::number(mailingid);
}

bool runActive(const QSqlDatabase &db, qint64 mailingid)
{
    std::lock_guard lock(activeMutex);
    return activeRuns().contains(runKey(db, mailingid));
}

// What a run needs of its mailing, read once.
struct MailingData {
    bool found = false;
    bool list = true;
    bool html = false;
    bool firstLineOn = false;
    qint64 matchid = 0;
    QString body;
    QString account;
    QString sendingAddress;
    QString subjectField;
};

MailingData read_mailing(const QSqlDatabase &db, qint64 mailingid)
{
    MailingData m;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT list_mailing, matchid, html, body, account, sending_address, "
                                           "subject_field FROM send_mailing_tbl WHERE mailingid = ?"),
                            {mailingid});
    if (!q.next())
        return m;
    m.found = true;
    m.list = q.value(0).toInt() != 0;
    m.matchid = q.value(1).toLongLong();
    m.html = q.value(2).toInt() != 0;
    m.body = q.value(3).toString();
    m.account = q.value(4).toString();
    m.sendingAddress = q.value(5).toString();
    m.subjectField = q.value(6).toString();
    m.firstLineOn = m.list;
    return m;
}

struct QueueRow {
    qint64 id = 0;
    QString address, subject, firstLine, token, listUnsubscribe;
};

const QString kRowColumns = QStringLiteral("queueid, address, subject, first_line, token, list_unsubscribe");

QueueRow queue_row(const QSqlQuery &q)
{
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
            q.value(3).toString(),   q.value(4).toString(), q.value(5).toString()};
}

// The message a queue row goes out as, and the body that is logged.
OutgoingMail build_mail(const MailingData &m, const QueueRow &row, QString &loggedBody)
{
    OutgoingMail mail;
    mail.to = m.list ? QStringList{row.address} : addresses_of(row.address);
    mail.subject = row.subject;
    mail.listUnsubscribe = row.listUnsubscribe;
    if (m.html) {
        loggedBody = merge_html_body(m.body, m.firstLineOn, html_text(row.firstLine), html_text(row.token));
        mail.htmlBody = loggedBody;
        mail.textBody = composer::plain_alternative(loggedBody);
    } else {
        loggedBody = m.list ? merge_plain_list_body(m.body, row.firstLine, row.token) : m.body;
        mail.textBody = loggedBody;
    }
    return mail;
}

LqError queryError(const QSqlQuery &q)
{
    QString text = q.lastError().databaseText();
    if (text.isEmpty())
        text = q.lastError().text();
    return LqError(errnum::Database, text, QStringLiteral("NewMail"), QStringLiteral("Command1"));
}

// The queue's writes of a run, prepared once.
struct QueueWriter {
    explicit QueueWriter(const QSqlDatabase &db) : mark(db), log(db)
    {
        mark.prepare(QStringLiteral("UPDATE send_queue_tbl SET state = ?, detail = ? WHERE queueid = ?"));
        log.prepare(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                   "lqx_sentaccount, lqx_sentmailid, lqx_sentformat, matchid) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    void setState(qint64 id, const QString &state, const QString &detail)
    {
        mark.addBindValue(state);
        mark.addBindValue(detail);
        mark.addBindValue(id);
        if (!mark.exec())
            throw queryError(mark);
    }
    // The acceptance and its log row go in the same transaction.
    void logSent(const MailingData &m, const QueueRow &row, const QString &body, const QString &date)
    {
        setState(row.id, kSent, QString());
        for (const QVariant &v :
             QVariantList{core::sql_value(row.address), core::sql_value(row.subject), date, core::sql_value(body),
                          core::sql_value(m.account), core::sql_value(m.sendingAddress),
                          core::sql_value(m.subjectField), m.list ? m.matchid : 0})
            log.addBindValue(v);
        if (!log.exec())
            throw queryError(log);
    }
    QSqlQuery mark;
    QSqlQuery log;
};

bool is_busy(const LqError &e)
{
    const QString text = e.description();
    return text.contains(QLatin1String("locked"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

// Runs work in a transaction until it commits. While another connection holds the
// database the work waits and tries again, with a growing pause: a mailing does
// not end, nor leave a delivered mail unlogged, because someone else was writing.
// giveUp, when it answers true, ends the waiting with the error.
void commit_with_retry(const QSqlDatabase &db, const std::function<void()> &work,
                       const std::function<bool()> &giveUp = {})
{
    int pauseMs = 20;
    for (;;) {
        try {
            sql::Transaction tx(db);
            work();
            tx.commit();
            return;
        } catch (const LqError &e) {
            if (!is_busy(e) || (giveUp && giveUp()))
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 1000);
    }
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
    // The journal's token: no other mailing, in this database or one restored in its
    // place under the same number, has it.
    QSqlQuery m =
        sql::exec(db,
                  QStringLiteral("INSERT INTO send_mailing_tbl (created, state, list_mailing, matchid, html, "
                                 "body, account, sending_address, subject_field, journal_token) "
                                 "VALUES (?, 'open', ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {toIso(Clock::now()), spec.list ? 1 : 0, matchid, spec.html ? 1 : 0, spec.body, spec.account,
                   sendingAddress, spec.subject_field, QUuid::createUuid().toString(QUuid::Id128)});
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

void recover_interrupted_run(const QSqlDatabase &db, qint64 mailingid)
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
        [waited = QElapsedTimer()]() mutable {
            if (!waited.isValid())
                waited.start();
            return waited.hasExpired(30000);
        });
    journal.remove();
}

QueueState queue_state(const QSqlDatabase &db, qint64 mailingid)
{
    recover_interrupted_run(db, mailingid);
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
    if (sendAgain)
        sql::exec(db, QStringLiteral("UPDATE send_queue_tbl SET state = ? WHERE mailingid = ? AND state = ?"),
                  {kPending, mailingid, kAttempting});
    else
        give_up_doubt(db, mailingid);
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
    sql::exec(db, QStringLiteral("UPDATE send_mailing_tbl SET state = 'dropped' WHERE mailingid = ?"), {mailingid});
    tx.commit();
}

void recover_interrupted_runs(const QString &databaseFile)
{
    const QFileInfo fi(databaseFile);
    const QString prefix = fi.fileName() + QStringLiteral("-sending-");
    QVector<qint64> ids;
    for (const QString &name : fi.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
        bool ok = false;
        const qint64 id = name.mid(prefix.size()).toLongLong(&ok);
        if (ok)
            ids << id;
    }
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

namespace {

// Marks the mailing as being sent in this process for as long as the run lasts.
class ActiveRun {
public:
    ActiveRun(const QSqlDatabase &db, qint64 mailingid) : m_key(runKey(db, mailingid))
    {
        std::lock_guard lock(activeMutex);
        if (activeRuns().contains(m_key))
            throw LqError(errnum::Invalid, QStringLiteral("This mailing is being sent already."),
                          QStringLiteral("NewMail"), QStringLiteral("Command1"));
        activeRuns().insert(m_key);
    }
    ~ActiveRun()
    {
        std::lock_guard lock(activeMutex);
        activeRuns().remove(m_key);
    }

private:
    QString m_key;
};

// Rows committed "reserved" ahead of the connection: enough that the connection
// seldom waits for a commit, few enough that a restart of the machine asks about
// few mails.
constexpr qsizetype kReserveAhead = 256;
// Outcomes that make a commit of their own, and the longest wait for more.
constexpr qsizetype kCommitBatch = 128;
constexpr int kCommitEveryMs = 100;
// Mails composed ahead of the connection.
constexpr qsizetype kComposeAhead = 64;

struct Composed {
    PreparedMail mail;
    QString loggedBody;
    QString error; // the mail could not be composed
    int errorNumber = 0;
};

struct Outcome {
    qsizetype index;
    SendOutcome out;
    QString body;
    QString date;
};

} // namespace

RunReport run_mailing(const QSqlDatabase &db, qint64 mailingid, SmtpSender &sender, const Progress &progress,
                      const std::atomic_bool *stop)
{
    RunReport report;
    recover_interrupted_run(db, mailingid);
    const ActiveRun active(db, mailingid);
    const MailingData m = read_mailing(db, mailingid);
    if (!m.found)
        return report;
    const QueueState at = queue_state(db, mailingid);
    const int total = at.total;
    int dealt = at.sent + at.refused + at.skipped;

    QVector<QueueRow> rows;
    {
        QSqlQuery q =
            sql::exec(db,
                      QStringLiteral("SELECT ") + kRowColumns +
                          QStringLiteral(" FROM send_queue_tbl WHERE mailingid = ? AND state = ? ORDER BY pos"),
                      {mailingid, kPending});
        while (q.next())
            rows.append(queue_row(q));
    }
    if (rows.isEmpty()) {
        close_if_done(db, mailingid);
        return report;
    }

    SendJournal journal(db, mailingid);
    if (!journal.open())
        throw LqError(errnum::File, journal.error(), QStringLiteral("NewMail"), QStringLiteral("Command1"));
    std::unique_ptr<MessageComposer> composer;
    try {
        composer = std::make_unique<MessageComposer>(sender.config());
    } catch (const LqError &e) {
        journal.remove();
        report.end = RunReport::Failed;
        report.failedAddress = rows.first().address;
        report.outcome.kind = SendOutcome::Failed;
        report.outcome.text = e.description();
        report.outcome.number = e.number();
        return report;
    }
    QueueWriter writer(db);
    auto stopAsked = [&] { return stop && stop->load(); };

    // One pass over some rows: composed on one thread, handed over on another,
    // committed on this one. Returns the rows the server deferred.
    auto pass = [&](const QVector<QueueRow> &passRows) {
        QVector<QueueRow> deferred;
        std::mutex mutex;
        // Each thread is woken only when it can go on: a wake-up per mail for every
        // thread costs the server on the same machine more than it saves.
        std::condition_variable toComposer, toSender, toCommitter;
        std::deque<Composed> composed; // rows [handed, handed + composed.size())
        std::deque<Outcome> outcomes;
        qsizetype reserved = 0; // rows [0, reserved) are committed reserved (or done)
        qsizetype started = 0;  // rows [0, started) went to the connection
        bool senderDone = false;
        bool abort = false;

        std::thread composing([&] {
            for (qsizetype i = 0; i < passRows.size(); ++i) {
                Composed c;
                try {
                    c.mail = composer->prepare(build_mail(m, passRows[i], c.loggedBody));
                } catch (const LqError &e) {
                    c.error = e.description();
                    c.errorNumber = e.number();
                }
                std::unique_lock lock(mutex);
                // A full queue is topped up once half of it went: fewer wake-ups.
                if (qsizetype(composed.size()) >= kComposeAhead)
                    toComposer.wait(
                        lock, [&] { return qsizetype(composed.size()) <= kComposeAhead / 2 || abort || senderDone; });
                if (abort || senderDone)
                    return;
                composed.push_back(std::move(c));
                if (composed.size() == 1)
                    toSender.notify_one();
            }
        });

        std::thread sending([&] {
            for (qsizetype i = 0; i < passRows.size(); ++i) {
                Composed c;
                {
                    std::unique_lock lock(mutex);
                    // The stop flag is set without a notification: look again now and then.
                    while (!((i < reserved && !composed.empty()) || abort || stopAsked()))
                        toSender.wait_for(lock, std::chrono::milliseconds(50));
                    if (abort || stopAsked()) {
                        report.end = RunReport::Stopped;
                        break;
                    }
                    c = std::move(composed.front());
                    composed.pop_front();
                    started = i + 1;
                    if (qsizetype(composed.size()) == kComposeAhead / 2)
                        toComposer.notify_one();
                    if (reserved < passRows.size() && reserved - started < kReserveAhead / 2)
                        toCommitter.notify_one();
                }
                if (progress)
                    progress(dealt + 1, total);
                const QueueRow &row = passRows[i];
                SendOutcome out;
                if (!c.error.isEmpty()) {
                    out.kind = SendOutcome::Failed;
                    out.text = c.error;
                    out.number = c.errorNumber;
                } else {
                    bool journalFailed = false;
                    out = sender.deliverPrepared(c.mail, [&] {
                        journalFailed = !journal.handingOver(row.id);
                        return !journalFailed;
                    });
                    if (journalFailed) {
                        out.kind = SendOutcome::Failed;
                        out.number = errnum::File;
                        out.text = journal.error();
                    }
                }
                const QString date = core::sent_date_text(Clock::now());
                QString state;
                switch (out.kind) {
                case SendOutcome::Accepted:
                    state = kSent;
                    break;
                case SendOutcome::Refused:
                    state = kRefused;
                    break;
                case SendOutcome::Unknown:
                    state = kAttempting;
                    break;
                case SendOutcome::Deferred:
                case SendOutcome::Failed:
                    state = kPending;
                    break;
                }
                const bool noted = journal.outcome(row.id, state, date, out.text);
                {
                    std::lock_guard lock(mutex);
                    outcomes.push_back({i, out, c.loggedBody, date});
                    if (qsizetype(outcomes.size()) >= kCommitBatch)
                        toCommitter.notify_one();
                }
                if (!noted && out.kind != SendOutcome::Failed && out.kind != SendOutcome::Unknown) {
                    // Without the journal a crash could not tell what went: stop here.
                    report.end = RunReport::Failed;
                    report.failedAddress = row.address;
                    report.outcome = {SendOutcome::Failed, 0, journal.error(), errnum::File};
                    break;
                }
                if (out.kind == SendOutcome::Accepted || out.kind == SendOutcome::Refused) {
                    ++dealt;
                    continue;
                }
                if (out.kind == SendOutcome::Deferred)
                    continue;
                report.end = out.kind == SendOutcome::Failed ? RunReport::Failed : RunReport::InDoubt;
                report.failedAddress = row.address;
                report.outcome = out;
                break;
            }
            {
                std::lock_guard lock(mutex);
                senderDone = true;
            }
            toComposer.notify_all();
            toCommitter.notify_all();
        });

        auto finish = [&] {
            {
                std::lock_guard lock(mutex);
                abort = true;
            }
            toComposer.notify_all();
            toSender.notify_all();
            sending.join();
            composing.join();
        };
        try {
            for (bool first = true;; first = false) {
                {
                    std::unique_lock lock(mutex);
                    auto reserveMore = [&] {
                        return !senderDone && !stopAsked() && reserved < passRows.size() &&
                               reserved - started < kReserveAhead / 2;
                    };
                    // Outcomes gather into larger commits while the connection has rows
                    // reserved ahead; the journal holds them meanwhile.
                    if (!first)
                        toCommitter.wait_for(lock, std::chrono::milliseconds(kCommitEveryMs), [&] {
                            return senderDone || qsizetype(outcomes.size()) >= kCommitBatch || reserveMore();
                        });
                    if (outcomes.empty() && senderDone)
                        break;
                    if (outcomes.empty() && !reserveMore())
                        continue;
                }
                std::deque<Outcome> taken;
                qsizetype want = reserved;
                // Outcomes that arrive while the database is held join the next try.
                commit_with_retry(
                    db,
                    [&] {
                        {
                            std::lock_guard lock(mutex);
                            while (!outcomes.empty()) {
                                taken.push_back(std::move(outcomes.front()));
                                outcomes.pop_front();
                            }
                            want = senderDone || stopAsked() ? reserved
                                                             : std::min(passRows.size(), started + kReserveAhead);
                        }
                        for (const Outcome &o : taken) {
                            const QueueRow &row = passRows[o.index];
                            switch (o.out.kind) {
                            case SendOutcome::Accepted:
                                writer.logSent(m, row, o.body, o.date);
                                break;
                            case SendOutcome::Refused:
                                writer.setState(row.id, kRefused, o.out.text);
                                break;
                            case SendOutcome::Deferred:
                            case SendOutcome::Failed:
                                writer.setState(row.id, kPending, o.out.text);
                                break;
                            case SendOutcome::Unknown:
                                writer.setState(row.id, kAttempting, o.out.text);
                                break;
                            }
                        }
                        for (qsizetype k = reserved; k < want; ++k)
                            writer.setState(passRows[k].id, kReserved, QString());
                    },
                    stopAsked);
                for (const Outcome &o : taken) {
                    const QueueRow &row = passRows[o.index];
                    if (o.out.kind == SendOutcome::Accepted)
                        ++report.sentNow;
                    else if (o.out.kind == SendOutcome::Refused)
                        report.refused << row.address;
                    else if (o.out.kind == SendOutcome::Deferred)
                        deferred << row;
                }
                {
                    std::lock_guard lock(mutex);
                    reserved = want;
                }
                toSender.notify_one();
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
        // Reserved but never handed over: pending again.
        if (started < reserved)
            commit_with_retry(db, [&] {
                for (qsizetype k = started; k < reserved; ++k)
                    writer.setState(passRows[k].id, kPending, QString());
            });
        return deferred;
    };

    QVector<QueueRow> deferred = pass(rows);
    // A full mailbox may have room a little later: once more at the end of the run.
    if (!deferred.isEmpty() && report.end == RunReport::Finished)
        deferred = pass(deferred);
    for (const QueueRow &row : deferred) {
        const QString detail =
            sql::scalar(db, QStringLiteral("SELECT detail FROM send_queue_tbl WHERE queueid = ?"), {row.id}).toString();
        report.deferred.append({row.address, detail});
    }
    commit_with_retry(db, [&] { close_if_done(db, mailingid); });
    journal.remove();
    return report;
}

} // namespace sending
