#pragma once

#include "core/restoring/damagedfile.h"
#include "intake/mailtable.h"
#include "platform/lqerror.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <list>
#include <map>
#include <memory>
#include <optional>

namespace intake {

// The account mail tables of databases that restores replaced, read from their kept
// copies and never written: a mail such a table held parsed was answered when it came,
// though the restored database has lost it.
class ReplacedMails {
public:
    ReplacedMails() = default;
    ~ReplacedMails();
    ReplacedMails(const ReplacedMails &) = delete;
    ReplacedMails &operator=(const ReplacedMails &) = delete;

    // Opens one kept copy, only to read, as far as it reads when damaged. Throws LqError
    // when it is gone or nothing of it can be read.
    void open(const QString &file);
    bool isEmpty() const { return m_copies.empty(); }
    // Whether a copy's table of that name (as email_tbl names it) held mail and had
    // parsed it; where the table cannot be read, whether one of the account's maps
    // made a contact row of it there. Throws LqError on a read error when no copy
    // knows the mail.
    bool heldParsed(const QString &table, const FetchedMail &mail);
    // Whether a copy held the mail without having parsed it, and none had parsed it:
    // it was never answered. False where a copy that cannot be read may have.
    bool heldUnparsed(const QString &table, const FetchedMail &mail);

    // The contact tables, as the maps name them, of the maps of the account whose mail
    // table is named so in db. Throws LqError when they cannot be read.
    static QStringList contactTables(const QSqlDatabase &db, const QString &table);

private:
    struct Lookup {
        std::optional<QSqlQuery> query;              // none where the copy has no such table
        std::optional<QSqlQuery> unparsed;           // its mails not parsed
        QSqlQuery written;                           // its parsed mails known by what their sender wrote
        QSqlQuery writtenUnparsed;                   // the same, not parsed
        std::optional<platform::LqError> unreadable; // the copy's schema cannot tell
    };
    struct Copy {
        std::unique_ptr<core::DamagedFile> file;
        // table name in lower case -> its lookup
        std::map<QString, Lookup> lookups;
        // table name in lower case -> contact_key of each contact row of its account
        std::map<QString, QSet<QString>> contacts;
    };
    bool inContacts(Copy &copy, const QString &table, const FetchedMail &mail);
    std::list<Copy> m_copies;
};

} // namespace intake
