/*
 * Copies chosen columns of a table in the open database into a new table of an SQLite file.
 * DatabaseExportWriter::write checks the target path, asks whether to replace an existing file,
 * and asks for the new table's name. It then calls copy_table_to_database_file, either straight on
 * an existing SQLite file when appending, or on a temporary file that replaces the target
 * afterwards. The copy rebuilds column definitions from the source schema, creates the table and
 * inserts every row in one transaction. It does this on a separate named connection, which
 * TargetConnection closes and removes on the way out.
 */
#include "dbmanager/exportdbfile.h"

#include "core/checks.h"
#include "core/database.h"
#include "core/prompts.h"
#include "dbmanager/exportfiles.h"
#include "dbmanager/exporttext.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>

namespace dbmanager {

using platform::LqError;
namespace sql = platform::sql;

namespace {

const QString kTargetConnection = QStringLiteral("lq_export_target");

struct SourceColumn {
    QString name;
    QString type;
    bool key = false;
};

QList<SourceColumn> sourceColumns(const QString &table)
{
    QList<SourceColumn> columns;
    QSqlQuery q = sql::exec(core::db_conn(),
                            QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid"), {table});
    while (q.next())
        columns.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() > 0});
    return columns;
}

QString columnDefinition(const SourceColumn &c)
{
    // The declared type comes from our own schema; anything but a plain type name is dropped.
    static const QRegularExpression plainType(QStringLiteral("^[A-Za-z][A-Za-z0-9 ]*(\\([0-9, ]*\\))?$"));
    QString type = c.type.trimmed();
    // Types such as "VARCHAR(50)" or "INTEGER" pass. A type holding quotes or other punctuation is
    // dropped, and the column is declared without one.
    if (!plainType.match(type).hasMatch())
        type.clear();
    QString def = sql::quoteIdent(c.name);
    if (!type.isEmpty())
        def += QLatin1Char(' ') + type;
    // An INTEGER key becomes the quoted name with INTEGER PRIMARY KEY AUTOINCREMENT. Key columns
    // never get NOCASE. Untyped columns and text-like ones such as VARCHAR(50) do get it.
    if (c.key) {
        def += QStringLiteral(" PRIMARY KEY");
        if (type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            def += QStringLiteral(" AUTOINCREMENT");
    } else if (type.isEmpty() || type.contains(QLatin1String("TEXT"), Qt::CaseInsensitive) ||
               type.contains(QLatin1String("CHAR"), Qt::CaseInsensitive)) {
        def += QStringLiteral(" COLLATE NOCASE");
    }
    return def;
}

// Closes and forgets the target connection when the copy ends, however it ends.
struct TargetConnection {
    QSqlDatabase db;
    explicit TargetConnection(const QString &path) { db = sql::openSqlite(path, kTargetConnection); }
    ~TargetConnection()
    {
        // removeDatabase expects no QSqlDatabase handle to the connection to remain, so the member
        // is closed and emptied first.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kTargetConnection);
    }
};

} // namespace

bool is_sqlite_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(16);
    // These are the 16 bytes every SQLite 3 database file begins with. A file from which no bytes
    // are read also passes.
    return head.isEmpty() || head == QByteArray("SQLite format 3\0", 16);
}

QString improper_table_name_message()
{
    return QStringLiteral("Improper table name. A table name starts with a letter, holds only letters, digits "
                          "and \"_\", and is not a reserved word.");
}

void copy_table_to_database_file(const QString &table, const QStringList &fields, const QString &path,
                                 const QString &newTable, const ExportJob &job)
{
    // findTable gives the name as stored, or an empty string when no such table exists.
    const QString stored = sql::findTable(core::db_conn(), table);
    if (stored.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("no such table: %1").arg(table));

    // Kept: message_id and the chosen columns, in the table's order (not the chosen order).
    QStringList wanted;
    for (const QString &f : fields)
        wanted.append(f.trimmed());
    QList<SourceColumn> kept;
    // Matching is case-insensitive. message_id is kept whenever the table has it, chosen or not,
    // and a chosen name the table lacks is ignored.
    for (const SourceColumn &c : sourceColumns(stored))
        if (c.name.compare(QLatin1String("message_id"), Qt::CaseInsensitive) == 0 ||
            wanted.contains(c.name, Qt::CaseInsensitive))
            kept.append(c);
    QStringList names, definitions, marks;
    for (const SourceColumn &c : kept) {
        names.append(c.name);
        definitions.append(columnDefinition(c));
        marks.append(QStringLiteral("?"));
    }

    ExportRows rows(stored, names);
    // Declared after rows and before the transaction and the insert query, so on any exit those
    // two are destroyed first and the connection is removed after them.
    TargetConnection target(path);
    // This is checked before anything is written, so an existing table in the file is never
    // altered.
    if (sql::tableExists(target.db, newTable))
        throw LqError(platform::errnum::Database,
                      QStringLiteral("Table '%1' already exists in %2.").arg(newTable, QDir::toNativeSeparators(path)));
    QStringList quotedNames;
    for (const QString &n : names)
        quotedNames.append(sql::quoteIdent(n));

    sql::Transaction tx(target.db);
    sql::exec(
        target.db,
        QStringLiteral("CREATE TABLE %1 (%2)").arg(sql::quoteIdent(newTable), definitions.join(QStringLiteral(", "))));
    QSqlQuery insert(target.db);
    if (!insert.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(sql::quoteIdent(newTable), quotedNames.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
        throw LqError(platform::errnum::Database, insert.lastError().text());
    const qint64 total = rows.total();
    qint64 done = 0;
    // Progress is reported at the start, every 512 rows and once at the end: 1,300 rows report 0,
    // 512, 1,024 and 1,300.
    job.showProgress(0, total);
    while (rows.next()) {
        // Bind positions follow names, the same order that was given to ExportRows.
        for (int i = 0; i < names.size(); ++i)
            insert.bindValue(i, rows.value(i));
        if (!insert.exec())
            throw LqError(platform::errnum::Database, insert.lastError().databaseText());
        if (++done % 512 == 0)
            job.showProgress(done, total);
    }
    job.showProgress(done, total);
    // The query is finished and released before the commit, and before TargetConnection removes
    // the connection it uses.
    insert.finish();
    insert = QSqlQuery();
    tx.commit();
}

QString DatabaseExportWriter::unavailableQuestion() const
{
    return QStringLiteral(
        "This export to a database file was unsuccessful, as the SQLite database driver is not installed "
        "on your machine. "
        "Would you like to export to *.csv format?");
}

ExportEnd DatabaseExportWriter::write(ExportRows &, const ExportJob &job)
{
    const QFileInfo info(job.target);
    if (info.exists() && !info.isFile())
        throw LqError(platform::errnum::File, QStringLiteral("Path/File access error: %1").arg(job.target));
    // A zero-byte file counts as not existing, so appending to it takes the temporary-file route
    // below.
    const bool existing = info.exists() && info.size() > 0;
    if (job.append && existing && !is_sqlite_file(job.target)) {
        core::msgbox(QStringLiteral("%1 is not a database file that this program writes (SQLite), so no table can be "
                                    "added to it. The file was left unchanged.")
                         .arg(QDir::toNativeSeparators(job.target)));
        return ExportEnd::Refused;
    }
    // Replacing is asked about only when not appending. An append to an existing SQLite file keeps
    // the file's other tables.
    if (!job.append && info.exists() &&
        core::msgbox(replace_question(), core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return ExportEnd::Refused;

    // The name is asked before any file is touched: a cancelled name leaves everything as it was.
    std::optional<QString> answer = core::inputbox(QStringLiteral("Enter table name"), {}, job.table);
    // A cancelled prompt and a blank name both end the export before any file is touched.
    if (!answer || core::is_blank(*answer))
        return ExportEnd::Refused;
    QString name = *answer;
    if (!core::valid_name(name) || core::is_reserved_word(name)) {
        core::msgbox(improper_table_name_message());
        return ExportEnd::Refused;
    }

    job.showStatus(QStringLiteral("Exporting to database file (SQLite). Please wait..."));
    if (job.append && existing) {
        // One transaction: a failure leaves the file as it was.
        copy_table_to_database_file(job.table, job.fields, job.target, name, job);
        return ExportEnd::Completed;
    }
    // The copy goes to a separate file that replace_export_file puts in the target's place, so a
    // copy that throws midway never touches job.target. The path is cleared only after that call
    // returns.
    ExportTempFile temp{export_temp_path(job.target)};
    copy_table_to_database_file(job.table, job.fields, temp.path, name, job);
    replace_export_file(temp.path, job.target);
    temp.path.clear();
    return ExportEnd::Completed;
}

} // namespace dbmanager
