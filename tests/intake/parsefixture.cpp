/*
 * Builds test data with plain SQL and reads it back for assertions. addAccount writes an email_tbl
 * row and clones model_for_first into the account's mail table. addMail fills that table, addMap
 * writes a table_list_tbl row, a contact table cloned from model_tbl and one format_tbl row per
 * field, and setResponse writes an autocontent row. addMail needs a table made by addAccount, and
 * addMap takes the id addAccount returns. rows and countOf quote table and column names through
 * sql::quoteIdent before pasting them into SELECTs.
 */
#include "parsefixture.h"

#include "platform/sqldb.h"

#include <QSqlQuery>

using namespace platform;

// The query name is also stored as table_name, so the cloned mail table carries that same name.
// The returned id is looked up by query, so accounts in one test need distinct query names.
int ParseFixture::addAccount(const QString &query, const QString &email)
{
    sql(QStringLiteral("INSERT INTO email_tbl (query, email, table_name) VALUES (?, ?, ?)"), {query, email, query});
    sql::cloneTable(db(), QStringLiteral("model_for_first"), query);
    return scalar(QStringLiteral("SELECT id FROM email_tbl WHERE query = ?"), {query}).toInt();
}

qint64 ParseFixture::addMail(const QString &mailTable, const QVariant &subject, const QVariant &body,
                             const QString &sender, bool processed)
{
    // The received date and status are fixed texts, so tests can expect them verbatim in contact
    // rows. The processed flag goes in as sql::Yes or sql::No.
    QSqlQuery q = sql::exec(db(),
                            QStringLiteral("INSERT INTO %1 (lqx_subject, lqx_recdate, lqx_Email, lqx_Status, lqx_body, "
                                           "lqx_processed) VALUES (?, '2024-03-01 10:00:00', ?, 'new', ?, ?)")
                                .arg(sql::quoteIdent(mailTable)),
                            {subject, sender, body, processed ? sql::Yes : sql::No});
    // The new row's id is what tests compare with message_id.
    return q.lastInsertId().toLongLong();
}

int ParseFixture::addMap(const QString &name, int accountId, const QString &seperator, const QString &subject,
                         const QList<Field> &fields)
{
    // lastformat starts at -1, and query_id ties the map to the account whose mails it reads.
    sql(QStringLiteral("INSERT INTO table_list_tbl (table_name, date_created, query_id, lastformat, seperator, "
                       "subject) VALUES (?, '2024-03-01', ?, -1, ?, ?)"),
        {name, accountId, seperator, subject});
    // table_id is read back by table name, so map names must be unique within a test.
    const int tableId =
        scalar(QStringLiteral("SELECT table_id FROM table_list_tbl WHERE table_name = ?"), {name}).toInt();
    sql::cloneTable(db(), QStringLiteral("model_tbl"), name);
    for (const Field &f : fields) {
        // fposition is written as Line plus the piece number, the form piece_number parses; for
        // example piece 2 gives Line2. fcodegen is always 0.
        sql(QStringLiteral("INSERT INTO format_tbl (fname, fposition, fignore, finclude, table_id, fcodegen) "
                           "VALUES (?, ?, ?, ?, ?, 0)"),
            {f.fname, QStringLiteral("Line%1").arg(f.piece), f.fignore, sql::yesNo(f.finclude), tableId});
        // The name is trimmed and the column is added only when missing. Two fields with one name,
        // or a name model_tbl already has, therefore share one column.
        if (sql::findColumn(db(), name, f.fname.trimmed()).isEmpty())
            sql::addTextColumn(db(), name, f.fname.trimmed());
    }
    return tableId;
}

void ParseFixture::setResponse(const QString &mapname, int subjectType, const QString &subject, const QString &prefix,
                               const QString &dynamic, const QString &suffix, const QString &greet,
                               const QString &greetField, const QVariant &lastToken, const QString &text, bool enable)
{
    // The delete runs first, so each map keeps at most one response row and a second call replaces
    // it.
    sql(QStringLiteral("DELETE FROM autocontent WHERE Mapname = ?"), {mapname});
    sql(QStringLiteral("INSERT INTO autocontent (Mapname, SubjectType, Subject, SubjectPrefix, SubjectDynamic, "
                       "SubjectSuffix, GreetText, GreetField, LastToken, autocontent, enable) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {mapname, subjectType, subject, prefix, dynamic, suffix, greet, greetField, lastToken, text,
         sql::yesNo(enable)});
}

QList<QStringList> ParseFixture::rows(const QString &table, const QStringList &columns) const
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(sql::quoteIdent(c));
    QList<QStringList> out;
    // ORDER BY rowid gives rows in insertion order, which the expected lists depend on.
    QSqlQuery q = sql::exec(
        db(),
        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(quoted.join(QLatin1Char(',')), sql::quoteIdent(table)));
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row.append(q.value(i).toString());
        out.append(row);
    }
    return out;
}

int ParseFixture::countOf(const QString &table, const QString &where) const
{
    // where is pasted in as raw SQL after the quoted table name; the empty default counts every
    // row.
    return scalar(QStringLiteral("SELECT count(*) FROM %1 %2").arg(sql::quoteIdent(table), where)).toInt();
}
