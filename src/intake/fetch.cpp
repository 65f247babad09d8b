#include "intake/fetch.h"

#include "core/appflags.h"
#include "core/database.h"
#include "core/errorlog.h"
#include "core/programtables.h"
#include "core/prompts.h"
#include "core/restoring/restoremark.h"
#include "intake/automail.h"
#include "intake/mailtable.h"
#include "intake/replacedmails.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/mailsender.h"
#include "platform/mailstore.h"
#include "platform/mailtohandler.h"
#include "platform/sqldb.h"

#include <QSet>

namespace intake {

using namespace platform;

void trap(const std::exception &error, const QString &source, const QString &procedure)
{
    if (const auto *lq = dynamic_cast<const LqError *>(&error))
        core::error_trap(lq->number(), lq->description(), source, procedure);
    else
        core::error_trap(error, source, procedure);
}

void log_quietly(int number, const QString &description, const QString &source, const QString &procedure)
{
    core::ErrorVars &v = core::error_vars();
    v.err_number = number;
    v.err_description = description;
    v.err_source_file = source;
    v.err_procedure = procedure;
    core::log_critical_error();
}

void log_ignored(const std::exception &error, const QString &source, const QString &procedure)
{
    if (const auto *lq = dynamic_cast<const LqError *>(&error))
        log_quietly(lq->number(), lq->description(), source, procedure);
    else
        log_quietly(errnum::Invalid, QString::fromLocal8Bit(error.what()), source, procedure);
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
    log_quietly(number, description, QStringLiteral("Mailfrm"), procedure);
    return true;
}

bool automation_preferred(const QString &mailtoHandler)
{
    const QString handler = mailtoHandler.trimmed();
    return handler.isEmpty() || handler.contains(QStringLiteral("OUTLOOK"), Qt::CaseInsensitive);
}

bool moves_taken_mails()
{
    if (!automation_preferred(mailtoHandler()))
        return false;
    try {
        return MailStore::configured().exists();
    } catch (const std::exception &) {
        return false;
    }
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
    core::ensure_reply_to_column(core::db_conn(), sql::findTable(core::db_conn(), account.table_name.trimmed()));
    m_tables.insert(account.table_name, quoted);
    return quoted;
}

bool MailIntake::taken(const MailItem &mail) const
{
    return subject_has_keyword(mail.subject, m_unsub) ||
           find_account(mailid_table(), bare_recipient(mail.toAddress)) != nullptr;
}

void MailIntake::fetch_mail(const Progress &progress)
{
    const AutoMailRound confirmations;
    m_stored = 0;
    m_total = 0;
    m_examinedAgain = 0;
    m_pending.clear();
    m_failures.clear();
    m_writers.clear();
    m_takenAgain.clear();
    m_messageIds.clear();
    m_replaced.reset();
    m_againFailed = false;
    if (!m_store)
        return;
    core::IntakeRun running;
    const int expected = m_store->inboxFileCount();
    load_mailids();
    if (mailid_table().isEmpty()) {
        m_total = expected; // the inbox is counted, but no mail is taken
        return;
    }
    m_unsub = read_unsub_settings();
    const bool restored = core::is_marked_restored(core::db_conn());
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
        if (restored) {
            openReplacedCopies();
            takeAgainAfterRestore(progress, expected);
        } else if (m_transport == Transport::Automation) {
            meetMovedMailsOfEarlierReleases(progress, expected);
        }
        // Each file is read once; only the mails the walk takes (and those with a problem
        // to log) are kept for the walk in received order.
        const auto keep = [&](const MailItem &mail) {
            ++m_total;
            if (progress)
                progress(m_total, std::max(expected, m_total));
            const bool wanted = !mail.problem.isEmpty() || taken(mail);
            if (wanted && !mail.messageId.trimmed().isEmpty())
                ++m_messageIds[toUtcIso(mail.received) + mail.messageId.trimmed()];
            return wanted;
        };
        // A mail known by what makes it needs no reading of its body; after a restore every
        // mail is read, as the database it replaced may have known it.
        if (!restored)
            m_store->setKnownMails(known_mails());
        m_store->forEachInbox(
            [&](const MailItem &mail) {
                if (!mail.problem.isEmpty())
                    log_mail_once(QStringLiteral("problem:") + mailKey(mail), errnum::File, mail.problem,
                                  QStringLiteral("fetch_mail"));
                const QString recipient = bare_recipient(mail.toAddress);
                m_keywordOnly = false;
                bool take = false;
                if (subject_has_keyword(mail.subject, m_unsub)) {
                    take = true;
                    m_keywordOnly = true;
                }
                if (find_account(mailid_table(), recipient)) {
                    take = true;
                    m_keywordOnly = false;
                }
                if (take)
                    write_data(mail);
                // Written at least every 30 ms, so nothing waits long while the window
                // yields.
                if (m_pending.size() >= 500 || m_clock.elapsed() - m_lastFlushMs >= 30)
                    flush();
                if (progress)
                    progress(m_total, std::max(expected, m_total));
                return true;
            },
            skipped, keep);
        m_store->setKnownMails({});
        m_walking = false;
        flush();
        parseTakenAgain();
    } catch (...) {
        m_store->setKnownMails({});
        // What was examined before the failure is still stored, and what was taken again
        // parsed, before the caller's parse would answer it.
        m_walking = false;
        flush();
        try {
            parseTakenAgain();
        } catch (const std::exception &e) {
            log_ignored(e, QStringLiteral("Mailfrm"), QStringLiteral("fetch_mail"));
        }
        m_replaced.reset();
        reportFailures();
        throw;
    }
    m_replaced.reset();
    // A mail taken again that could not be stored keeps the mark: the next fetch looks again.
    if (restored && !m_againFailed)
        core::clear_restored_mark(core::db_conn());
    reportFailures();
}

void MailIntake::takeAgainAfterRestore(const Progress &progress, int expected)
{
    // Only mails of an account had rows; keyword requests were honoured when they came,
    // and the restore carried what they changed.
    walkProgramFolder(
        [&](const MailItem &mail) {
            const MailId *account = find_account(mailid_table(), bare_recipient(mail.toAddress));
            if (!account)
                return;
            ++m_examinedAgain;
            try {
                Pending p;
                p.table = quotedTable(*account);
                p.account = account->id;
                p.mail = mail;
                p.row = fetched_mail(mail);
                // Moved by a fetch that ended before parsing it, it was never answered.
                p.again = !(m_replaced && m_replaced->heldUnparsed(account->table_name, p.row));
                m_pending.append(p);
            } catch (const std::exception &e) {
                failed(mail, e, QStringLiteral("write_data"), true);
            }
            if (m_pending.size() >= 500 || m_clock.elapsed() - m_lastFlushMs >= 30)
                flush();
        },
        [&](const MailItem &mail) { return find_account(mailid_table(), bare_recipient(mail.toAddress)) != nullptr; },
        progress, expected);
    flush();
    parseTakenAgain();
}

void MailIntake::walkProgramFolder(const std::function<void(const MailItem &)> &visit,
                                   const std::function<bool(const MailItem &)> &keep, const Progress &progress,
                                   int expected)
{
    m_store->forEachInFolder(
        kProgramSubfolder,
        [&](const MailItem &mail) {
            visit(mail);
            if (progress)
                progress(0, expected);
            return true;
        },
        {},
        [&](const MailItem &mail) {
            if (progress)
                progress(0, expected);
            return keep(mail);
        });
}

void MailIntake::meetMovedMailsOfEarlierReleases(const Progress &progress, int expected)
{
    const QSqlDatabase db = core::db_conn();
    QSet<int> accounts; // those with rows that nothing but their row knows
    for (const MailId &account : mailid_table()) {
        const QString table = quotedTable(account);
        if (sql::count(db,
                       QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 AS t WHERE NOT EXISTS (SELECT 1 FROM "
                                      "lq_mail_identity AS i WHERE i.table_name = ? AND i.row_id = t.message_id) "
                                      "LIMIT 1)")
                           .arg(table),
                       {sql::findTable(db, account.table_name.trimmed()).toLower()}) > 0)
            accounts.insert(account.id);
    }
    if (accounts.isEmpty())
        return;
    const auto ofThose = [&](const MailItem &mail) {
        const MailId *account = find_account(mailid_table(), bare_recipient(mail.toAddress));
        return account && accounts.contains(account->id) ? account : nullptr;
    };
    {
        sql::Transaction tx(db);
        walkProgramFolder(
            [&](const MailItem &mail) {
                // Met as a fetch meets a mail: its row takes what knows it and its Reply-To.
                if (const MailId *account = ofThose(mail))
                    writer(quotedTable(*account)).duplicateOf(fetched_mail(mail));
            },
            [&](const MailItem &mail) { return ofThose(mail) != nullptr; }, progress, expected);
        // A row whose mail is not there any more is looked for once: it gets an identity that
        // knows nothing (each look-up goes past it as before).
        for (const MailId &account : mailid_table()) {
            if (!accounts.contains(account.id))
                continue;
            sql::exec(db,
                      QStringLiteral("INSERT INTO lq_mail_identity (table_name, row_id, recdate, subject) SELECT ?, "
                                     "t.message_id, t.lqx_recdate, t.lqx_subject FROM %1 AS t WHERE NOT EXISTS "
                                     "(SELECT 1 FROM lq_mail_identity AS i WHERE i.table_name = ? AND i.row_id = "
                                     "t.message_id)")
                          .arg(quotedTable(account)),
                      {sql::findTable(db, account.table_name.trimmed()).toLower(),
                       sql::findTable(db, account.table_name.trimmed()).toLower()});
        }
        tx.commit();
    }
    m_writers.clear(); // prepared before the identities above
}

void MailIntake::openReplacedCopies()
{
    // On a store that is only read, the mails fetched since the backup are still in the
    // inbox, and the walk would take them as new; what cannot be read leaves them so.
    // Of the mails taken again from the program's folder, they tell which were never answered.
    auto replaced = std::make_unique<ReplacedMails>();
    for (const QString &copy : core::replaced_copies(core::db_conn())) {
        try {
            replaced->open(copy);
        } catch (const LqError &e) {
            log_mail_once(QStringLiteral("replaced:") + copy, e.number(), e.description(),
                          QStringLiteral("fetch_mail"));
        }
    }
    if (!replaced->isEmpty())
        m_replaced = std::move(replaced);
}

MailTableWriter &MailIntake::writer(const QString &quotedTable)
{
    auto writer = m_writers.find(quotedTable);
    if (writer == m_writers.end())
        writer = m_writers.try_emplace(quotedTable, quotedTable).first;
    return writer->second;
}

MailItem MailIntake::whole(const MailItem &mail)
{
    if (mail.bodyRead)
        return mail;
    QString why;
    std::optional<MailItem> read = MailStore::readMessageFile(mail.file, &why);
    if (!read)
        throw LqError(errnum::File, why);
    return std::move(*read);
}

bool MailIntake::takenBefore(const MailId &account, const FetchedMail &row)
{
    if (!subject_has_keyword(row.subject, m_unsub))
        return false;
    if (writer(quotedTable(account)).takenBefore(row) != 0)
        return true;
    // Taken before a restore, into the database it replaced.
    if (!m_replaced)
        return false;
    try {
        return m_replaced->heldParsed(account.table_name, row) || m_replaced->heldUnparsed(account.table_name, row);
    } catch (const LqError &) {
        return false;
    }
}

bool MailIntake::answeredBefore(const MailId &account, const FetchedMail &row)
{
    if (!m_replaced)
        return false;
    try {
        return m_replaced->heldParsed(account.table_name, row);
    } catch (const LqError &e) {
        log_mail_once(QStringLiteral("replaced:") + e.description(), e.number(), e.description(),
                      QStringLiteral("fetch_mail"));
        return false;
    }
}

void MailIntake::parseTakenAgain()
{
    const QHash<int, QList<qint64>> takenAgain = m_takenAgain;
    m_takenAgain.clear();
    for (auto it = takenAgain.cbegin(); it != takenAgain.cend(); ++it) {
        for (const MailId &account : mailid_table()) {
            if (account.id == it.key())
                process_mails_taken_again(account, it.value());
        }
    }
}

void MailIntake::failed(const MailItem &mail, const std::exception &error, const QString &procedure, bool again)
{
    m_againFailed = m_againFailed || again;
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

void MailIntake::write_data(const MailItem &walked)
{
    const MailId *account = find_account(mailid_table(), bare_recipient(walked.toAddress));
    const auto rowOf = [&](const MailItem &mail) {
        FetchedMail row;
        if (!account)
            return row;
        row = fetched_mail(mail);
        if (!mail.messageId.trimmed().isEmpty())
            row.sharedId = m_messageIds.value(toUtcIso(mail.received) + mail.messageId.trimmed()) > 1;
        return row;
    };
    // A mail of an account whose body the walk left unread is read when its table turns
    // out not to know it (flush); a request's step reads it here.
    MailItem mail;
    try {
        mail = account && !subject_has_keyword(walked.subject, m_unsub) ? walked : whole(walked);
    } catch (const std::exception &e) {
        failed(walked, e, QStringLiteral("write_data"));
        return;
    }
    const FetchedMail row = rowOf(mail);
    const bool again = account && answeredBefore(*account, row);
    try {
        // A request mail taken before, by this release or an earlier one, was met then:
        // honoured or not, it asks for nothing more, so an unblock since stands.
        const bool honoured =
            !(account && takenBefore(*account, row)) && handle_unsubscribe_request(mail, account, m_transport, m_unsub);
        Pending p;
        if (account) {
            p.table = quotedTable(*account);
            p.account = account->id;
            p.row = row;
            p.again = again;
            p.automatic = mail.automatic;
        }
        p.move = m_transport == Transport::Automation && (!m_keywordOnly || honoured);
        if (!p.table.isEmpty() || p.move) {
            p.mail = mail;
            m_pending.append(p);
        }
    } catch (const std::exception &e) {
        failed(mail, e, QStringLiteral("write_data"), again);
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
    QList<qint64> rows(batch.size(), 0);          // the row stored, 0 when a duplicate
    QList<bool> failedAlone(batch.size(), false); // told already, on its own
    QList<qint64> stillUnparsed(batch.size(), 0);
    try {
        QSqlDatabase db = core::db_conn();
        sql::Transaction tx(db);
        for (int i = 0; i < batch.size(); ++i) {
            const Pending &p = batch.at(i);
            if (p.table.isEmpty())
                continue;
            try {
                MailTableWriter &table = writer(p.table);
                // Tested inside the batch, so a mail met twice in it is seen as a duplicate.
                FetchedMail row = p.row;
                qint64 stored = p.mail.bodyRead ? table.duplicateOf(row) : table.duplicateByIdentity(row);
                if (stored == 0 && !p.mail.bodyRead) {
                    // Known elsewhere, not here: taken with its body.
                    row = fetched_mail(whole(p.mail));
                    row.sharedId = p.row.sharedId;
                    stored = table.duplicateOf(row);
                }
                if (stored == 0 && table.doubted())
                    log_mail_once(QStringLiteral("doubted:") + mailKey(p.mail), errnum::Invalid,
                                  QStringLiteral("The mail \"%1\" may be one taken before with lines or parts added "
                                                 "on its way, but it names neither a Date nor a Message-ID to tell: "
                                                 "it is kept as a mail of its own.")
                                      .arg(p.mail.path),
                                  QStringLiteral("write_data"));
                if (stored == 0)
                    rows[i] = table.insert(row);
                else if (stored > 0 && p.again)
                    stillUnparsed[i] = stored; // stored again by a fetch that ended before parsing it
            } catch (const std::exception &e) {
                // SQLite ended the transaction itself (a full disk): the batch is lost.
                if (!sql::inTransaction(db))
                    throw;
                failed(p.mail, e, QStringLiteral("write_data"), p.again);
                failedAlone[i] = true;
            }
        }
        tx.commit();
    } catch (const std::exception &e) {
        // Nothing of the batch is stored, so none of its mails with a row is moved: the
        // next fetch meets them again. Each of them is told and logged.
        for (int i = 0; i < batch.size(); ++i) {
            const Pending &p = batch.at(i);
            if (failedAlone.at(i))
                continue;
            if (!p.table.isEmpty()) {
                failed(p.mail, e, QStringLiteral("write_data"), p.again);
                continue;
            }
            // A request honoured without a row owes nothing to the batch.
            try {
                m_store->move(p.mail, m_subfolder);
            } catch (const std::exception &moveError) {
                failed(p.mail, moveError, QStringLiteral("write_data"));
            }
        }
        return;
    }
    for (int i = 0; i < batch.size(); ++i) {
        const Pending &p = batch.at(i);
        if (failedAlone.at(i))
            continue;
        // The count tells every row this fetch stored, mails taken again after a restore included.
        if (rows.at(i) != 0)
            ++m_stored;
        // Parsed at once without responses: a mail answered before, or an automatic one
        // (RFC 3834 2: never answered automatically).
        if ((p.again || p.automatic) && (rows.at(i) != 0 || stillUnparsed.at(i) != 0))
            m_takenAgain[p.account].append(rows.at(i) != 0 ? rows.at(i) : stillUnparsed.at(i));
        if (!p.move)
            continue;
        try {
            m_store->move(p.mail, m_subfolder);
        } catch (const std::exception &e) {
            failed(p.mail, e, QStringLiteral("write_data"));
        }
    }
}

QString MailIntake::status_text() const
{
    return QStringLiteral("%1 of %2 mails processed").arg(m_stored).arg(total());
}

} // namespace intake
