#include "sending/mailingrun.h"

#include "core/addresskey.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "sending/sendjournal.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace sending {

using namespace platform;

namespace {

// Rows committed "reserved" ahead of the connection: enough that the connection
// seldom waits for a commit, few enough that a restart of the machine asks about
// few mails.
constexpr qsizetype kReserveAhead = 256;
// Outcomes that make a commit of their own, and the longest wait for more.
constexpr qsizetype kCommitBatch = 128;
constexpr auto kCommitEvery = std::chrono::milliseconds(100);
// Mails composed ahead of the connection.
constexpr qsizetype kComposeAhead = 64;
// After Stop, the mail on the connection may still end as usual for this long; then
// its transfer is broken off, so that Stop acts whatever the server does.
constexpr qint64 kStopGraceMs = 500;

struct Outcome {
    qsizetype index;
    SendOutcome out;
    QString body;
    QString date;
    bool skipped = false; // blocked when its turn came: never handed over
};

QString stateOf(SendOutcome::Kind kind)
{
    switch (kind) {
    case SendOutcome::Accepted:
        return kSent;
    case SendOutcome::Refused:
        return kRefused;
    case SendOutcome::Unknown:
        return kAttempting;
    case SendOutcome::Deferred:
    case SendOutcome::Failed:
        break;
    }
    return kPending;
}

// What a row keeps of its outcome: the reason of a refusal and the server's reply to
// a deferral. A pending row with a detail is thus one the server deferred.
QString detailOf(const SendOutcome &out)
{
    return out.kind == SendOutcome::Refused || out.kind == SendOutcome::Deferred ? out.text : QString();
}

// The database file as the connection holds it open.
sqlite3_file *databaseFile(sqlite3 *connection)
{
    sqlite3_file *file = nullptr;
    if (!connection || sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return nullptr;
    return file;
}

// The database file's change counter (its header, offset 24), read through SQLite's own
// file. Every commit raises it by one; read without a lock it may show a commit on its way,
// which may yet be undone, so such a reading only tells whether to look. nullopt where the
// file does not keep it so (a WAL file).
std::optional<quint32> fileChangeCounter(sqlite3_file *file)
{
    if (!file)
        return std::nullopt;
    unsigned char header[28];
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK || header[18] != 1 || header[19] != 1)
        return std::nullopt;
    return quint32(header[24]) << 24 | quint32(header[25]) << 16 | quint32(header[26]) << 8 | quint32(header[27]);
}

// One whole number a statement gives; nullopt when there is none (its table gone).
std::optional<qint64> numberOf(sqlite3 *connection, const QByteArray &statement)
{
    sqlite3_stmt *stmt = nullptr;
    std::optional<qint64> value;
    if (sqlite3_prepare_v2(connection, statement.constData(), int(statement.size()), &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

const QByteArray &countStatement()
{
    static const QByteArray statement = core::BlockedAddresses::changeCountQuery().toUtf8();
    return statement;
}

} // namespace

// The committer's commit as it began, read under the write lock its transaction holds from
// its start: no other writer commits until it is done or undone. It raises the file's change
// counter by one and changes neither the blocked list nor the schema.
struct OwnCommit {
    struct Mark {
        bool began = false;
        bool done = false;
        quint32 from = 0;   // the file's change counter
        qint64 count = -1;  // the blocked list's change count; -1 when there is none
        qint64 schema = -1; // the schema cookie
        quint64 turn = 0;   // one more at every change of the mark
    };
    Mark get() const
    {
        std::lock_guard lock(mutex);
        return mark;
    }
    void set(const Mark &m)
    {
        {
            std::lock_guard lock(mutex);
            const quint64 turn = mark.turn + 1;
            mark = m;
            mark.turn = turn;
        }
        changed.notify_all();
    }
    // Waits until the mark is no longer m (a commit on its way is done or undone by then), or
    // stop is asked.
    void waitPast(const Mark &m, const std::stop_token &stop) const
    {
        std::unique_lock lock(mutex);
        while (mark.turn == m.turn && !stop.stop_requested())
            changed.wait_for(lock, std::chrono::milliseconds(50));
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Mark mark;
};

namespace {

// The blocked list as it stands when each mail is handed over: someone may unsubscribe
// (a reply the automatic fetch honours, Block) while a run to a slow server goes on for
// hours. Read on the handing-over thread through a connection of its own, and read again
// only when the list changed: the file changes with every commit of the run's own
// bookkeeping, the list's change count only with the list. What is taken as seen is what
// was read under one lock with the count: the file's change counter read without a lock
// only tells whether to look. A look between commits takes no lock, and none costs more
// for a longer list.
class BlockedWatch {
public:
    BlockedWatch(const QString &path, const std::stop_token *stop, const OwnCommit *ownCommit)
        : m_path(path), m_name(QStringLiteral("blocked-") + QUuid::createUuid().toString(QUuid::Id128)), m_stop(stop),
          m_ownCommit(ownCommit)
    {
    }
    ~BlockedWatch()
    {
        if (!m_opened)
            return;
        m_count = QSqlQuery();
        m_schema = QSqlQuery();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    BlockedWatch(const BlockedWatch &) = delete;
    BlockedWatch &operator=(const BlockedWatch &) = delete;

    // Throws LqError when the list cannot be read.
    bool blocked(const QString &address)
    {
        if (!m_ready)
            open();
        if (m_read) {
            // The file read without a lock only tells whether to look again. The run's own
            // commit is taken before it: one done by then ended before what the file shows.
            const OwnCommit::Mark own = m_ownCommit->get();
            const std::optional<quint32> file = fileChangeCounter(m_file);
            if (file && (file == m_seen.file || onlyOwnCommit(own, *file)))
                return m_list.contains(address);
        }
        look();
        return m_list.contains(address);
    }

private:
    struct Seen {
        std::optional<quint32> file;
        qint64 count = -1;
        qint64 schema = -1;
    };

    // Whether the file shows nothing since the last look but the run's own commit, which
    // began where the look left off: what it read under its lock as it began (the change
    // counter, the count, the schema) is what the look read under its own. Taken as seen
    // is where that commit ends once it was done before the file was read. One still on its
    // way is waited for, as a failed one may give the database up before its mark is taken
    // back; the file read before the wait is then old news (another writer, or a Save that
    // waited behind that commit, may commit the moment it ends), so the look reads again.
    bool onlyOwnCommit(const OwnCommit::Mark &own, quint32 file)
    {
        if (!own.began || own.from != m_seen.file || own.count < 0 || own.count != m_seen.count ||
            own.schema != m_seen.schema || file != quint32(own.from + 1))
            return false;
        if (!own.done) {
            m_ownCommit->waitPast(own, *m_stop);
            return false;
        }
        m_seen.file = file;
        return true;
    }

    void open()
    {
        m_opened = true;
        const QSqlDatabase db = sql::openSqlite(m_path, m_name);
        sql::setBreakableBusyWait(db, m_stop);
        m_file = databaseFile(sql::sqliteHandle(db));
        try {
            core::BlockedAddresses::ensureChangeCount(db);
        } catch (const LqError &) {
            // Without the count the list is read again whenever the file changed.
            if (m_stop->stop_requested())
                throw;
        }
        m_schema = sql::prepare(db, QStringLiteral("PRAGMA schema_version"));
        m_ready = true;
    }

    // The file's change counter, the schema, the list's change count and, where the count
    // moved, the list, all in one read transaction.
    void look()
    {
        const QSqlDatabase db = QSqlDatabase::database(m_name, false);
        const bool wasRead = m_read;
        m_read = false; // until this look is whole
        sql::Transaction read(db, sql::Transaction::Lock::Deferred);
        // The first read takes the lock, and rolls back what a writer killed mid-commit left.
        sql::run(m_schema);
        const qint64 schema = m_schema.next() ? m_schema.value(0).toLongLong() : -1;
        m_schema.finish();
        const std::optional<quint32> file = fileChangeCounter(m_file);
        const bool schemaMoved = schema < 0 || schema != m_seen.schema;
        if (schemaMoved) {
            // The count's triggers dropped (and perhaps made again) move the schema cookie;
            // what changed meanwhile moved no count.
            m_counted = core::BlockedAddresses::hasChangeCount(db);
            if (m_counted && !m_count.isValid())
                m_count = sql::prepare(db, core::BlockedAddresses::changeCountQuery());
        }
        const qint64 count = m_counted ? countOf() : -1;
        if (!wasRead || schemaMoved || count < 0 || count != m_seen.count)
            m_list.reload(db);
        read.commit();
        m_seen = {file, count, schema};
        m_read = true;
    }

    qint64 countOf()
    {
        sql::run(m_count);
        // No count (its row deleted): the list is read at every change of the file.
        const qint64 value = m_count.next() && !m_count.value(0).isNull() ? m_count.value(0).toLongLong() : -1;
        m_count.finish();
        return value;
    }

    QString m_path;
    QString m_name;
    const std::stop_token *m_stop;
    const OwnCommit *m_ownCommit;
    sqlite3_file *m_file = nullptr; // the connection's own, for its change counter
    bool m_opened = false;
    bool m_ready = false;
    bool m_counted = false; // the count and its triggers are there
    bool m_read = false;    // the list was read, and m_seen is what it was read with
    QSqlQuery m_schema;
    QSqlQuery m_count;
    Seen m_seen;
    core::BlockedAddresses m_list;
};

} // namespace

struct MailingRun::Composed {
    PreparedMail mail;
    QString loggedBody;
    QString error; // the mail could not be composed
    int errorNumber = 0;
    bool refused = false; // ...because its address is not one a mail can go to
};

// What the three roles of one pass share, under its mutex.
struct MailingRun::Pass {
    Pass(const QVector<QueueRow> &r, const QString &path) : rows(r), databasePath(path) {}
    const QVector<QueueRow> &rows;
    const QString databasePath; // for the handing over's look at the blocked list
    std::mutex mutex;
    // Each role is woken only when it can go on: a wake-up per mail for every role
    // costs the server on the same machine more than it saves.
    std::condition_variable toComposer, toHandOver, toCommitter;
    std::deque<Composed> composed; // rows [started, started + composed.size())
    std::deque<Outcome> outcomes;  // replies not committed yet
    qsizetype reserved = 0;        // rows [0, reserved) are committed reserved (or done)
    qsizetype started = 0;         // rows [0, started) went to the connection
    bool delivering = false;       // a mail is on the connection now
    bool handOverDone = false;
    bool abort = false; // committing failed: the others end
    QElapsedTimer sinceStop;
    // How handing over ended: Finished when it came past the last row.
    RunReport::End end = RunReport::Finished;
    QString failedAddress;
    SendOutcome failed;
    QVector<QueueRow> deferred; // committed as deferred
};

MailingRun::MailingRun(const QSqlDatabase &db, qint64 mailingid, SmtpSender &sender, const Progress &progress,
                       std::stop_token stop, std::stop_token ending)
    : m_db(db), m_mailingid(mailingid), m_sender(sender), m_progress(progress), m_stop(std::move(stop)),
      m_ending(std::move(ending)), m_ownCommit(std::make_unique<OwnCommit>())
{
}

MailingRun::~MailingRun() = default;

RunReport MailingRun::run()
{
    recover_interrupted_run(m_db, m_mailingid, [this] { return endingAsked(); });
    const ActiveRun active(m_db, m_mailingid);
    m_mailing = read_mailing(m_db, m_mailingid);
    if (!m_mailing.found)
        return m_report;
    const QueueState at = queue_state(m_db, m_mailingid);
    m_total = at.total;
    m_dealt = at.sent + at.refused + at.skipped;

    QVector<QueueRow> rows;
    {
        QSqlQuery q =
            sql::exec(m_db,
                      QStringLiteral("SELECT ") + kRowColumns +
                          QStringLiteral(" FROM send_queue_tbl WHERE mailingid = ? AND state = ? ORDER BY pos"),
                      {m_mailingid, kPending});
        while (q.next())
            rows.append(queue_row(q));
    }
    if (rows.isEmpty()) {
        close_if_done(m_db, m_mailingid);
        return m_report;
    }

    m_journal = std::make_unique<SendJournal>(m_db, m_mailingid);
    if (!m_journal->open())
        throw LqError(errnum::File, m_journal->error(), QStringLiteral("NewMail"), QStringLiteral("Command1"));
    try {
        m_composer = std::make_unique<MessageComposer>(m_sender.config());
    } catch (const LqError &e) {
        m_journal->remove();
        m_report.end = RunReport::Failed;
        m_report.failedAddress = rows.first().address;
        m_report.outcome.kind = SendOutcome::Failed;
        m_report.outcome.text = e.description();
        m_report.outcome.number = e.number();
        return m_report;
    }
    m_writer = std::make_unique<QueueWriter>(m_db);

    QVector<QueueRow> deferred = pass(rows);
    // A full mailbox may have room a little later: once more at the end of the run.
    if (!deferred.isEmpty() && m_report.end == RunReport::Finished)
        deferred = pass(deferred);
    for (const QueueRow &row : deferred) {
        const QString detail =
            sql::scalar(m_db, QStringLiteral("SELECT detail FROM send_queue_tbl WHERE queueid = ?"), {row.id})
                .toString();
        m_report.deferred.append({row.address, detail});
    }
    commit_with_retry(
        m_db, [&] { close_if_done(m_db, m_mailingid); }, [this] { return endingAsked(); });
    m_journal->remove();
    return m_report;
}

QVector<QueueRow> MailingRun::pass(const QVector<QueueRow> &rows)
{
    Pass p(rows, m_db.databaseName());
    std::thread composing([&] { compose(p); });
    std::thread handing([&] { handOver(p); });
    try {
        commit(p);
    } catch (...) {
        finish(p);
        handing.join();
        composing.join();
        throw;
    }
    finish(p);
    handing.join();
    composing.join();
    // Reserved but never handed over: pending again.
    if (p.started < p.reserved)
        commit_with_retry(
            m_db,
            [&] {
                for (qsizetype k = p.started; k < p.reserved; ++k)
                    m_writer->setState(rows[k].id, kPending, QString());
            },
            [this] { return endingAsked(); });
    if (p.end != RunReport::Finished) {
        m_report.end = p.end;
        m_report.failedAddress = p.failedAddress;
        m_report.outcome = p.failed;
    }
    return p.deferred;
}

void MailingRun::compose(Pass &p)
{
    for (qsizetype i = 0; i < p.rows.size(); ++i) {
        Composed c;
        try {
            c.mail = m_composer->prepare(build_mail(m_mailing, p.rows[i], c.loggedBody));
        } catch (const LqError &e) {
            c.error = e.description();
            c.errorNumber = e.number();
            c.refused = e.number() == errnum::UnknownRecipient;
        }
        std::unique_lock lock(p.mutex);
        // A full queue is topped up once half of it went: fewer wake-ups.
        if (qsizetype(p.composed.size()) >= kComposeAhead)
            p.toComposer.wait(
                lock, [&] { return qsizetype(p.composed.size()) <= kComposeAhead / 2 || p.abort || p.handOverDone; });
        if (p.abort || p.handOverDone)
            return;
        p.composed.push_back(std::move(c));
        if (p.composed.size() == 1)
            p.toHandOver.notify_one();
    }
}

SendOutcome MailingRun::deliver(const QueueRow &row, const Composed &c, const std::function<bool()> &mayEnd)
{
    SendOutcome out;
    if (!c.error.isEmpty()) {
        // An address the sender will not take is this recipient's alone: the others go on.
        out.kind = c.refused ? SendOutcome::Refused : SendOutcome::Failed;
        out.text = c.error;
        out.number = c.errorNumber;
        return out;
    }
    bool journalFailed = false;
    out = m_sender.deliverPrepared(
        c.mail,
        [&] {
            if (mayEnd && !mayEnd())
                return false;
            journalFailed = !m_journal->handingOver(row.id);
            return !journalFailed;
        },
        m_breakOff.get_token());
    if (journalFailed) {
        out.kind = SendOutcome::Failed;
        out.number = errnum::File;
        out.text = m_journal->error();
    }
    return out;
}

void MailingRun::handOver(Pass &p)
{
    // The send date's text changes once a second: made again only then.
    qint64 dateSecs = -1;
    QString dateText;
    // Single mails go to the addresses typed, blocked or not.
    std::optional<BlockedWatch> watch;
    if (m_mailing.list)
        watch.emplace(p.databasePath, &m_stop, m_ownCommit.get());
    for (qsizetype i = 0; i < p.rows.size(); ++i) {
        Composed c;
        {
            std::unique_lock lock(p.mutex);
            // The stop flag is set without a notification: look again now and then.
            while (!((i < p.reserved && !p.composed.empty()) || p.abort || stopAsked()))
                p.toHandOver.wait_for(lock, std::chrono::milliseconds(50));
            if (p.abort || stopAsked()) {
                p.end = RunReport::Stopped;
                break;
            }
            c = std::move(p.composed.front());
            p.composed.pop_front();
            p.started = i + 1;
            p.delivering = true;
            if (qsizetype(p.composed.size()) == kComposeAhead / 2)
                p.toComposer.notify_one();
            if (p.reserved < p.rows.size() && p.reserved - p.started < kReserveAhead / 2)
                p.toCommitter.notify_one();
        }
        if (m_progress)
            m_progress(m_dealt + 1, m_total);
        const QueueRow &row = p.rows[i];
        SendOutcome out;
        bool skipped = false;
        bool unchecked = false;
        // True when the mail may not go: its address is blocked, or that cannot be told.
        const auto heldBack = [&] {
            if (!watch)
                return false;
            try {
                skipped = watch->blocked(row.address);
            } catch (const LqError &e) {
                // Not knowing whether the address is blocked, the mail does not go.
                unchecked = true;
                out = {SendOutcome::Failed, 0,
                       QStringLiteral("The list of unsubscribed addresses could not be read: %1").arg(e.description()),
                       e.number()};
            }
            return skipped || unchecked;
        };
        // Looked at before the mail begins and again just before its last bytes: a slow
        // server may hold its greeting or a reply for long meanwhile. Ended there, the
        // mail never reaches the server whole.
        if (!heldBack()) {
            const SendOutcome delivered = deliver(row, c, [&] { return !heldBack(); });
            if (skipped)
                out = {};
            else if (!unchecked)
                out = delivered;
        }
        if (const qint64 secs = Clock::secsSinceEpoch(); secs != dateSecs) {
            dateSecs = secs;
            dateText = core::sent_date_text(Clock::now());
        }
        const QString &date = dateText;
        const bool noted = skipped ? m_journal->outcome(row.id, kSkipped, date, QString())
                                   : m_journal->outcome(row.id, stateOf(out.kind), date, detailOf(out));
        {
            std::lock_guard lock(p.mutex);
            p.delivering = false;
            p.outcomes.push_back({i, out, c.loggedBody, date, skipped});
            if (qsizetype(p.outcomes.size()) >= kCommitBatch)
                p.toCommitter.notify_one();
        }
        if (!noted && out.kind != SendOutcome::Failed && out.kind != SendOutcome::Unknown) {
            // Without the journal a crash could not tell what went: stop here.
            p.end = RunReport::Failed;
            p.failedAddress = row.address;
            p.failed = {SendOutcome::Failed, 0, m_journal->error(), errnum::File};
            break;
        }
        if (skipped || out.kind == SendOutcome::Accepted || out.kind == SendOutcome::Refused) {
            ++m_dealt;
            continue;
        }
        if (out.kind == SendOutcome::Deferred)
            continue;
        // Broken off by Stop: pending again, or in doubt; the user asked for it, so
        // the run ends as stopped, not failed.
        if ((m_breakOff.stop_requested() || unchecked) && stopAsked())
            p.end = RunReport::Stopped;
        else
            p.end = out.kind == SendOutcome::Failed ? RunReport::Failed : RunReport::InDoubt;
        p.failedAddress = row.address;
        p.failed = out;
        break;
    }
    {
        std::lock_guard lock(p.mutex);
        p.handOverDone = true;
    }
    p.toComposer.notify_all();
    p.toCommitter.notify_all();
}

void MailingRun::commit(Pass &p)
{
    for (bool first = true;; first = false) {
        bool breakOff = false;
        {
            std::unique_lock lock(p.mutex);
            auto reserveMore = [&] {
                return !p.handOverDone && !stopAsked() && p.reserved < p.rows.size() &&
                       p.reserved - p.started < kReserveAhead / 2;
            };
            // Outcomes gather into larger commits while the connection has rows
            // reserved ahead; the journal holds them meanwhile.
            if (!first)
                p.toCommitter.wait_for(lock, kCommitEvery, [&] {
                    return p.handOverDone || qsizetype(p.outcomes.size()) >= kCommitBatch || reserveMore();
                });
            if (stopAsked() && !p.sinceStop.isValid())
                p.sinceStop.start();
            breakOff = p.delivering && p.sinceStop.isValid() && p.sinceStop.hasExpired(kStopGraceMs);
            if (p.outcomes.empty() && p.handOverDone)
                break;
            if (p.outcomes.empty() && !reserveMore()) {
                lock.unlock();
                if (breakOff)
                    m_breakOff.request_stop();
                continue;
            }
        }
        if (breakOff)
            m_breakOff.request_stop();
        commitOnce(p);
    }
}

void MailingRun::commitOnce(Pass &p)
{
    std::deque<Outcome> taken;
    qsizetype want = p.reserved;
    sqlite3 *connection = sql::sqliteHandle(m_db);
    OwnCommit::Mark own;
    // Outcomes that arrive while the database is held join the next try.
    commit_with_retry(
        m_db,
        [&] {
            // Read before anything is written, under the write lock the transaction began
            // with: the look at the blocked list need not read the database for this commit.
            OwnCommit::Mark began;
            if (const std::optional<quint32> from = fileChangeCounter(databaseFile(connection))) {
                began.began = true;
                began.from = *from;
                began.schema = numberOf(connection, QByteArrayLiteral("PRAGMA schema_version")).value_or(-1);
                began.count = numberOf(connection, countStatement()).value_or(-1);
            }
            const sqlite3_int64 changesBefore = connection ? sqlite3_total_changes64(connection) : 0;
            {
                std::lock_guard lock(p.mutex);
                while (!p.outcomes.empty()) {
                    taken.push_back(std::move(p.outcomes.front()));
                    p.outcomes.pop_front();
                }
                want = p.handOverDone || stopAsked() ? p.reserved : std::min(p.rows.size(), p.started + kReserveAhead);
            }
            for (const Outcome &o : taken) {
                const QueueRow &row = p.rows[o.index];
                if (o.skipped)
                    m_writer->setState(row.id, kSkipped, QString());
                else if (o.out.kind == SendOutcome::Accepted)
                    m_writer->logSent(m_mailing, row, o.body, o.date);
                else
                    m_writer->setState(row.id, stateOf(o.out.kind), detailOf(o.out));
            }
            for (qsizetype k = p.reserved; k < want; ++k)
                m_writer->setState(p.rows[k].id, kReserved, QString());
            // What changed is committed in one step that raises the file's change counter by one.
            if (began.began && sqlite3_total_changes64(connection) != changesBefore) {
                own = began;
                m_ownCommit->set(own);
            }
        },
        [this] { return stopAsked(); },
        [&] {
            own = {};
            m_ownCommit->set(own);
        });
    if (own.began) {
        own.done = true;
        m_ownCommit->set(own);
    }
    for (const Outcome &o : taken) {
        const QueueRow &row = p.rows[o.index];
        if (o.skipped)
            m_report.skipped << row.address;
        else if (o.out.kind == SendOutcome::Accepted)
            ++m_report.sentNow;
        else if (o.out.kind == SendOutcome::Refused)
            m_report.refused << row.address;
        else if (o.out.kind == SendOutcome::Deferred)
            p.deferred << row;
    }
    {
        std::lock_guard lock(p.mutex);
        p.reserved = want;
    }
    p.toHandOver.notify_one();
}

void MailingRun::finish(Pass &p)
{
    {
        std::lock_guard lock(p.mutex);
        p.abort = true;
    }
    p.toComposer.notify_all();
    p.toHandOver.notify_all();
    // Committing is over (at its end, or failed): the mail on the connection ends as
    // usual, unless Stop is asked meanwhile.
    std::unique_lock lock(p.mutex);
    while (!p.handOverDone) {
        if (p.delivering && stopAsked()) {
            lock.unlock();
            m_breakOff.request_stop();
            lock.lock();
        }
        p.toCommitter.wait_for(lock, kCommitEvery, [&] { return p.handOverDone; });
    }
}

} // namespace sending
