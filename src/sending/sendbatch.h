#pragma once

#include "platform/mailsender.h"
#include "sending/sendqueue.h"

#include <QObject>
#include <functional>
#include <memory>

namespace sending {

// Runs a mailing's pending mails off the user-interface thread, with a database
// connection and an SMTP sender of its own. The user-interface thread never waits
// for it: a batch deleted while its run winds down leaves the worker to end alone, and
// the program's end stops the worker and waits for it.
class SendBatch : public QObject {
    Q_OBJECT
public:
    SendBatch(qint64 mailingid, const platform::MailClientConfig &config, QObject *parent = nullptr);
    ~SendBatch() override;

    void start();
    // The run ends soon whatever the server does (see MailingRun); finished follows.
    void stop();
    // Started and its result not landed yet.
    bool running() const { return m_running; }

    // Makes the batch's sender (tests and benchmarks); by default SMTP from the config.
    using SenderFactory = std::function<std::unique_ptr<platform::SmtpSender>(const platform::MailClientConfig &)>;
    static void setSenderFactory(SenderFactory factory);

    // Runs not ended yet, whatever became of their batches: they still write to the
    // database.
    static int runsUnderWay();
    // Stops every worker, as the program's end does: no mail is handed over while it ends,
    // and no worker waits for a database held elsewhere (the journal keeps what a commit
    // could not write, as after a kill).
    static void stopAllWorkers();
    // Waits up to timeoutMs for every worker to end; true when none is left.
    static bool waitForWorkers(int timeoutMs);

    struct Worker;

Q_SIGNALS:
    void progress(int current, int total);
    // error: set when the batch itself failed (database, configuration).
    void finished(const sending::RunReport &report, const QString &error, int errorNumber);

private:
    qint64 m_mailingid;
    platform::MailClientConfig m_config;
    std::shared_ptr<Worker> m_worker;
    bool m_running = false;
};

} // namespace sending
