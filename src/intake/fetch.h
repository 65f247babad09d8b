#pragma once

#include "intake/mailtable.h"
#include "intake/parsingengine.h"
#include "intake/unsubscribe.h"
#include "platform/mailstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace intake {

class ReplacedMails;

// The program's subfolder of the inbox, found without regard to case.
inline const QString kProgramSubfolder = QStringLiteral("Lumen_Quill_wizard");

// The automation path is tried unless a mailto handler is registered that is
// another mail program than the one the automation speaks to.
bool automation_preferred(const QString &mailtoHandler);
// Whether a fetch now takes the path that moves taken mails into the program's subfolder.
bool moves_taken_mails();

// One intake, as one load of the inbox window runs it: choose and open the
// transport, walk the inbox, store what is new.
class MailIntake {
public:
    // examined so far, expected in all (an estimate until the walk ends)
    using Progress = std::function<void(int examined, int expected)>;

    MailIntake();
    ~MailIntake();

    // Chooses and opens the transport. A failure on the direct Simple MAPI path
    // throws (the load's trap reports it and ends the load); on the automation
    // attempt failures are skipped and false means that no transport opened.
    bool open();
    // Opens a given transport on a given store (tests, the benchmark).
    void openOn(Transport transport, const QString &maildir);
    bool isOpen() const { return m_store != nullptr; }
    Transport transport() const { return m_transport; }
    bool failuresIgnored() const { return m_ignoreFailures; }

    // The walk over the inbox. Each mail is examined and stored on its own; a
    // failing mail is reported and the walk goes on.
    void fetch_mail(const Progress &progress = {});
    // Examines and stores one mail.
    void write_data(const platform::MailItem &mail);

    // Stores the rows waiting for their transaction, then moves their mails.
    void flush();

    // Rows stored, mails taken again after a restore included.
    int stored() const { return m_stored; }
    // Mails examined: the inbox's, and those of the program's folder looked at again after a restore.
    int total() const { return m_total + m_examinedAgain; }
    QString status_text() const; // "3 of 40 mails processed"

    // Mails of the last fetch that could not be stored or moved.
    int failed() const { return int(m_failures.size()); }

private:
    QString quotedTable(const MailId &account);
    // Whether the walk takes a mail: its subject holds the keyword or it is addressed to an account.
    bool taken(const platform::MailItem &mail) const;
    // After a restore: the mails in the program's subfolder that the database lost, taken again.
    void takeAgainAfterRestore(const Progress &progress, int expected);
    // Rows an earlier release took and moved into the program's subfolder, keeping nothing
    // more of them (where replies go), met there once.
    void meetMovedMailsOfEarlierReleases(const Progress &progress, int expected);
    // The mails of the program's subfolder that keep wants, each to visit, the progress told.
    void walkProgramFolder(const std::function<void(const platform::MailItem &)> &visit,
                           const std::function<bool(const platform::MailItem &)> &keep, const Progress &progress,
                           int expected);
    // After a restore: the kept copies of the databases it replaced, opened to read.
    void openReplacedCopies();
    // Whether a request mail was taken before: its unsubscribe request was met then.
    bool takenBefore(const MailId &account, const FetchedMail &row);
    MailTableWriter &writer(const QString &quotedTable);
    // The mail whole: one whose body the walk left unread, as a mail taken already, is read
    // again. Throws when it cannot be read.
    platform::MailItem whole(const platform::MailItem &mail);
    // Whether the database a restore replaced had this mail parsed (so answered it).
    bool answeredBefore(const MailId &account, const FetchedMail &row);
    // Parses the rows stored again, without responses.
    void parseTakenAgain();
    // A mail that could not be taken: logged once for good, told at the end of the fetch.
    // again: a mail taken again after a restore, which keeps the restore's mark.
    void failed(const platform::MailItem &mail, const std::exception &error, const QString &procedure,
                bool again = false);
    void reportFailures();

    // Rows are written in batches, one transaction each (a commit per mail costs a
    // disk flush), which holds their duplicate tests too; a mail is moved only once its
    // row is committed.
    struct Pending {
        QString table; // quoted; "" when the mail is only moved
        int account = 0;
        platform::MailItem mail;
        FetchedMail row;
        bool move = false;
        bool again = false;     // answered before a restore, taken again since
        bool automatic = false; // sent by a program (RFC 3834): never answered
    };
    QList<Pending> m_pending;
    // The statements on each account mail table, prepared once per fetch.
    std::map<QString, MailTableWriter> m_writers;
    QHash<int, QList<qint64>> m_takenAgain;    // account id -> rows parsed without responses
    std::unique_ptr<ReplacedMails> m_replaced; // while a restore's mark is there
    bool m_againFailed = false;                // a mail taken again could not be stored
    struct Failure {
        QString reason;
        bool firstTime = false; // not logged by an earlier fetch
    };
    QList<Failure> m_failures;
    qint64 m_lastFlushMs = 0;
    bool m_walking = false;

    std::unique_ptr<platform::MailStore> m_store;
    Transport m_transport = Transport::Mapi;
    bool m_ignoreFailures = false;
    QString m_subfolder;
    UnsubSettings m_unsub;
    bool m_keywordOnly = false;
    int m_stored = 0;
    int m_total = 0;                  // inbox mails examined
    int m_examinedAgain = 0;          // program folder's mails looked at again after a restore
    QHash<QString, QString> m_tables; // account table name -> quoted stored name, index ensured
    QHash<QString, int> m_messageIds; // mails of the walk by their moment and Message-ID
    QElapsedTimer m_clock;
};

// The error trap under this window's own labels, whichever layer raised the error.
void trap(const std::exception &error, const QString &source, const QString &procedure);

// Writes an error that the intake goes past into the error log, without message boxes.
void log_quietly(int number, const QString &description, const QString &source, const QString &procedure);
void log_ignored(const std::exception &error, const QString &source, const QString &procedure);

// Logs a problem with one mail file once for the program's run: the same file met
// again by later fetches adds nothing. False when it was logged before.
bool log_mail_once(const QString &key, int number, const QString &description, const QString &procedure);

} // namespace intake
