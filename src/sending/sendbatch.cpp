#include "sending/sendbatch.h"

#include "core/database.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QSqlDatabase>

namespace sending {

namespace {
SendBatch::SenderFactory &factorySlot()
{
    static SendBatch::SenderFactory f;
    return f;
}
} // namespace

void SendBatch::setSenderFactory(SenderFactory factory)
{
    factorySlot() = std::move(factory);
}

SendBatch::SendBatch(qint64 mailingid, const platform::MailClientConfig &config, QObject *parent)
    : QObject(parent), m_mailingid(mailingid), m_config(config)
{
}

SendBatch::~SendBatch()
{
    if (m_thread) {
        m_stop = true;
        m_thread->wait();
        delete m_thread;
    }
}

bool SendBatch::running() const
{
    return m_thread && m_thread->isRunning();
}

void SendBatch::start()
{
    const QString path = core::database_path();
    const qint64 id = m_mailingid;
    const platform::MailClientConfig config = m_config;
    const SenderFactory factory = factorySlot();
    m_thread = QThread::create([this, path, id, config, factory] {
        const QString name = QStringLiteral("sendbatch-%1").arg(quintptr(this));
        RunReport report;
        QString error;
        int number = 0;
        {
            try {
                QSqlDatabase db = platform::sql::openSqlite(path, name);
                std::unique_ptr<platform::SmtpSender> sender =
                    factory ? factory(config) : std::make_unique<platform::SmtpSender>(config);
                report = run_mailing(
                    db, id, *sender,
                    [this](int current, int total) {
                        QMetaObject::invokeMethod(
                            this, [this, current, total] { Q_EMIT progress(current, total); }, Qt::QueuedConnection);
                    },
                    &m_stop);
                sender.reset(); // says QUIT before the batch reports
                db.close();
            } catch (const platform::LqError &e) {
                error = e.description();
                number = e.number();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
                number = platform::errnum::Database;
            }
        }
        QSqlDatabase::removeDatabase(name);
        QMetaObject::invokeMethod(
            this, [this, report, error, number] { Q_EMIT finished(report, error, number); }, Qt::QueuedConnection);
    });
    m_thread->start();
}

} // namespace sending
