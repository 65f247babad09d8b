/*
 * Answers, for a mail fetched again after a restore, whether a database that restore replaced had
 * already parsed it, reading only kept copies of those databases. open appends one copy per file.
 * heldParsed builds, once per copy and per lower-cased table name, prepared queries over that
 * table's parsed and unparsed rows and caches them, along with any error. Where those queries
 * fail, it falls back to the contact rows the account's maps made. heldUnparsed calls heldParsed
 * first, which fills the cache it then searches.
 */
#include "intake/replacedmails.h"

#include "core/addresskey.h"
#include "core/restoring/damagedread.h"
#include "platform/clock.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace intake {

using namespace platform;

ReplacedMails::~ReplacedMails()
{
    for (Copy &copy : m_copies) {
        copy.lookups.clear(); // no query may outlive its connection
        copy.file.reset();
    }
}

void ReplacedMails::open(const QString &file)
{
    // A missing file is refused before opening; an LqError from opening is rethrown with its
    // number kept and the file named.
    if (!QFileInfo(file).isFile())
        throw LqError(errnum::File, QStringLiteral("The copy of the replaced database '%1' is gone.").arg(file));
    try {
        auto opened = std::make_unique<core::DamagedFile>(file);
        // The copy is appended only once its file has opened, so a failed open leaves no Copy
        // without a file.
        m_copies.emplace_back().file = std::move(opened);
    } catch (const LqError &e) {
        throw LqError(
            e.number(),
            QStringLiteral("The copy of the replaced database '%1' cannot be read: %2").arg(file, e.description()));
    }
}

namespace {
// A contact row keeps the subject, received time and sender of the mail it was made of;
// the sender in whichever form the release of its day stored it.
QString contactKey(const QString &subject, const QString &received, const QString &sender)
{
    // The 0x1e character keeps the three parts from running into one another. Case-folding the
    // subject and passing the sender through address_key let the differing stored forms of one
    // mail give one key.
    return subject.toCaseFolded() + QChar(0x1e) + received + QChar(0x1e) + core::address_key(sender);
}
} // namespace

QStringList ReplacedMails::contactTables(const QSqlDatabase &db, const QString &table)
{
    // The name is matched trimmed and without case; an account missing from email_tbl gives an
    // empty list.
    const QVariant account = sql::scalar(
        db, QStringLiteral("SELECT id FROM email_tbl WHERE lower(trim(table_name)) = lower(?)"), {table.trimmed()});
    QStringList tables;
    if (account.isNull())
        return tables;
    QSqlQuery q = sql::exec(db, QStringLiteral("SELECT table_name FROM table_list_tbl WHERE query_id = ?"), {account});
    QStringList maps;
    while (q.next())
        maps << q.value(0).toString();
    // A read error that ended the loop is thrown instead of returning a short list.
    if (q.lastError().isValid())
        throw sql::engineError(q.lastError());
    // Map tables differing only in case or surrounding spaces are listed once, in their first
    // spelling.
    for (const QString &map : maps) {
        if (!tables.contains(map.trimmed(), Qt::CaseInsensitive))
            tables << map.trimmed();
    }
    return tables;
}

bool ReplacedMails::inContacts(Copy &copy, const QString &table, const FetchedMail &mail)
{
    const QString key = table.trimmed().toLower();
    auto it = copy.contacts.find(key);
    if (it == copy.contacts.end()) {
        // Read once, stepping over the pages that cannot be read.
        QSet<QString> keys;
        const QSqlDatabase db = copy.file->db();
        QStringList tables;
        // When the list cannot be read, the empty set is still cached, so later mails answer false
        // without reading again.
        try {
            tables = contactTables(db, table);
        } catch (const LqError &) {
        }
        for (const QString &contacts : tables) {
            try {
                // A table the copy cannot list gives nothing; the others still tell.
                const QString stored = copy.file->table(contacts);
                if (!stored.isEmpty())
                    core::read_readable_rows(
                        db, stored,
                        {QStringLiteral("lqx_subject"), QStringLiteral("lqx_RecDate"), QStringLiteral("lqx_email")},
                        [&keys](const QSqlQuery &row) {
                            keys.insert(
                                contactKey(row.value(1).toString(), row.value(2).toString(), row.value(3).toString()));
                        });
            } catch (const LqError &) {
                // What was read before still tells.
            }
        }
        it = copy.contacts.emplace(key, std::move(keys)).first;
    }
    // The received time goes through toIso so that it compares with the stored lqx_RecDate text.
    return it->second.contains(contactKey(mail.subject, toIso(mail.received), mail.email));
}

bool ReplacedMails::heldParsed(const QString &table, const FetchedMail &mail)
{
    const QString key = table.trimmed().toLower();
    std::optional<LqError> failure; // told only when no copy knows the mail
    for (Copy &copy : m_copies) {
        auto it = copy.lookups.find(key);
        // The lookup is built on first use and cached even when unreadable, so later mails meet
        // the same queries or the same error.
        if (it == copy.lookups.end()) {
            const QSqlDatabase db = copy.file->db();
            Lookup lookup;
            try {
                // Where the copy's table list lost the page naming it, it cannot tell.
                const QString stored = copy.file->table(table.trimmed());
                // An empty stored name leaves query unset: that copy answers false, with no error.
                if (!stored.isEmpty()) {
                    const QString quoted = sql::quoteIdent(stored);
                    const QString parsed = QStringLiteral("coalesce(t.lqx_processed, 0) <> 0");
                    const QString unparsed = QStringLiteral("coalesce(t.lqx_processed, 0) = 0");
                    lookup.query = prepare_candidates(db, quoted, parsed);
                    lookup.unparsed = prepare_candidates(db, quoted, unparsed);
                    lookup.written = prepare_written(db, quoted, parsed);
                    lookup.writtenUnparsed = prepare_written(db, quoted, unparsed);
                }
            } catch (const LqError &e) {
                lookup.unreadable = e;
            }
            it = copy.lookups.emplace(key, std::move(lookup)).first;
        }
        try {
            if (it->second.unreadable)
                throw *it->second.unreadable;
            // The mail counts as parsed when the written query finds a row or matching_mail
            // returns nonzero.
            if (it->second.query && (written_match(it->second.written, table.trimmed(), mail).row > 0 ||
                                     matching_mail(*it->second.query, table.trimmed(), mail) != 0))
                return true;
        } catch (const LqError &e) {
            // Where the mail table cannot be read, the contact rows made of its mails tell.
            if (inContacts(copy, table, mail))
                return true;
            // Only the first error is kept; a later copy that knows the mail still returns true.
            if (!failure)
                failure = e;
        }
    }
    if (failure)
        throw *failure;
    return false;
}

bool ReplacedMails::heldUnparsed(const QString &table, const FetchedMail &mail)
{
    // Any error gives false, since a copy that cannot be read may have parsed the mail. The call
    // also builds the lookups searched below.
    try {
        if (heldParsed(table, mail))
            return false;
    } catch (const LqError &) {
        return false;
    }
    const auto it = std::find_if(m_copies.begin(), m_copies.end(), [&](Copy &copy) {
        // Only lookups already built are searched; a failing query counts as not held.
        const auto lookup = copy.lookups.find(table.trimmed().toLower());
        try {
            return lookup != copy.lookups.end() && lookup->second.unparsed &&
                   (written_match(lookup->second.writtenUnparsed, table.trimmed(), mail).row > 0 ||
                    matching_mail(*lookup->second.unparsed, table.trimmed(), mail) != 0);
        } catch (const LqError &) {
            return false;
        }
    });
    return it != m_copies.end();
}

} // namespace intake
