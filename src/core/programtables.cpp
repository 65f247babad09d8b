#include "core/programtables.h"

#include "platform/schema.h"
#include "platform/sqldb.h"

#include <QRegularExpression>

namespace core {

using namespace platform;

void ensure_send_tables(const QSqlDatabase &db)
{
    static const char *const statements[] = {
        // One row per mailing handed to the sender: the merge inputs, read once, and
        // the token its journal is written with (a journal is read only into its own).
        "CREATE TABLE IF NOT EXISTS send_mailing_tbl ("
        " mailingid INTEGER PRIMARY KEY AUTOINCREMENT,"
        " created TEXT, state TEXT COLLATE NOCASE," // open, done, dropped
        " list_mailing INTEGER, matchid INTEGER, html INTEGER, body TEXT,"
        " account TEXT, sending_address TEXT, subject_field TEXT, journal_token TEXT,"
        " from_address TEXT, from_name TEXT)",
        // One row per mail of a mailing, in list order: pending, attempting, sent,
        // refused, skipped (unsubscribed meanwhile) or dropped.
        "CREATE TABLE IF NOT EXISTS send_queue_tbl ("
        " queueid INTEGER PRIMARY KEY AUTOINCREMENT,"
        " mailingid INTEGER, pos INTEGER, address TEXT COLLATE NOCASE, subject TEXT, first_line TEXT,"
        " token TEXT, list_unsubscribe TEXT, state TEXT COLLATE NOCASE, detail TEXT)",
        "CREATE INDEX IF NOT EXISTS send_queue_mailing ON send_queue_tbl (mailingid, state, pos)",
    };
    for (const char *s : statements)
        sql::exec(db, QString::fromLatin1(s));
    // The From a mailing began with, which it keeps to its end; mailings of an earlier
    // release have none and go from the Mail Settings' From.
    for (const QString &column : {QStringLiteral("from_address"), QStringLiteral("from_name")}) {
        if (sql::findColumn(db, QStringLiteral("send_mailing_tbl"), column).isEmpty())
            sql::exec(db, QStringLiteral("ALTER TABLE send_mailing_tbl ADD COLUMN %1 TEXT").arg(column));
    }
}

namespace {
const QStringList kWrittenColumns{QStringLiteral("origin"), QStringLiteral("head"), QStringLiteral("text_key"),
                                  QStringLiteral("sender_text")};

// Columns a table made by an earlier release lacks; an earlier release reads past them.
void addMissingColumns(const QSqlDatabase &db, const QString &table, const QStringList &columns)
{
    const QStringList have = sql::columnNames(db, table);
    for (const QString &column : columns) {
        if (!have.contains(column, Qt::CaseInsensitive))
            sql::addTextColumn(db, table, column);
    }
}
} // namespace

void ensure_deleted_mail_table(const QSqlDatabase &db)
{
    sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_deleted_mail (table_name TEXT NOT NULL, "
                                 "recdate TEXT, email TEXT, subject TEXT, body_key TEXT)"));
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_deleted_mail_recdate "
                                 "ON lq_deleted_mail (table_name, recdate)"));
}

void ensure_unsub_request_table(const QSqlDatabase &db)
{
    sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_unsub_request (recdate TEXT, email TEXT, "
                                 "subject TEXT, body_key TEXT, met TEXT, received_at TEXT)"));
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_unsub_request_recdate "
                                 "ON lq_unsub_request (recdate, email)"));
    // The moment itself beside the local clock text: a change of time zone meets the same request.
    addMissingColumns(db, QStringLiteral("lq_unsub_request"), {QStringLiteral("received_at")});
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_unsub_request_at "
                                 "ON lq_unsub_request (received_at, email)"));
    // What its sender wrote, found by what no delivery changes (intake::FetchedMail::origin).
    addMissingColumns(db, QStringLiteral("lq_unsub_request"), kWrittenColumns);
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_unsub_request_origin "
                                 "ON lq_unsub_request (origin, head)"));
}

void ensure_reply_to_column(const QSqlDatabase &db, const QString &table)
{
    if (sql::findColumn(db, table, QString::fromLatin1(kReplyToColumn)).isEmpty())
        sql::addTextColumn(db, table, QString::fromLatin1(kReplyToColumn));
}

void ensure_mail_identity_table(const QSqlDatabase &db)
{
    sql::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS lq_mail_identity (table_name TEXT NOT NULL, "
                                 "row_id INTEGER, recdate TEXT, email TEXT, subject TEXT, ident TEXT, "
                                 "mail_key TEXT, received_at TEXT, adopted INTEGER)"));
    // One index finds a row's identity and, under no row, a deleted mail's by its time.
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_mail_identity_row ON lq_mail_identity "
                                 "(table_name, row_id, recdate)"));
    // Beside what the release before kept (ident: the Message-ID, else the digest of the
    // file), what makes the mail and the moment it came, found whatever the time zone.
    addMissingColumns(db, QStringLiteral("lq_mail_identity"),
                      {QStringLiteral("mail_key"), QStringLiteral("received_at"), QStringLiteral("adopted")});
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_mail_identity_at ON lq_mail_identity "
                                 "(table_name, received_at)"));
    // What its sender wrote, found by what no delivery changes (intake::FetchedMail::origin).
    addMissingColumns(db, QStringLiteral("lq_mail_identity"), kWrittenColumns);
    sql::exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS lq_mail_identity_origin ON lq_mail_identity "
                                 "(table_name, origin, head)"));
}

QStringList program_made_tables()
{
    return {QStringLiteral("send_mailing_tbl"), QStringLiteral("send_queue_tbl"), QStringLiteral("lq_deleted_mail"),
            QStringLiteral("lq_unsub_request"), QStringLiteral("lq_mail_identity")};
}

QStringList shipped_tables()
{
    static const QStringList names = [] {
        QStringList out;
        static const QRegularExpression create(QStringLiteral(R"(^\s*CREATE\s+TABLE\s+([A-Za-z_][A-Za-z0-9_]*))"),
                                               QRegularExpression::MultilineOption |
                                                   QRegularExpression::CaseInsensitiveOption);
        for (auto it = create.globalMatch(platform::shippedSchema()); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }();
    return names;
}

void ensure_program_table(const QSqlDatabase &db, const QString &table)
{
    if (table.compare(QLatin1String("lq_deleted_mail"), Qt::CaseInsensitive) == 0)
        ensure_deleted_mail_table(db);
    else if (table.compare(QLatin1String("lq_unsub_request"), Qt::CaseInsensitive) == 0)
        ensure_unsub_request_table(db);
    else if (table.compare(QLatin1String("lq_mail_identity"), Qt::CaseInsensitive) == 0)
        ensure_mail_identity_table(db);
    else if (table.compare(QLatin1String("send_mailing_tbl"), Qt::CaseInsensitive) == 0 ||
             table.compare(QLatin1String("send_queue_tbl"), Qt::CaseInsensitive) == 0)
        ensure_send_tables(db);
}

} // namespace core
