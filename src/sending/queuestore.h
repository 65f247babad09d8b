#pragma once

#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "sending/queuestates.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <functional>

// What a run of a mailing and the reading of an interrupted one share: the queue's
// states, its rows and its writes. Not for screens.
namespace sending {

// A single mail's typed text: its addresses, separated by ";".
QStringList addresses_of(const QString &text);

// Closes the mailing when nothing is left to send or in doubt.
void close_if_done(const QSqlDatabase &db, qint64 mailingid);

// Whether the mailing is being sent in this process: its journal then belongs to the run.
bool runActive(const QSqlDatabase &db, qint64 mailingid);

// Marks the mailing as being sent in this process for as long as the run lasts.
class ActiveRun {
public:
    ActiveRun(const QSqlDatabase &db, qint64 mailingid);
    ~ActiveRun();
    ActiveRun(const ActiveRun &) = delete;
    ActiveRun &operator=(const ActiveRun &) = delete;

private:
    QString m_key;
};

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
MailingData read_mailing(const QSqlDatabase &db, qint64 mailingid);

struct QueueRow {
    qint64 id = 0;
    QString address, subject, firstLine, token, listUnsubscribe;
};
// The columns queue_row reads, in its order, for a SELECT.
extern const QString kRowColumns;
QueueRow queue_row(const QSqlQuery &q);

// The message a queue row goes out as, and the body that is logged.
platform::OutgoingMail build_mail(const MailingData &m, const QueueRow &row, QString &loggedBody);

platform::LqError queryError(const QSqlQuery &q);

// The queue's writes of a run, prepared once.
class QueueWriter {
public:
    explicit QueueWriter(const QSqlDatabase &db);
    void setState(qint64 id, const QString &state, const QString &detail);
    // The acceptance and its log row go in the same transaction.
    void logSent(const MailingData &m, const QueueRow &row, const QString &body, const QString &date);

private:
    QSqlQuery m_mark;
    QSqlQuery m_log;
};

// Runs work in a transaction until it commits. While another connection holds the
// database the work waits and tries again, with a growing pause: a mailing does
// not end, nor leave a delivered mail unlogged, because someone else wrote for a
// moment. A database held for longer than kBusyBoundMs ends the waiting with an error
// that says so. giveUp, when it answers true, ends the waiting with the error at once.
// undone runs whenever a transaction that ran work is about to be rolled back, while it
// still holds the database.
constexpr int kBusyBoundMs = 10000;
void commit_with_retry(const QSqlDatabase &db, const std::function<void()> &work,
                       const std::function<bool()> &giveUp = {}, const std::function<void()> &undone = {});

} // namespace sending
