#pragma once

#include "sending/queuestore.h"
#include "sending/sendqueue.h"

#include <QSqlDatabase>
#include <QVector>
#include <functional>
#include <memory>
#include <stop_token>

namespace sending {

class SendJournal;
struct OwnCommit;

// One run over the pending mails of a mailing: what run_mailing does. Three roles,
// each on a thread of its own, meet in a Pass:
//  - composing turns queue rows into messages ahead of the connection;
//  - handing over gives each composed mail to the SMTP connection once its row is
//    committed "reserved", noting the hand-over and the server's reply in the
//    journal before anything else; a mail of a list whose address is blocked by then
//    (looked at as the mail begins and again just before its last bytes) is skipped
//    instead, without its end;
//  - committing, on the caller's thread, reserves rows ahead of the connection and
//    commits the outcomes with their sentitems_tbl rows in batches.
// Composed mails flow from composing to handing over, outcomes from handing over to
// committing, reservations from committing to handing over.
//
// How Stop (the flag run_mailing is given) reaches each role:
//  - handing over looks at it before each mail and ends there;
//  - committing looks at it at each of its waits (a tenth of a second at most):
//    it reserves no more, commits what came and, when the mail on the connection
//    has not ended shortly after Stop, breaks its transfer off
//    (its stop, which refuses every later mail too), whatever the server does. That mail is then pending
//    again when its last bytes had not gone, else in doubt;
//  - a wait for a database held by another connection gives up;
//  - composing ends when handing over has ended.
// Every way out puts the rows reserved ahead but never handed over back to pending.
// When the program ends (ending, asked with Stop) neither the reading of a killed run's
// journal nor the run's last commits wait for a database held elsewhere: the journal
// keeps what they would have written, as after a kill.
class MailingRun {
public:
    MailingRun(const QSqlDatabase &db, qint64 mailingid, platform::SmtpSender &sender, const Progress &progress,
               std::stop_token stop, std::stop_token ending = {});
    ~MailingRun();
    MailingRun(const MailingRun &) = delete;
    MailingRun &operator=(const MailingRun &) = delete;

    RunReport run();

private:
    struct Composed;
    struct Pass;
    // One pass over some rows; returns the rows the server deferred.
    QVector<QueueRow> pass(const QVector<QueueRow> &rows);
    void compose(Pass &p);
    void handOver(Pass &p);
    void commit(Pass &p);
    // Commits the outcomes that came and reserves rows ahead of the connection.
    void commitOnce(Pass &p);
    // Once committing is over, ends the other two roles and waits for handing over,
    // breaking its transfer off when Stop is asked.
    void finish(Pass &p);
    // mayEnd runs just before the mail's last bytes; false holds them back.
    platform::SendOutcome deliver(const QueueRow &row, const Composed &c, const std::function<bool()> &mayEnd);
    bool stopAsked() const { return m_stop.stop_requested(); }
    bool endingAsked() const { return m_ending.stop_requested(); }

    QSqlDatabase m_db;
    qint64 m_mailingid;
    platform::SmtpSender &m_sender;
    Progress m_progress;
    std::stop_token m_stop;
    std::stop_token m_ending;
    // Breaks off the mail on the connection, from the committer, and refuses every later one.
    std::stop_source m_breakOff;
    // The committer's own commit, for the look at the blocked list.
    std::unique_ptr<OwnCommit> m_ownCommit;

    MailingData m_mailing;
    std::unique_ptr<SendJournal> m_journal;
    std::unique_ptr<platform::MessageComposer> m_composer;
    std::unique_ptr<QueueWriter> m_writer;
    RunReport m_report;
    int m_total = 0;
    int m_dealt = 0; // sent, refused or skipped; handing over counts on
};

} // namespace sending
