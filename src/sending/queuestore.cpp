/*
 * Shared helpers for a mailing's run and for reading an interrupted one. Queue rows are read with
 * kRowColumns and queue_row, turned into a message by build_mail, and written back through
 * QueueWriter's two prepared statements. close_if_done ends a mailing once none of its rows is
 * pending, attempting or reserved. A mutex-guarded, process-wide set of keys (the database's
 * absolute path plus the mailing id) records which runs are under way. commit_with_retry repeats
 * work whose transaction fails because the database is busy.
 */
#include "sending/queuestore.h"

#include "composer/composedbody.h"
#include "core/database.h"
#include "platform/sqldb.h"
#include "sending/merge.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>

#include <chrono>
#include <mutex>
#include <thread>

namespace sending {

using namespace platform;

QStringList addresses_of(const QString &text)
{
    QStringList out;
    // Empty parts are dropped, so "a@x; ;b@y;" gives two addresses and a text of only separators
    // gives none.
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString a = part.trimmed();
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

void close_if_done(const QSqlDatabase &db, qint64 mailingid)
{
    // Only pending, attempting and reserved rows keep a mailing open; sent, refused, skipped,
    // dropped and unconfirmed rows do not.
    if (sql::count(db, QStringLiteral("SELECT count(*) FROM send_queue_tbl WHERE mailingid = ? AND state IN (?, ?, ?)"),
                   {mailingid, kPending, kAttempting, kReserved}) == 0)
        sql::exec(db, QStringLiteral("UPDATE send_mailing_tbl SET state = ? WHERE mailingid = ?"),
                  {kMailingDone, mailingid});
}

namespace {

// Mailings being sent in this process: their journal belongs to the run.
std::mutex activeMutex;
QSet<QString> &activeRuns()
{
    // Reached only under activeMutex in the code here, by runActive and ActiveRun's constructor
    // and destructor.
    static QSet<QString> runs;
    return runs;
}

QString runKey(const QSqlDatabase &db, qint64 mailingid)
{
    // The absolute path makes two connections that name the same file differently give the same
    // key; '#' keeps the path apart from the id.
    return QFileInfo(db.databaseName()).absoluteFilePath() + QLatin1Char('#') + QString::number(mailingid);
}

} // namespace

bool runActive(const QSqlDatabase &db, qint64 mailingid)
{
    std::lock_guard lock(activeMutex);
    return activeRuns().contains(runKey(db, mailingid));
}

ActiveRun::ActiveRun(const QSqlDatabase &db, qint64 mailingid) : m_key(runKey(db, mailingid))
{
    std::lock_guard lock(activeMutex);
    // The throw comes before the insert, so a second ActiveRun for a key already held leaves the
    // set as it was, and the first run's entry stays until that run's destructor removes it.
    if (activeRuns().contains(m_key))
        throw LqError(errnum::Invalid, QStringLiteral("This mailing is being sent already."), QStringLiteral("NewMail"),
                      QStringLiteral("Command1"));
    activeRuns().insert(m_key);
}

ActiveRun::~ActiveRun()
{
    std::lock_guard lock(activeMutex);
    activeRuns().remove(m_key);
}

MailingData read_mailing(const QSqlDatabase &db, qint64 mailingid)
{
    MailingData m;
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT list_mailing, matchid, html, body, account, sending_address, "
                                           "subject_field FROM send_mailing_tbl WHERE mailingid = ?"),
                            {mailingid});
    // An unknown mailing gives found false and every other field at its default; callers have to
    // check found before sending.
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

const QString kRowColumns = QStringLiteral("queueid, address, subject, first_line, token, list_unsubscribe");

QueueRow queue_row(const QSqlQuery &q)
{
    // Reads by position, so this order has to stay that of kRowColumns.
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
            q.value(3).toString(),   q.value(4).toString(), q.value(5).toString()};
}

OutgoingMail build_mail(const MailingData &m, const QueueRow &row, QString &loggedBody)
{
    OutgoingMail mail;
    // A list mailing's row holds one recipient; other rows may hold several addresses separated by
    // ';'.
    mail.to = m.list ? QStringList{row.address} : addresses_of(row.address);
    mail.subject = row.subject;
    mail.listUnsubscribe = row.listUnsubscribe;
    if (m.html) {
        loggedBody = merge_html_body(m.body, m.firstLineOn, html_text(row.firstLine), html_text(row.token));
        mail.htmlBody = loggedBody;
        mail.textBody = composer::plain_alternative(loggedBody);
    } else {
        // loggedBody is the text that logSent stores: the merged HTML for HTML mails, the merged
        // list body for plain list mails, and the mailing's body unchanged otherwise.
        loggedBody = m.list ? merge_plain_list_body(m.body, row.firstLine, row.token) : m.body;
        mail.textBody = loggedBody;
    }
    return mail;
}

LqError queryError(const QSqlQuery &q)
{
    return sql::engineError(q.lastError(), QStringLiteral("NewMail"), QStringLiteral("Command1"));
}

QueueWriter::QueueWriter(const QSqlDatabase &db) : m_mark(db), m_log(db)
{
    m_mark.prepare(QStringLiteral("UPDATE send_queue_tbl SET state = ?, detail = ? WHERE queueid = ?"));
    m_log.prepare(QStringLiteral("INSERT INTO sentitems_tbl (lqx_to, lqx_subject, lqx_sentdate, lqx_body, "
                                 "lqx_sentaccount, lqx_sentmailid, lqx_sentformat, matchid) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
}

void QueueWriter::setState(qint64 id, const QString &state, const QString &detail)
{
    // Values bind by position and must follow the statement's placeholders: state, detail,
    // queueid.
    m_mark.addBindValue(state);
    m_mark.addBindValue(detail);
    m_mark.addBindValue(id);
    if (!m_mark.exec())
        throw queryError(m_mark);
}

void QueueWriter::logSent(const MailingData &m, const QueueRow &row, const QString &body, const QString &date)
{
    // The sent mark goes first, with an empty detail; the log row then carries the mailing's
    // matchid only for list mailings and 0 otherwise.
    setState(row.id, kSent, QString());
    for (const QVariant &v :
         QVariantList{core::sql_value(row.address), core::sql_value(row.subject), date, core::sql_value(body),
                      core::sql_value(m.account), core::sql_value(m.sendingAddress), core::sql_value(m.subjectField),
                      m.list ? m.matchid : 0})
        m_log.addBindValue(v);
    if (!m_log.exec())
        throw queryError(m_log);
}

void commit_with_retry(const QSqlDatabase &db, const std::function<void()> &work, const std::function<bool()> &giveUp,
                       const std::function<void()> &undone)
{
    QElapsedTimer waited;
    waited.start();
    // Pauses double from 20 ms and stop at 1000 ms: 20, 40, 80, 160, 320, 640, 1000, 1000 and so
    // on.
    int pauseMs = 20;
    for (;;) {
        try {
            sql::Transaction tx(db);
            try {
                work();
                tx.commit();
            } catch (...) {
                if (undone)
                    undone(); // before tx rolls back
                throw;
            }
            // Reached only after a commit; an error from work or from the commit goes to the outer
            // catch.
            return;
        } catch (const LqError &e) {
            // An error that is not a busy database, or a giveUp that answers true, is rethrown at
            // once without a pause.
            if (!sql::isBusy(e.engineCode()) || (giveUp && giveUp()))
                throw;
            // The bound is checked only after a failed try. With waited at 10400 ms, the new error
            // says 10 seconds and keeps the engine code.
            if (waited.elapsed() >= kBusyBoundMs)
                throw LqError(errnum::Database,
                              QStringLiteral("The database stayed in use by another program for %1 seconds, so the "
                                             "mailing's progress could not be saved: %2")
                                  .arg(qRound(waited.elapsed() / 1000.0))
                                  .arg(e.description()),
                              e.source(), e.procedure(), e.engineCode());
        }
        // The pause comes after tx has gone out of scope, so no transaction is held while waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 1000);
    }
}

} // namespace sending
