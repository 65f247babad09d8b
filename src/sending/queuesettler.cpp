#include "sending/queuesettler.h"

#include "core/restoring/backup.h"
#include "core/restoring/damagedfile.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"
#include "sending/queuestates.h"
#include "sending/sendjournal.h"
#include "sending/sendqueue.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlQuery>
#include <QUuid>

namespace sending {

using namespace platform;

namespace {

// Mails of unread rows that the log of sent mails holds went out.
void markLoggedAsSent(const QSqlDatabase &db, const QString &unread)
{
    sql::exec(db,
              QStringLiteral("UPDATE send_queue_tbl AS q SET state = ? WHERE %1 AND q.state IN (?, ?) AND EXISTS "
                             "(SELECT 1 FROM send_mailing_tbl m JOIN sentitems_tbl s ON s.matchid = m.matchid WHERE "
                             "m.mailingid = q.mailingid AND m.list_mailing <> 0 AND m.matchid > 0 AND "
                             "lower(trim(s.lqx_to)) = lower(trim(q.address)))")
                  .arg(unread),
              {kSent, kPending, kReserved});
}

// Unread rows still to go that neither the log nor a journal told about may have gone
// since the backup: they are put in doubt, so that the user is asked before they go
// again. A mail the server deferred is not: it was not taken, and where the log of sent
// mails is whole, a later run that sent it would have logged it. Returns what the user
// is told.
QStringList putUnreadInDoubt(const QSqlDatabase &db, const QString &unread, const core::UnreadRows &rows, bool logWhole)
{
    QStringList lines;
    // (a pending row with a detail is a deferral)
    const QString inDoubt = QStringLiteral("%1 AND (q.state = ? OR (q.state = ? AND (? = 0 OR ifnull(q.detail, '') = "
                                           "'')))")
                                .arg(unread);
    const QVariantList states{kReserved, kPending, logWhole ? 1 : 0};
    QSqlQuery q = sql::exec(db,
                            QStringLiteral("SELECT m.created, count(*) FROM send_queue_tbl q JOIN send_mailing_tbl m "
                                           "ON m.mailingid = q.mailingid WHERE %1 GROUP BY q.mailingid ORDER BY "
                                           "q.mailingid")
                                .arg(inDoubt),
                            states);
    while (q.next()) {
        const QDateTime begun = QDateTime::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        lines << QStringLiteral("The mailing begun %1: %2 of its mails may already have gone out; you will be "
                                "asked before they are sent again.")
                     .arg(QLocale().toString(begun, QLocale::ShortFormat))
                     .arg(q.value(1).toLongLong());
    }
    q.finish();
    sql::exec(db, QStringLiteral("UPDATE send_queue_tbl AS q SET state = ? WHERE %1").arg(inDoubt),
              QVariantList{kAttempting} + states);
    if (const QString n = rows.howMany(); !n.isEmpty())
        lines << QStringLiteral("Mailings begun since the backup: %1 of their mails could not be read; they are "
                                "not sent.")
                     .arg(n);
    return lines;
}

// Whether anything of the replaced database's copy can be read: of a file that gives
// nothing, no table tells what it lost.
bool anythingReadable(const QString &keptCopy)
{
    try {
        const core::DamagedFile file(keptCopy);
        return true;
    } catch (const LqError &) {
        return false;
    }
}

// Mails still to go of a mailing whose own row could not be read: nothing sends them.
QString queueWithoutMailing(const QSqlDatabase &db)
{
    const qint64 n = sql::count(db,
                                QStringLiteral("SELECT count(*) FROM send_queue_tbl q WHERE q.state IN (?, ?, ?) AND "
                                               "NOT EXISTS (SELECT 1 FROM send_mailing_tbl m WHERE m.mailingid = "
                                               "q.mailingid)"),
                                {kPending, kReserved, kAttempting});
    return n == 0 ? QString()
                  : QStringLiteral("A mailing begun since the backup could not be read: %1 of its mails are not "
                                   "sent.")
                        .arg(n);
}

// A mailing's journal holds what its last run did that the database may not yet know:
// it is played into the replaced database before that is kept and carried over, and
// what could not be played there is played into the restored file's rows of the mailing.
class QueueSettler : public core::RestoreSettler {
public:
    void settleReplaced(const QString &databaseFile) override
    {
        try {
            recover_interrupted_runs(databaseFile);
        } catch (const LqError &e) {
            m_unplayed = e.description();
        }
    }

    QStringList settleRestored(const core::CarriedFacts &facts) override
    {
        const QString connection = QStringLiteral("queue_settle_") + QUuid::createUuid().toString(QUuid::Id128);
        QStringList lines;
        try {
            {
                QSqlDatabase db = sql::openSqlite(facts.restoredFile, connection);
                lines = settle(db, facts);
                db.close();
            }
            QSqlDatabase::removeDatabase(connection);
        } catch (...) {
            QSqlDatabase::removeDatabase(connection);
            throw;
        }
        return lines;
    }

private:
    QStringList settle(const QSqlDatabase &db, const core::CarriedFacts &facts) const
    {
        QStringList lines;
        const bool queue = sql::tableExists(db, QStringLiteral("send_queue_tbl")) &&
                           sql::tableExists(db, QStringLiteral("send_mailing_tbl"));
        const auto unreadRows = facts.unread.constFind(QStringLiteral("send_queue_tbl"));
        const QString unread = queue && unreadRows != facts.unread.constEnd()
                                   ? core::spans_condition(unreadRows->spans, QStringLiteral("q.queueid"))
                                   : QString();
        // Before the journals: a mail the log holds is not logged again by them.
        if (!unread.isEmpty()) {
            sql::Transaction tx(db);
            markLoggedAsSent(db, unread);
            tx.commit();
        }
        // Journals the replaced database could not take: what they know of each mail
        // holds for the mailing's rows here (the journal's token tells it is the same).
        bool unplayed = false;
        const QMap<qint64, QString> journals = SendJournal::filesBeside(facts.replacedFile);
        for (auto it = journals.cbegin(); it != journals.cend(); ++it) {
            if (!queue || !play_journal_into(db, it.key(), it.value()))
                unplayed = true;
        }
        if (unplayed && !m_unplayed.isEmpty())
            lines << m_unplayed + QStringLiteral(" It is kept beside the copy of the replaced database.");
        if (!queue)
            return lines;
        sql::Transaction tx(db);
        if (!unread.isEmpty()) {
            // Every entry of the replaced log is in the restored file's: none was lost, or
            // those lost are there.
            const auto log = facts.unread.constFind(QStringLiteral("sentitems_tbl"));
            const bool logWhole =
                log == facts.unread.constEnd() || (log->missing == 0 && anythingReadable(facts.keptCopy));
            lines << putUnreadInDoubt(db, unread, *unreadRows, logWhole);
        }
        if (!facts.replacedSound) {
            if (const QString text = queueWithoutMailing(db); !text.isEmpty())
                lines << text;
        }
        tx.commit();
        return lines;
    }

    QString m_unplayed; // why the journals could not be played into the replaced database
};

} // namespace

void register_queue_settler()
{
    core::add_restore_settler(QStringLiteral("send queue"), [] { return std::make_unique<QueueSettler>(); });
}

} // namespace sending
