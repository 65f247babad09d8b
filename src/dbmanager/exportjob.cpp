/*
 * Runs one export: it resolves the table and columns, streams their rows straight from SQLite
 * through a prepared statement, and hands them to the writer of the chosen file type.
 * make_export_writer asks a replaceable factory first and then falls back to the built-in writers.
 * run_export refuses the program's own database as a target. When a writer is unavailable and the
 * user agrees, run_export sends the same unread rows to a CSV writer under a derived name.
 */
#include "dbmanager/exportjob.h"

#include "core/database.h"
#include "core/prompts.h"
#include "dbmanager/exportdbfile.h"
#include "dbmanager/exporttext.h"
#include "dbmanager/exportxlsx.h"
#include "platform/lqerror.h"
#include "platform/sqldb.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace dbmanager {

using platform::LqError;
namespace sql = platform::sql;

void ExportJob::showStatus(const QString &text) const
{
    if (status)
        status(text);
}

void ExportJob::showProgress(qint64 done, qint64 total) const
{
    if (progress)
        progress(done, total);
}

ExportRows::ExportRows(const QString &table, const QStringList &fields)
{
    const QSqlDatabase db = core::db_conn();
    // The table and each field are matched to their names as stored, and those names then go
    // quoted into the query.
    const QString stored = sql::findTable(db, table);
    if (stored.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("no such table: %1").arg(table));
    if (fields.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("No fields to export"));
    QStringList quoted;
    for (const QString &field : fields) {
        const QString column = sql::findColumn(db, stored, field);
        if (column.isEmpty())
            throw LqError(platform::errnum::Database, QStringLiteral("no such column: %1").arg(field));
        m_columns.append(column);
        quoted.append(sql::quoteIdent(column));
    }
    const QString from = sql::quoteIdent(stored);
    // The row count comes from its own query, run before the select is prepared; it only feeds the
    // progress total.
    m_total = sql::count(db, QStringLiteral("SELECT count(*) FROM ") + from);
    m_connection = sql::sqliteHandle(db);
    if (!m_connection)
        throw LqError(platform::errnum::Database, QStringLiteral("The database is not open."));
    const QByteArray statement =
        (QStringLiteral("SELECT ") + quoted.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + from).toUtf8();
    // The prepared statement is finalized in the destructor; the connection is only borrowed from
    // the Qt driver.
    if (sqlite3_prepare_v2(m_connection, statement.constData(), int(statement.size()), &m_statement, nullptr) !=
        SQLITE_OK)
        throw LqError(platform::errnum::Database, QString::fromUtf8(sqlite3_errmsg(m_connection)));
}

ExportRows::~ExportRows()
{
    sqlite3_finalize(m_statement);
}

bool ExportRows::next()
{
    const int step = sqlite3_step(m_statement);
    if (step == SQLITE_ROW)
        return true;
    if (step == SQLITE_DONE)
        return false;
    // A damaged page or a lost file: the export fails rather than end early as if complete.
    throw LqError(platform::errnum::Database, QString::fromUtf8(sqlite3_errmsg(m_connection)));
}

QVariant ExportRows::value(int column) const
{
    // The default branch takes SQLITE_TEXT. bytes16 is asked after text16 so that it counts the
    // UTF-16 form, e.g. 10 bytes give 5 QChars.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
        // A QVariant of type QString with no value, so isNull() is true while the type stays text.
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    default:
        // Through UTF-16 as the driver reads it: SQLite's own repair of bytes that are
        // not UTF-8 is kept.
        return QString(static_cast<const QChar *>(sqlite3_column_text16(m_statement, column)),
                       sqlite3_column_bytes16(m_statement, column) / qsizetype(sizeof(QChar)));
    }
}

bool ExportRows::isText(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_TEXT;
}

QByteArrayView ExportRows::text(int column) const
{
    // The bytes are asked after sqlite3_column_text so that the count is of the UTF-8 form of the
    // value.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column));
}

// Example: LQX_Email and lqx_SUBJECT are system columns, but Lqx_Status is offered, as only the
// exact spelling lqx_status counts.
bool is_export_system_column(const QString &column)
{
    // The key, status and date columns only as the template spells them; subject and
    // address in any case.
    return column == QLatin1String("message_id") || column == QLatin1String("lqx_status") ||
           column == QLatin1String("lqx_RecDate") ||
           column.compare(QLatin1String("lqx_subject"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("lqx_email"), Qt::CaseInsensitive) == 0;
}

QStringList exportable_columns(const QString &table)
{
    const QSqlDatabase db = core::db_conn();
    const QString stored = sql::findTable(db, table);
    if (stored.isEmpty())
        throw LqError(platform::errnum::Database, QStringLiteral("no such table: %1").arg(table));
    QStringList offered;
    for (const QString &column : sql::columnNames(db, stored))
        if (!is_export_system_column(column))
            offered.append(column);
    return offered;
}

namespace {
std::function<std::unique_ptr<ExportWriter>(ExportFileType)> &writerFactory()
{
    // Empty by default, so make_export_writer goes straight to the built-in writers.
    static std::function<std::unique_ptr<ExportWriter>(ExportFileType)> factory;
    return factory;
}

QString csvWaitText()
{
    return QStringLiteral("Exporting to CSV file. Please wait...");
}

bool refuseProgramDatabase(const QString &target)
{
    if (!is_program_database(target))
        return false;
    core::msgbox(QStringLiteral("The program's own database cannot be an export file. Please choose another file."));
    return true;
}
} // namespace

std::unique_ptr<ExportWriter> make_export_writer(ExportFileType type)
{
    // A factory that returns null for a type also falls through to the built-in writers.
    if (writerFactory())
        if (auto writer = writerFactory()(type))
            return writer;
    switch (type) {
    case ExportFileType::Database:
        return std::make_unique<DatabaseExportWriter>();
    case ExportFileType::Workbook:
        return std::make_unique<XlsxExportWriter>();
    case ExportFileType::Text:
        // A null separator makes the writer use the job's delimiter.
        return std::make_unique<TextExportWriter>(QChar(),
                                                  QStringLiteral("Exporting to delimited text file. Please wait..."));
    case ExportFileType::Csv:
        // CSV, and any value outside the listed types, get the comma writer below.
        break;
    }
    return std::make_unique<TextExportWriter>(QLatin1Char(','), csvWaitText());
}

void set_export_writer_factory(std::function<std::unique_ptr<ExportWriter>(ExportFileType)> factory)
{
    writerFactory() = std::move(factory);
}

ExportEnd run_export(ExportFileType type, const ExportJob &job)
{
    if (refuseProgramDatabase(job.target))
        return ExportEnd::Refused;
    // The rows are opened before the writer is made, so a missing table or column throws before
    // any file is touched or any question is asked.
    ExportRows rows(job.table, job.fields);

    std::unique_ptr<ExportWriter> writer = make_export_writer(type);
    if (writer->available())
        return writer->write(rows, job);

    if (core::msgbox(writer->unavailableQuestion(), core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
        return ExportEnd::Declined;
    // The copy keeps the table, fields, append flag and callbacks. Only the target changes, so it
    // is checked again against the program's database.
    ExportJob csvJob = job;
    csvJob.target = csv_fallback_name(job.target);
    if (refuseProgramDatabase(csvJob.target))
        return ExportEnd::Refused;
    // The rows have not been stepped yet, so the CSV writer reads them from the first.
    TextExportWriter csv(QLatin1Char(','), csvWaitText());
    return csv.write(rows, csvJob);
}

QString csv_fallback_name(const QString &target)
{
    // Only the final name: folders named like "x.xls" stay as they are.
    const int slash = int(target.lastIndexOf(QLatin1Char('/')));
    // Without a slash, lastIndexOf gives -1, so the folder is empty and the whole string is the
    // name; only '/' splits the two. Examples: /d/x.xls/list.XLSX gives /d/x.xls/list.csv, a.CSV
    // stays as it is, and report gives report.csv.
    const QString folder = target.left(slash + 1);
    QString name = target.mid(slash + 1);
    if (name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        name.chop(5);
    else if (name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        name.chop(4);
    if (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name += QLatin1String(".csv");
    return folder + name;
}

bool is_program_database(const QString &path)
{
    const QFileInfo target(path);
    const QFileInfo own(core::database_path());
    // canonicalFilePath resolves links but is empty for a missing file, so it is used only when
    // both files exist; otherwise the absolute paths are compared as written.
    if (target.exists() && own.exists())
        return target.canonicalFilePath() == own.canonicalFilePath();
    return target.absoluteFilePath() == own.absoluteFilePath();
}

} // namespace dbmanager
