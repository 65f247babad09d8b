#pragma once

#include "platform/mailsender.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>
#include <stop_token>

namespace sending {

// One recipient as the window lists it, with the merged pieces of its mail.
struct MailingRow {
    QString address;   // the row's text (one address; a single mail's whole typed text)
    QString subject;   // the merged subject
    QString firstLine; // the merged first line (list mailings)
};

// Everything a mailing needs, read once when Send is first clicked.
struct MailingSpec {
    bool list = true; // a list mailing; otherwise a single mail
    bool html = false;
    // The composed body: the HTML file, the plain body, or for a plain single
    // mail the previewed text with its token already in place.
    QString body;
    bool firstLineOn = false;
    QString account;         // mail_account_query
    QString table;           // the mailing's contact table: its account, known by its id, sends it
    QString subject_field;   // logged as lqx_sentformat
    QStringList matchValues; // from_dt .. fval4 of the mailing's match_tbl row
    QVector<MailingRow> rows;
};

// Rows whose address the sender would not take: the user corrects them first.
QVector<int> rows_needing_correction(const MailingSpec &spec);

// Writes, in one transaction, the list mailing's match_tbl row and the send queue
// (the merge inputs and one pending row per recipient in list order, each with
// its token and List-Unsubscribe). fromAddress is where replies go. Returns the
// mailing's id.
// The mailing keeps fromAddress (and fromName) as its From to its end.
qint64 prepare_mailing(const QSqlDatabase &db, const MailingSpec &spec, const QString &fromAddress,
                       const QString &fromName = {});

// The From a mailing began with; of a mailing of an earlier release, the address its
// mails' unsubscribe header names (empty when none).
struct MailingFrom {
    QString address;
    QString name;
    bool nameKept = true; // false: begun by an earlier release, which kept neither
};
MailingFrom mailing_from(const QSqlDatabase &db, qint64 mailingid);
// The sender configuration a run of the mailing uses: the Mail Settings' server with the
// From the mailing began with, so that every mail of it comes from the address its
// unsubscribe header names.
platform::MailClientConfig config_for_mailing(const QSqlDatabase &db, qint64 mailingid,
                                              platform::MailClientConfig config);

// A mail's states in send_queue_tbl: pending, reserved (committed ahead of the
// sending, never handed over: pending again at every way out of a run), attempting
// (handed over, the reply unknown: in doubt), sent, refused, skipped, dropped (never
// handed over), unconfirmed (in doubt and not sent again: it may have gone).
struct QueueState {
    qint64 mailingid = 0;
    bool list = true;
    qint64 matchid = 0;
    int total = 0;
    int sent = 0;
    int refused = 0;
    int skipped = 0;     // dropped and unconfirmed ones included
    int attempting = 0;  // in doubt: the mail may have gone
    int pending = 0;     // reserved ones included
    int deferred = 0;    // of the pending ones: put off by the server (4xx)
    QString fromAddress; // the From it began with and keeps ("" for an earlier release's)
};
QueueState queue_state(const QSqlDatabase &db, qint64 mailingid);
// Mailings begun and not finished, oldest first.
QVector<QueueState> unfinished_mailings(const QSqlDatabase &db);

// Marks pending recipients blocked since the list was made as skipped (list
// mailings only); returns how many. A run looks again as each mail's turn comes.
int skip_unsubscribed(const QSqlDatabase &db, qint64 mailingid);
// The addresses of mails left attempting.
QStringList mails_in_doubt(const QSqlDatabase &db, qint64 mailingid);
// Every recipient of the mailing the server refused, in list order, whichever run it was.
QStringList refused_mails(const QSqlDatabase &db, qint64 mailingid);
// Puts into the database what the journal of a run that did not end (a killed
// process, a power loss) knows: outcomes not yet committed, the one mail handed
// over without a reply (in doubt), rows reserved but never handed over (pending).
// Every reading of a mailing's state above does this first. A database held elsewhere
// is waited for, until giveUp answers true (the program ends): the journal then stays.
void recover_interrupted_run(const QSqlDatabase &db, qint64 mailingid, const std::function<bool()> &giveUp = {});
// Plays the journals left beside a database file into it (runs that did not end and
// were never read since). Throws what it cannot play; the journal then stays.
void recover_interrupted_runs(const QString &databaseFile);
// Plays a journal kept under another name into the mailing of that number in db, when
// it is that mailing's; the file stays as it is. Returns whether it was played.
bool play_journal_into(const QSqlDatabase &db, qint64 mailingid, const QString &journalFile);
// Send them again (pending; not to who unsubscribed meanwhile) or not (given up on).
void resolve_doubt(const QSqlDatabase &db, qint64 mailingid, bool sendAgain);
// Mails in doubt given up on (all of the mailing's, or the one at pos): the server may
// have them, so each is logged in sentitems_tbl as a sent mail and marked
// "unconfirmed", never "dropped". Runs in the caller's transaction; returns how many.
int give_up_doubt(const QSqlDatabase &db, qint64 mailingid, int pos = -1);
// Gives up the rest of a mailing: pending rows dropped, mails in doubt given up on,
// the mailing closed.
void drop_mailing(const QSqlDatabase &db, qint64 mailingid);

// The message a queue row goes out as, and the body that is logged.
struct BuiltMail {
    platform::OutgoingMail mail;
    QString loggedBody;
};

struct RunReport {
    enum End { Finished, Stopped, Failed, InDoubt };
    End end = Finished;
    int sentNow = 0;     // accepted during this run
    QStringList refused; // addresses refused during this run
    QStringList skipped; // addresses blocked during this run, before their mail's turn: not mailed
    // Recipients the server refused for now (4xx), tried again at the end of the
    // run: the address and the server's reply. They stay pending for the next Send.
    QList<QPair<QString, QString>> deferred;
    QString failedAddress;         // the mail that failed or is in doubt
    platform::SendOutcome outcome; // of that mail
};

// Told just before each mail goes to the connection, on a thread of the run's own:
// current is that mail's number (the mails dealt with so far, sent, refused or skipped
// in any run, plus one), total the mailing's mails. It cannot stop the run; the stop
// flag does.
using Progress = std::function<void(int current, int total)>;

// Sends the pending mails in list order over the given sender. The mails are
// composed ahead on a thread of their own and handed to the connection on
// another; each hand-over and each reply is noted in the mailing's journal before
// the database, which commits the outcomes and the sentitems_tbl rows in batches
// (waiting for as long as another connection holds the database). A refusal of
// the recipient marks that mail and goes on; a temporary refusal of the recipient
// defers it to the end of the run; any other failure puts the mail back to pending
// and stops; a lost reply leaves that one mail in doubt.
RunReport run_mailing(const QSqlDatabase &db, qint64 mailingid, platform::SmtpSender &sender,
                      const Progress &progress = {}, std::stop_token stop = {});

} // namespace sending
