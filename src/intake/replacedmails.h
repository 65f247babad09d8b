#pragma once

#include "intake/mailtable.h"

#include <QSqlQuery>
#include <QString>

#include <list>
#include <map>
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

    // Opens one kept copy, only to read. Throws LqError when it is gone or is no
    // database that can be read.
    void open(const QString &file);
    bool isEmpty() const { return m_copies.empty(); }
    // Whether a copy's table of that name (as email_tbl names it) held mail and had
    // parsed it. Throws LqError on a read error.
    bool heldParsed(const QString &table, const FetchedMail &mail);

private:
    struct Copy {
        QString connection;
        // table name in lower case -> its lookup; none where the copy has no such table
        std::map<QString, std::optional<QSqlQuery>> lookups;
    };
    std::list<Copy> m_copies;
};

} // namespace intake
