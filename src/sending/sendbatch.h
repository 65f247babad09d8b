#pragma once

#include "platform/mailsender.h"
#include "sending/sendqueue.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace sending {

// Runs a mailing's pending mails off the user-interface thread, with a database
// connection and an SMTP sender of its own.
class SendBatch : public QObject {
    Q_OBJECT
public:
    SendBatch(qint64 mailingid, const platform::MailClientConfig &config, QObject *parent = nullptr);
    ~SendBatch() override;

    void start();
    void stop() { m_stop = true; }
    bool running() const;

    // Makes the batch's sender (tests and benchmarks); by default SMTP from the config.
    using SenderFactory = std::function<std::unique_ptr<platform::SmtpSender>(const platform::MailClientConfig &)>;
    static void setSenderFactory(SenderFactory factory);

Q_SIGNALS:
    void progress(int current, int total);
    // error: set when the batch itself failed (database, configuration).
    void finished(const sending::RunReport &report, const QString &error, int errorNumber);

private:
    qint64 m_mailingid;
    platform::MailClientConfig m_config;
    std::atomic_bool m_stop = false;
    QThread *m_thread = nullptr;
};

} // namespace sending
