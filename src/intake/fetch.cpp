#include "intake/fetch.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/prompts.h"
#include "intake/mailtable.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/mailtohandler.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QSet>

namespace intake {

using namespace platform;

namespace {
// Message files waiting in the store: what the progress expects before the
// walk.
int countMessageFiles(const QString &root)
{
    int n = 0;
    for (const char *sub : {"new", "cur"})
        n += QDir(QDir(root).filePath(QLatin1String(sub))).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
    return n;
}
} // namespace

void trap(const std::exception &error, const QString &source, const QString &procedure)
{
    if (const auto *lq = dynamic_cast<const LqError *>(&error))
        core::error_trap(lq->number(), lq->description(), source, procedure);
    else
        core::error_trap(error, source, procedure);
}

void log_ignored(const std::exception &error, const QString &source, const QString &procedure)
{
    core::ErrorVars &v = core::error_vars();
    if (const auto *lq = dynamic_cast<const LqError *>(&error)) {
        v.err_number = lq->number();
        v.err_description = lq->description();
    } else {
        v.err_number = errnum::Invalid;
        v.err_description = QString::fromLocal8Bit(error.what());
    }
    v.err_source_file = source;
    v.err_procedure = procedure;
    core::log_critical_error();
}

namespace {
// A mail file's name as the file system has it: names that are no valid text stay apart.
QString mailKey(const MailItem &mail)
{
    return mail.file.isEmpty() ? mail.path : QString::fromLatin1(mail.file);
}
} // namespace

bool log_mail_once(const QString &key, int number, const QString &description, const QString &procedure)
{
    static QSet<QString> logged;
    if (logged.contains(key))
        return false;
    logged.insert(key);
    core::ErrorVars &v = core::error_vars();
    v.err_number = number;
    v.err_description = description;
    v.err_source_file = QStringLiteral("Mailfrm");
    v.err_procedure = procedure;
    core::log_critical_error();
    return true;
}

bool automation_preferred(const QString &mailtoHandler)
{
    const QString handler = mailtoHandler.trimmed();
    return handler.isEmpty() || handler.contains(QStringLiteral("OUTLOOK"), Qt::CaseInsensitive);
}

MailIntake::MailIntake() = default;
MailIntake::~MailIntake() = default;

bool MailIntake::open()
{
    m_store.reset();
    if (automation_preferred(mailtoHandler())) {
        // From the automation attempt on, failing steps are skipped.
        m_ignoreFailures = true;
        try {
            auto store = std::make_unique<MailStore>(MailStore::configured());
            if (store->exists()) {
                m_store = std::move(store);
                m_transport = Transport::Automation;
                // The subfolder in whatever case it already has; made when missing.
                try {
                    m_subfolder = m_store->findFolder(kProgramSubfolder);
                    if (m_subfolder.isEmpty())
                        m_subfolder = m_store->ensureFolder(kProgramSubfolder);
                } catch (const std::exception &) {
                    m_subfolder = kProgramSubfolder; // each move then reports its failure
                }
                return true;
            }
        } catch (const std::exception &) {
        }
        try {
            const MailClientConfig config = signOn();
            auto store = std::make_unique<MailStore>(config.maildir);
            if (!store->exists())
                return false;
            m_store = std::move(store);
            m_transport = Transport::Mapi;
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    m_ignoreFailures = false;
    const MailClientConfig config = signOn();
    auto store = std::make_unique<MailStore>(config.maildir);
    if (!store->exists())
        throw LqError(errnum::Mail, QStringLiteral("The mail folder '%1' cannot be opened.").arg(config.maildir));
    m_store = std::move(store);
    m_transport = Transport::Mapi;
    return true;
}

void MailIntake::openOn(Transport transport, const QString &maildir)
{
    m_store = std::make_unique<MailStore>(maildir);
    m_transport = transport;
    m_ignoreFailures = false;
    if (transport == Transport::Automation) {
        m_subfolder = m_store->findFolder(kProgramSubfolder);
        if (m_subfolder.isEmpty())
            m_subfolder = m_store->ensureFolder(kProgramSubfolder);
    }
}

QString MailIntake::quotedTable(const MailId &account)
{
    auto it = m_tables.constFind(account.table_name);
    if (it != m_tables.constEnd())
        return *it;
    const QString quoted = quoted_mail_table(account.table_name);
    ensure_duplicate_index(account.table_name);
    m_tables.insert(account.table_name, quoted);
    return quoted;
}

void MailIntake::fetch_mail(const Progress &progress)
{
    m_stored = 0;
    m_total = 0;
    m_pending.clear();
    m_failures.clear();
    if (!m_store)
        return;
    core::IntakeRun running;
    const int expected = countMessageFiles(m_store->root());
    load_mailids();
    if (mailid_table().isEmpty()) {
        m_total = expected; // the inbox is counted, but no mail is taken
        return;
    }
    m_unsub = read_unsub_settings();
    m_clock.start();
    m_lastFlushMs = 0;
    if (progress)
        progress(0, expected);
    m_walking = true;
    // Files that are not mails are logged, once each; the walk goes on.
    const auto skipped = [](const QString &path, const QString &reason) {
        log_mail_once(QStringLiteral("skipped:") + path, errnum::File, reason, QStringLiteral("fetch_mail"));
    };
    try {
        m_store->forEachInbox(
            [&](const MailItem &mail) {
                ++m_total;
                if (!mail.problem.isEmpty())
                    log_mail_once(QStringLiteral("problem:") + mailKey(mail), errnum::File, mail.problem,
                                  QStringLiteral("fetch_mail"));
                const QString recipient = bare_recipient(mail.toAddress);
                m_keywordOnly = false;
                bool taken = false;
                if (subject_has_keyword(mail.subject, m_unsub.keyword)) {
                    taken = true;
                    m_keywordOnly = true;
                }
                if (find_account(mailid_table(), recipient)) {
                    taken = true;
                    m_keywordOnly = false;
                }
                if (taken)
                    write_data(mail);
                // Written at least every 30 ms, so nothing waits long while the window
                // yields.
                if (m_pending.size() >= 500 || m_clock.elapsed() - m_lastFlushMs >= 30)
                    flush();
                if (progress)
                    progress(m_total, std::max(expected, m_total));
                return true;
            },
            skipped);
    } catch (...) {
        // What was examined before the failure is still stored.
        m_walking = false;
        flush();
        reportFailures();
        throw;
    }
    m_walking = false;
    flush();
    reportFailures();
}

void MailIntake::failed(const MailItem &mail, const std::exception &error, const QString &procedure)
{
    const auto *lq = dynamic_cast<const LqError *>(&error);
    const QString reason = lq ? lq->description() : QString::fromLocal8Bit(error.what());
    QString entry = reason;
    if (!entry.contains(mail.path))
        entry += QStringLiteral(" (mail \"%1\")").arg(mail.path);
    const bool first =
        log_mail_once(QStringLiteral("failed:") + mailKey(mail), lq ? lq->number() : errnum::Invalid, entry, procedure);
    m_failures.append({reason, first});
}

void MailIntake::reportFailures()
{
    // One message for the whole fetch, and only when it has something not told before:
    // the same mails failing on every automatic fetch would ask the user each time.
    const bool anyNew =
        std::any_of(m_failures.cbegin(), m_failures.cend(), [](const Failure &f) { return f.firstTime; });
    if (!anyNew)
        return;
    const int n = int(m_failures.size());
    const QString reason = m_failures.constFirst().reason;
    core::msgbox(n == 1 ? QStringLiteral("1 mail could not be taken: %1").arg(reason)
                        : QStringLiteral("%1 mails could not be taken: %2").arg(n).arg(reason));
    for (Failure &f : m_failures)
        f.firstTime = false;
}

bool MailIntake::pendingDuplicate(const QString &table, const FetchedMail &mail) const
{
    for (const Pending &p : m_pending) {
        if (p.table == table && p.row.received == mail.received &&
            p.row.subject.compare(mail.subject, Qt::CaseInsensitive) == 0 &&
            p.row.email.compare(mail.email, Qt::CaseInsensitive) == 0 &&
            p.row.body.compare(mail.body, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void MailIntake::write_data(const MailItem &mail)
{
    try {
        const MailId *account = find_account(mailid_table(), bare_recipient(mail.toAddress));
        const bool honoured = handle_unsubscribe_request(mail, account, m_transport, m_unsub);
        Pending p;
        if (account) {
            const QString table = quotedTable(*account);
            FetchedMail row{mail.subject, mail.received, mail.senderAddress, normalize_line_ends(mail.body)};
            if (!pendingDuplicate(table, row) && !is_duplicate(table, row)) {
                p.table = table;
                p.row = row;
            }
        }
        p.move = m_transport == Transport::Automation && (!m_keywordOnly || honoured);
        if (!p.table.isEmpty() || p.move) {
            p.mail = mail;
            m_pending.append(p);
        }
    } catch (const std::exception &e) {
        failed(mail, e, QStringLiteral("write_data"));
    }
    if (!m_walking) {
        flush(); // called on its own: nothing waits
        reportFailures();
        m_failures.clear();
    }
}

void MailIntake::flush()
{
    m_lastFlushMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (m_pending.isEmpty())
        return;
    const QList<Pending> batch = m_pending;
    m_pending.clear();
    QList<bool> written(batch.size(), false);
    try {
        QSqlDatabase db = core::db_conn();
        sql::Transaction tx(db);
        for (int i = 0; i < batch.size(); ++i) {
            if (batch.at(i).table.isEmpty()) {
                written[i] = true;
                continue;
            }
            try {
                insert_mail(batch.at(i).table, batch.at(i).row);
                written[i] = true;
            } catch (const std::exception &e) {
                // SQLite ended the transaction itself (a full disk): the batch is lost,
                // and this first error is the one to tell.
                if (!sql::inTransaction(db)) {
                    written[i] = true;
                    throw;
                }
                failed(batch.at(i).mail, e, QStringLiteral("write_data"));
            }
        }
        tx.commit();
    } catch (const std::exception &e) {
        // Nothing of the batch is stored, so none of its mails is moved: the next
        // fetch meets them again.
        for (int i = 0; i < batch.size(); ++i) {
            if (written.at(i))
                failed(batch.at(i).mail, e, QStringLiteral("write_data"));
        }
        return;
    }
    for (int i = 0; i < batch.size(); ++i) {
        if (!written.at(i))
            continue;
        if (!batch.at(i).table.isEmpty())
            ++m_stored;
        if (!batch.at(i).move)
            continue;
        try {
            m_store->move(batch.at(i).mail, m_subfolder);
        } catch (const std::exception &e) {
            failed(batch.at(i).mail, e, QStringLiteral("write_data"));
        }
    }
}

QString MailIntake::status_text() const
{
    return QStringLiteral("%1 of %2 mails processed").arg(m_stored).arg(m_total);
}

} // namespace intake
